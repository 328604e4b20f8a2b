#pragma once
// The main window's saved frame: its text form in the settings, and where a window opens.
// The frame is the window's content rectangle in screen coordinates, stored as "x y w h".
#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace WindowFrame {

inline constexpr QSize defaultContentSize{1280, 860};
inline constexpr QSize minimumSize{1080, 720};
inline const QString settingsKey = QStringLiteral("NSWindow Frame PellmontMainWindow");

QString format(const QRect& frame);
// Absent unless the text is four integers with a positive width and height whose far edges
// are integers too.
std::optional<QRect> parse(const QString& text);

// The saved frame to restore as it is, or absent to centre the default content size instead:
// nothing (readable) stored, or a frame narrower or lower than the minimum.
std::optional<QRect> restoredFrame(const std::optional<QString>& stored);

// `size` centred in `available`, moved back inside it at the top and left when it is larger.
QRect centred(const QSize& size, const QRect& available);

// `frame` kept inside the available area of the screen it overlaps most (the first screen,
// the primary, when it overlaps none): shrunk to fit, but never below `minimum` where that
// screen has room for it, and moved inside. No screens: the frame as it is.
QRect fitted(const QRect& frame, const QList<QRect>& availableScreens, const QSize& minimum);

// The available area fitted() keeps `frame` in.
QRect screenFor(const QRect& frame, const QList<QRect>& availableScreens);

// The content rectangle placed as fitted() places a frame, with the window manager's frame
// (`margins` around the content: title bar, borders) inside the screen too.
QRect fittedWithFrame(const QRect& content, const QMargins& margins,
                      const QList<QRect>& availableScreens, const QSize& minimum);

// The window's minimum content size on `available` with `margins` of frame: `minimum`, where a
// smaller screen has no room for it the room the screen has.
QSize minimumOn(const QRect& available, const QSize& minimum, const QMargins& margins = {});

}  // namespace WindowFrame
