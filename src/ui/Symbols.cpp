/*
 * Turns a symbol name into a tinted pixmap or icon. The name is looked up in a hash built from the
 * static table, which says whether a symbolic icon of the theme or an SVG in the program's
 * resources draws it. That icon is painted into a transparent image and recoloured, and a ringed
 * dot takes its place when there is none. Source icons and finished pixmaps stay in function-local
 * caches that are never emptied and have no lock, so the drawing functions belong on the GUI
 * thread, as QPixmap itself does.
 */
#include "ui/Symbols.h"

#include "core/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <utility>

namespace Symbols {
namespace {

// The theme lookup, the file search and the log message all take the name from here, so they
// cannot disagree about the theme.
const QString kTheme = QStringLiteral("Adwaita");

// Design symbol name -> symbolic icon name; nullptr: our own resources/symbols/<name>.svg.
// One line per symbol, and never one image for two symbols.
const std::pair<const char*, const char*> kTable[] = {
    {"square.grid.2x2", "view-grid-symbolic"},
    {"apple.logo", "utilities-terminal-symbolic"},
    {"cpu", nullptr},
    {"memorychip", nullptr},
    {"battery.100percent", "battery-level-100-symbolic"},
    {"rectangle.connected.to.line.below", "preferences-system-devices-symbolic"},
    {"display", "video-display-symbolic"},
    {"internaldrive", "drive-harddisk-symbolic"},
    {"opticaldisc", "media-optical-symbolic"},
    {"speaker.wave.2", "audio-speakers-symbolic"},
    {"camera", "camera-photo-symbolic"},
    {"cable.connector", "drive-harddisk-usb-symbolic"},
    {"network", "network-wired-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    // Settings page.
    {"menubar.rectangle", "focus-top-bar-symbolic"},
    {"antenna.radiowaves.left.and.right", nullptr},
    {"sparkles", nullptr},
    {"arrow.down.circle", "software-update-available-symbolic"},
    {"info.circle", "help-about-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"sidebar.left", "sidebar-show-symbolic"},
    {"chevron.left", "go-previous-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"eye.slash", "view-conceal-symbolic"},
    {"chart.line.uptrend.xyaxis", nullptr},
    {"list.bullet.rectangle", "view-list-symbolic"},
    {"list.bullet", "view-list-bullet-symbolic"},
    {"arrow.up.arrow.down", "view-sort-descending-symbolic"},
    {"chevron.down", "go-down-symbolic"},
    {"chevron.up", "go-up-symbolic"},
    {"arrow.down", nullptr},
    {"arrow.up", nullptr},
    // Hardware pages, battery and camera cards.
    {"camera.fill", nullptr},
    {"web.camera", "camera-web-symbolic"},
    {"video.slash", "camera-disabled-symbolic"},
    {"battery.25percent", "battery-level-20-symbolic"},
    {"battery.50percent", "battery-level-50-symbolic"},
    {"battery.75percent", "battery-level-70-symbolic"},
    {"battery.100percent.bolt", "battery-level-100-charged-symbolic"},
    {"battery.slash", "battery-missing-symbolic"},
    {"powerplug", "ac-adapter-symbolic"},
    {"heart.text.square", nullptr},
    {"heart.slash", nullptr},
    {"bolt.batteryblock", "uninterruptible-power-supply-symbolic"},
    {"checkmark.seal.fill", "emblem-ok-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"xmark.seal.fill", "dialog-error-symbolic"},
    {"questionmark.circle.fill", "dialog-question-symbolic"},
    {"display.trianglebadge.exclamationmark", "computer-fail-symbolic"},
    {"speaker.slash", nullptr},
    {"chart.pie", nullptr},
    {"externaldrive", "drive-removable-media-symbolic"},
    {"externaldrive.badge.xmark", nullptr},
    {"wifi.slash", "network-wireless-disabled-symbolic"},
    // Network cards.
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"arrow.turn.down.right", nullptr},
    // The menu-bar popover.
    {"waveform.path.ecg", nullptr},
    {"battery.100", nullptr},
    {"bolt.fill", nullptr},
    {"heart.fill", "emote-love-symbolic"},
    {"speaker.wave.2.fill", "audio-volume-high-symbolic"},
    {"speaker.slash.fill", "audio-volume-muted-symbolic"},
    {"sun.max.fill", "weather-clear-symbolic"},
    {"moon.fill", "weather-clear-night-symbolic"},
    {"laptopcomputer", nullptr},
    {"checkmark.circle.fill", "emblem-default-symbolic"},
    {"sunrise.fill", "daytime-sunrise-symbolic"},
};

// A row with an empty icon name and a name with no row are different cases: the first is drawn
// from resources, the second is an error. Callers that care must use constFind on the table,
// because value() returns an empty Entry for both.
struct Entry {
    QString iconName;  // empty: our own SVG
};

// Built on the first call and only read afterwards, so iterators and references into it stay
// valid. Inserting a name twice would keep the later row here, while names() would list it twice.
const QHash<QString, Entry>& table() {
    static const QHash<QString, Entry> t = [] {
        QHash<QString, Entry> h;
        // A nullptr icon becomes an empty QString through QLatin1String, and that is how the "own
        // SVG" rows get their empty iconName.
        for (const auto& [symbol, icon] : kTable)
            h.insert(QLatin1String(symbol), Entry{QLatin1String(icon)});
        return h;
    }();
    return t;
}

// The leading ":" selects Qt's resource system, and the dots of the name are kept: "heart.slash"
// gives ":/symbols/heart.slash.svg". The path is built without checking that the file is there.
QString resourcePath(const QString& symbol) {
    return QStringLiteral(":/symbols/") + symbol + QStringLiteral(".svg");
}

// Qt's theme lookup, pointed at the symbols' theme. The desktop's own theme becomes the
// fallback, so application icons that only it has are still found. Qt starts with no theme
// at all on some platforms (offscreen) and without the XDG data folders in its search path.
void useSymbolTheme() {
    // The static makes the setup run once per process. It changes QIcon's global settings, so it
    // must come before any lookup here, and a desktop theme changed later is not picked up.
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& data :
             QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            const QString icons = QDir::cleanPath(data + QStringLiteral("/icons"));
            // The folder is compared with and without a trailing slash, so one that Qt already
            // lists is not searched twice. New folders go at the end, after the paths Qt had.
            if (!paths.contains(icons) && !paths.contains(icons + QLatin1Char('/'))) paths << icons;
        }
        QIcon::setThemeSearchPaths(paths);
        // Read before setThemeName, because afterwards themeName() would return our own theme and
        // the desktop's would be lost as the fallback.
        const QString desktopTheme = QIcon::themeName();
        if (desktopTheme != kTheme) {
            if (!desktopTheme.isEmpty()) QIcon::setFallbackThemeName(desktopTheme);
            QIcon::setThemeName(kTheme);
        }
        return true;
    }();
    (void)done;
}

// The theme icon, only when the theme has exactly that name: Qt otherwise falls back to a
// shorter name ("weather-clear" for "weather-clear-symbolic"), a multi-colour icon.
QIcon themeIcon(const QString& iconName) {
    useSymbolTheme();
    QIcon icon = QIcon::fromTheme(iconName);
    // The check is on the name alone, not on which theme supplied the icon. The empty icon
    // returned here makes sourceIcon log the miss and pixmap draw the dot.
    if (icon.isNull() || icon.name() != iconName) return {};
    return icon;
}

// Where the theme keeps an icon, from the directories its index names; for tests and logs,
// the drawing goes through Qt's lookup.
QString themeFile(const QString& iconName) {
    // Setting up the theme first adds the XDG icon folders to the search paths walked below.
    useSymbolTheme();
    for (const QString& root : QIcon::themeSearchPaths()) {
        const QString themeDir = root + QLatin1Char('/') + kTheme;
        const QString index = themeDir + QStringLiteral("/index.theme");
        // A root without an index has no usable copy of the theme. A root that has one but lacks
        // the icon does not end the search either; the next root is tried.
        if (!QFileInfo::exists(index)) continue;
        QSettings settings(index, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Icon Theme"));
        // QSettings splits the comma-separated values into lists, and an absent key gives an empty
        // one. The first listed directory that holds the icon wins, whatever its size.
        const QStringList dirs = settings.value(QStringLiteral("Directories")).toStringList() +
                                 settings.value(QStringLiteral("ScaledDirectories")).toStringList();
        for (const QString& dir : dirs) {
            const QString path = themeDir + QLatin1Char('/') + dir + QLatin1Char('/') + iconName +
                                 QStringLiteral(".svg");
            if (QFileInfo::exists(path)) return path;
        }
    }
    return {};
}

// A ringed dot: visible, neutral, clearly not a real symbol.
void paintFallback(QPainter& p, qreal side, const QColor& color) {
    // All measures scale with the side. At 100 pixels the pen is 10 wide, the ring's rectangle
    // starts at 18 and is 64 across, and the dot is 16 across, centred from 42 to 58.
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

// The icon that draws the symbol, null when nothing does; a miss is logged once per name.
const QIcon& sourceIcon(const QString& symbol) {
    // Null icons are cached too, which is what limits the warning to one per name. The returned
    // reference points into the hash, so use it before asking for another symbol: an insert may
    // move the values.
    static QHash<QString, QIcon> cache;
    auto it = cache.constFind(symbol);
    if (it != cache.constEnd()) return *it;
    QIcon icon;
    auto entry = table().constFind(symbol);
    // This test has to come first, since the later branches dereference the iterator.
    if (entry == table().constEnd())
        qCWarning(lcApp) << "no symbol named" << symbol;
    else if (entry->iconName.isEmpty())
        icon = QIcon(resourcePath(symbol));
    else if ((icon = themeIcon(entry->iconName)).isNull())
        qCWarning(lcApp) << "the icon theme" << kTheme << "has no" << entry->iconName << "for"
                         << symbol;
    return *cache.insert(symbol, icon);
}

}  // namespace

QStringList names() {
    QStringList n;
    // Goes through the rows rather than the hash, so the names come in table order.
    for (const auto& row : kTable) n << QLatin1String(row.first);
    return n;
}

QString iconTheme() { return kTheme; }

QString themeName(const QString& symbol) { return table().value(symbol).iconName; }

QString filePath(const QString& symbol) {
    auto entry = table().constFind(symbol);
    if (entry == table().constEnd()) return {};
    if (entry->iconName.isEmpty())
        return QFileInfo::exists(resourcePath(symbol)) ? resourcePath(symbol) : QString();
    return themeFile(entry->iconName);
}

// Fills the same cache as drawing does, so a miss found here logs the warning and a later pixmap()
// stays quiet.
bool resolves(const QString& symbol) { return !sourceIcon(symbol).isNull(); }

QPixmap pixmap(const QString& symbol, const QColor& color, int px, qreal devicePixelRatio) {
    if (px <= 0) return {};
    // A ratio of zero or less means "ask the application"; 1 is used when no application object
    // exists. This is settled before the key is built, so a default call and an explicit one with
    // the same ratio share a pixmap.
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio
                      : qGuiApp            ? qGuiApp->devicePixelRatio()
                                           : 1.0;
    // Everything that changes the pixels must be in the key. Opaque blue "cpu" at 16 and ratio 2
    // gives "cpu|ff0000ff|16|2".
    const QString key = symbol + QLatin1Char('|') + QString::number(color.rgba(), 16) +
                        QLatin1Char('|') + QString::number(px) + QLatin1Char('|') +
                        QString::number(dpr);
    static QHash<QString, QPixmap> cache;
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;

    // 16 at ratio 1.5 gives 24 real pixels. The lower bound of 1 matters when a small ratio rounds
    // to 0, because an image of side 0 cannot be painted on.
    const int side = qMax(1, qRound(px * dpr));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the recolouring below would tint whatever alpha
    // they had.
    image.fill(Qt::transparent);
    {
        // The inner block destroys the painter, and so finishes the drawing, before the image is
        // converted.
        QPainter p(&image);
        const QIcon& source = sourceIcon(symbol);
        if (!source.isNull()) {
            p.setRenderHint(QPainter::Antialiasing);
            source.paint(&p, image.rect());
            // Keep the shape's coverage, replace its colour.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // SourceIn multiplies the colour by the alpha already there: a half-covered edge pixel
            // filled with a colour of alpha 0.5 ends at 0.25.
            p.fillRect(image.rect(), color);
        } else {
            paintFallback(p, side, color);
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    // Set before caching, so 32 real pixels at ratio 2 are laid out as 16 on later hits too.
    result.setDevicePixelRatio(dpr);
    cache.insert(key, result);
    return result;
}

QIcon icon(const QString& symbol, const QColor& color, int px) {
    QIcon result;
    result.addPixmap(pixmap(symbol, color, px), QIcon::Normal);
    QColor disabled = color;
    // A separate disabled pixmap keeps the tint at 35% of its alpha, 0.8 becoming 0.28, where Qt
    // would otherwise derive a greyed one from the normal image.
    disabled.setAlphaF(color.alphaF() * 0.35f);
    result.addPixmap(pixmap(symbol, disabled, px), QIcon::Disabled);
    return result;
}

}  // namespace Symbols
