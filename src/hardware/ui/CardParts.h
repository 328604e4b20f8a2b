#pragma once
// Small pieces shared by the battery and camera cards and the hardware pages.
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class PlatformTexts;
class QLayout;
class QVariantAnimation;

// The given platform texts, or empty texts where a view was built without them.
const PlatformTexts& platformTextsOr(const PlatformTexts* texts);

namespace CardFonts {
QFont subheadline();
QFont subheadlineSemibold();
QFont title2Bold();
QFont title3Semibold();
QFont caption();
QFont caption2();
}  // namespace CardFonts

// A symbol `px` square, tinted; setSymbol redraws it.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString& icon, const QColor& color, int px, QWidget* parent = nullptr);
    void setSymbol(const QString& icon, const QColor& color);
    QString symbol() const { return icon_; }
    QColor color() const { return color_; }
    // The platform's indefinite pulse: the symbol fades down and up again while it runs.
    void setPulsing(bool on);
    bool isPulsing() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString icon_;
    QColor color_;
    int px_;
    qreal opacity_ = 1.0;
    QVariantAnimation* pulse_ = nullptr;
};

// Deletes every item of the layout and its widget.
void clearLayout(QLayout* layout);
