// The whole symbol table on a machine set up by scripts/setup: every symbol is drawn from its
// own monochrome image, never the fallback dot, never a flattened square or disc, never the
// image of another symbol, and drawing it logs nothing.
#include "ui/Symbols.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Global because a Qt message handler is a plain function and cannot carry state of its own.
QStringList g_messages;

void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_messages << message;
}

// Share of the box the shape covers, from 0 to 1.
double coverage(const QImage& image) {
    // Alpha is summed rather than pixels counted, so a half-transparent edge pixel adds about a
    // half.
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y)) / 255.0;
    return sum / (image.width() * image.height());
}

// The fixed format makes images comparable byte for byte; at four bytes a pixel its rows have no
// padding.
QImage render(const QString& symbol, int px) {
    return Symbols::pixmap(symbol, Qt::white, px, 1.0)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

TEST(Symbols, EverySymbolOfTheTableDrawsItsOwnMonochromeImage) {
    const QStringList names = Symbols::names();
    // An empty table would let the loop pass without checking anything.
    ASSERT_FALSE(names.isEmpty());
    // Drawn before the log is cleared, so a message about this unknown name does not count against
    // the table.
    const QImage fallback = render(QStringLiteral("no.such.symbol"), 32);

    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    // Maps the pixels to the symbol that drew them, so a clash can name the earlier one.
    QHash<QByteArray, QString> seen;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = Symbols::filePath(name);
        EXPECT_FALSE(path.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        // Symbols without a theme name skip the file name checks.
        if (!Symbols::themeName(name).isEmpty()) {
            EXPECT_TRUE(Symbols::themeName(name).endsWith(QStringLiteral("-symbolic")));
            EXPECT_TRUE(
                path.endsWith(QLatin1Char('/') + Symbols::themeName(name) + QStringLiteral(".svg")))
                << path.toStdString();
        }
        EXPECT_TRUE(Symbols::resolves(name));
        for (int px : {11, 16, 32}) {
            const QImage image = render(name, px);
            ASSERT_EQ(image.size(), QSize(px, px));
            const double covered = coverage(image);
            // A full disc covers π/4 of its box, about 0.79, and a full square 1, so both exceed
            // this limit. The lower limit catches an image that is blank or nearly so.
            EXPECT_LT(covered, 0.70) << px << " px";
            EXPECT_GT(covered, 0.03) << px << " px";
            // The fallback was drawn at 32 px, so only that size can be compared with it.
            if (px != 32) continue;
            EXPECT_TRUE(image != fallback) << "draws the fallback dot";
            const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()),
                                   image.sizeInBytes());
            auto other = seen.constFind(bytes);
            // The message is built only on failure, so the end iterator is never dereferenced.
            EXPECT_TRUE(other == seen.constEnd()) << "same image as " << other->toStdString();
            seen.insert(bytes, name);
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join(QLatin1Char('\n')).toStdString();
}

TEST(Symbols, ANameTheTableLacksDrawsTheFallbackAndSaysSo) {
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    EXPECT_FALSE(Symbols::resolves(QStringLiteral("no.such.name")));
    const QImage image = render(QStringLiteral("no.such.name"), 16);
    qInstallMessageHandler(previous);
    EXPECT_GT(coverage(image), 0.05);
    EXPECT_TRUE(Symbols::filePath(QStringLiteral("no.such.name")).isEmpty());
    // One message for resolves() and the drawing together; stopping here also protects first()
    // from an empty list.
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_TRUE(g_messages.first().contains(QStringLiteral("no.such.name")));
}

}  // namespace
