/*
 * Turns pixel sizes into QFont objects, with each of the two family names looked up once and then
 * kept for the life of the process.
 */
#include "ui/Fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QtMath>

namespace Fonts {
namespace {
const QString& systemFamily() {
    static const QString family = [] {
        // The font database needs a QGuiApplication, so the first font may be requested only once
        // that exists.
        const QStringList families = QFontDatabase::families();
        if (families.contains(QStringLiteral("Inter"))) return QStringLiteral("Inter");
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

const QString& monoFamily() {
    static const QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return family;
}

QFont make(const QString& family, double px, QFont::Weight weight) {
    QFont f(family);
    // setPixelSize rejects sizes below 1, hence the floor: 13.5 becomes 14, while 0.3 rounds to 0
    // and is raised to 1.
    f.setPixelSize(qMax(1, qRound(px)));
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}
}  // namespace

QFont system(double px, QFont::Weight weight) { return make(systemFamily(), px, weight); }

QFont monospaced(double px, QFont::Weight weight) {
    QFont f = make(monoFamily(), px, weight);
    f.setStyleHint(QFont::Monospace);
    return f;
}

void installApplicationFont() { QApplication::setFont(body()); }

}  // namespace Fonts
