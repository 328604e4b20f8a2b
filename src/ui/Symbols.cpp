#include "ui/Symbols.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

namespace Symbols {
namespace {

// Design symbol name -> Breeze icon name. One line per symbol.
const QHash<QString, QString>& table() {
    static const QHash<QString, QString> t = {
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-list-icons")},
        {QStringLiteral("apple.logo"), QStringLiteral("preferences-system-linux")},
        {QStringLiteral("cpu"), QStringLiteral("show-gpu-effects")},
        {QStringLiteral("memorychip"), QStringLiteral("media-flash-memory-stick")},
        {QStringLiteral("battery.100percent"), QStringLiteral("battery-100")},
        {QStringLiteral("rectangle.connected.to.line.below"), QStringLiteral("computer")},
        {QStringLiteral("display"), QStringLiteral("monitor")},
        {QStringLiteral("internaldrive"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("opticaldisc"), QStringLiteral("media-optical")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("audio-volume-high")},
        {QStringLiteral("camera"), QStringLiteral("camera-video")},
        {QStringLiteral("cable.connector"), QStringLiteral("drive-removable-media-usb")},
        {QStringLiteral("network"), QStringLiteral("network-wired")},
        {QStringLiteral("gearshape"), QStringLiteral("configure")},
        // Settings page.
        {QStringLiteral("menubar.rectangle"), QStringLiteral("preferences-desktop-display")},
        {QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("network-wireless-hotspot")},
        {QStringLiteral("sparkles"), QStringLiteral("tools-wizard")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("download")},
        {QStringLiteral("info.circle"), QStringLiteral("help-about")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-expand-left")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("eye"), QStringLiteral("view-visible")},
        {QStringLiteral("eye.slash"), QStringLiteral("view-hidden")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("office-chart-line")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("view-list-details")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-list-text")},
        {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("view-sort")},
        {QStringLiteral("chevron.down"), QStringLiteral("arrow-down")},
        {QStringLiteral("chevron.up"), QStringLiteral("arrow-up")},
        {QStringLiteral("arrow.down"), QStringLiteral("go-down")},
        {QStringLiteral("arrow.up"), QStringLiteral("go-up")},
        // Hardware pages, battery and camera cards.
        {QStringLiteral("camera.fill"), QStringLiteral("camera-on")},
        {QStringLiteral("web.camera"), QStringLiteral("camera-web")},
        {QStringLiteral("video.slash"), QStringLiteral("camera-off")},
        {QStringLiteral("battery.25percent"), QStringLiteral("battery-020")},
        {QStringLiteral("battery.50percent"), QStringLiteral("battery-050")},
        {QStringLiteral("battery.75percent"), QStringLiteral("battery-070")},
        {QStringLiteral("battery.100percent.bolt"), QStringLiteral("battery-100-charging")},
        {QStringLiteral("battery.slash"), QStringLiteral("battery-missing")},
        {QStringLiteral("powerplug"), QStringLiteral("battery-full-charging")},
        {QStringLiteral("heart.text.square"), QStringLiteral("battery-good")},
        {QStringLiteral("heart.slash"), QStringLiteral("battery-caution")},
        {QStringLiteral("bolt.batteryblock"), QStringLiteral("battery-full")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("dialog-ok")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("xmark.seal.fill"), QStringLiteral("dialog-cancel")},
        {QStringLiteral("questionmark.circle.fill"), QStringLiteral("question")},
        {QStringLiteral("display.trianglebadge.exclamationmark"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("speaker.slash"), QStringLiteral("audio-volume-muted")},
        {QStringLiteral("chart.pie"), QStringLiteral("office-chart-pie")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-removable-media")},
        {QStringLiteral("externaldrive.badge.xmark"), QStringLiteral("emblem-unmounted")},
        {QStringLiteral("wifi.slash"), QStringLiteral("network-wireless-disconnected")},
        // Network cards.
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("deep-history")},
        {QStringLiteral("arrow.turn.down.right"), QStringLiteral("format-indent-more")},
        // The menu-bar popover.
        {QStringLiteral("waveform.path.ecg"), QStringLiteral("view-statistics")},
        {QStringLiteral("battery.100"), QStringLiteral("battery-100")},
        {QStringLiteral("bolt.fill"), QStringLiteral("preferences-desktop-thunderbolt")},
        {QStringLiteral("heart.fill"), QStringLiteral("love")},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("audio-volume-high")},
        {QStringLiteral("speaker.slash.fill"), QStringLiteral("audio-volume-muted")},
        {QStringLiteral("sun.max.fill"), QStringLiteral("weather-clear")},
        {QStringLiteral("moon.fill"), QStringLiteral("weather-clear-night")},
        {QStringLiteral("laptopcomputer"), QStringLiteral("computer-laptop")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-checked")},
        {QStringLiteral("sunrise.fill"), QStringLiteral("weather-few-clouds")},
    };
    return t;
}

// Monochrome sizes first: those are the ones that tint cleanly.
const QStringList& sizeDirs() {
    static const QStringList s = {QStringLiteral("22"), QStringLiteral("16"), QStringLiteral("24"),
                                  QStringLiteral("32"), QStringLiteral("symbolic"),
                                  QStringLiteral("48"), QStringLiteral("64")};
    return s;
}

const QStringList& contextDirs() {
    static const QStringList c = {QStringLiteral("actions"),     QStringLiteral("devices"),
                                  QStringLiteral("status"),      QStringLiteral("places"),
                                  QStringLiteral("preferences"), QStringLiteral("categories"),
                                  QStringLiteral("apps"),        QStringLiteral("emblems")};
    return c;
}

const QStringList& themeRoots() {
    static const QStringList roots = [] {
        QStringList r;
        for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            for (const char* theme : {"breeze-dark", "breeze"}) {
                const QString dir = data + QStringLiteral("/icons/") + QLatin1String(theme);
                if (QFileInfo(dir).isDir()) r << dir;
            }
        }
        return r;
    }();
    return roots;
}

QString findThemeFile(const QString& name) {
    for (const QString& root : themeRoots())
        for (const QString& context : contextDirs())
            for (const QString& size : sizeDirs()) {
                const QString path = root + QLatin1Char('/') + context + QLatin1Char('/') + size +
                                     QLatin1Char('/') + name + QStringLiteral(".svg");
                if (QFileInfo::exists(path)) return path;
            }
    return {};
}

// A ringed dot: visible, neutral, clearly not a real symbol.
void paintFallback(QPainter& p, qreal side, const QColor& color) {
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, side / 10.0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal inset = side * 0.18;
    p.drawEllipse(QRectF(inset, inset, side - 2 * inset, side - 2 * inset));
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    const qreal dot = side * 0.16;
    p.drawEllipse(QRectF((side - dot) / 2, (side - dot) / 2, dot, dot));
}

}  // namespace

QString themeName(const QString& symbol) { return table().value(symbol, symbol); }

QString filePath(const QString& symbol) {
    static QHash<QString, QString> cache;
    auto it = cache.constFind(symbol);
    if (it != cache.constEnd()) return *it;
    const QString path = findThemeFile(themeName(symbol));
    cache.insert(symbol, path);
    return path;
}

QPixmap pixmap(const QString& symbol, const QColor& color, int px, qreal devicePixelRatio) {
    if (px <= 0) return {};
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QString key = symbol + QLatin1Char('|') + QString::number(color.rgba(), 16) +
                        QLatin1Char('|') + QString::number(px) + QLatin1Char('|') + QString::number(dpr);
    static QHash<QString, QPixmap> cache;
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;

    const int side = qMax(1, qRound(px * dpr));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        QSvgRenderer renderer(filePath(symbol));
        if (renderer.isValid()) {
            p.setRenderHint(QPainter::Antialiasing);
            renderer.setAspectRatioMode(Qt::KeepAspectRatio);
            renderer.render(&p, QRectF(0, 0, side, side));
            // Keep the shape's coverage, replace its colour.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), color);
        } else {
            paintFallback(p, side, color);
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(dpr);
    cache.insert(key, result);
    return result;
}

QIcon icon(const QString& symbol, const QColor& color, int px) {
    QIcon result;
    result.addPixmap(pixmap(symbol, color, px), QIcon::Normal);
    QColor disabled = color;
    disabled.setAlphaF(color.alphaF() * 0.35f);
    result.addPixmap(pixmap(symbol, disabled, px), QIcon::Disabled);
    return result;
}

}  // namespace Symbols
