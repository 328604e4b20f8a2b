#pragma once
// A private desktop for one test: Xvfb on a display number of its own, a window manager, an
// optional XEmbed tray and a private bus; everything is killed when the session ends.
#include "power/PrivateBuses.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class DesktopSession {
public:
    static bool toolsPresent() {
        for (const char* tool :
             {"Xvfb", "openbox", "trayer", "dbus-daemon", "xdotool", "xwininfo", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return false;
        return true;
    }

    explicit DesktopSession(bool withTray, QSize screen = {1280, 800}) {
        const QString size = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
        QProcess* x =
            start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), size, QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                  true);
        TestSupport::waitUntil([&] { return x->canReadLine(); }, std::chrono::seconds(20));
        display = QStringLiteral(":") + QString::fromLatin1(x->readLine()).trimmed();
        env.insert(QStringLiteral("DISPLAY"), display);

        const QString busSocket = QDir::homePath() + QStringLiteral("/desktop-bus");
        // A configuration of its own with no service folders: nothing of the machine's can be
        // started on this bus.
        const QString busConfig = QDir::homePath() + QStringLiteral("/desktop-bus.conf");
        PrivateBuses::writeConfig(busConfig);
        QProcess* bus = start(QStringLiteral("dbus-daemon"),
                              {QStringLiteral("--config-file=") + busConfig,
                               QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                               QStringLiteral("--address=unix:path=") + busSocket},
                              true);
        TestSupport::waitUntil([&] { return bus->canReadLine(); }, std::chrono::seconds(20));
        const QString address = QString::fromLatin1(bus->readLine()).trimmed();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        // No sound server of the machine's: the audio service finds none.
        env.insert(QStringLiteral("PULSE_SERVER"),
                   QStringLiteral("unix:") + QDir::homePath() + QStringLiteral("/no-pulse"));

        // The window manager's own check window shows that it manages the screen.
        startAndWaitFor(QStringLiteral("openbox"), {}, QStringLiteral("\"Openbox\""));
        if (withTray) startTray();
    }

    // Starts the XEmbed tray, a panel at the top right, and waits for its window.
    void startTray() {
        trayer = startAndWaitFor(
            QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
             QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
             QStringLiteral("true")},
            QStringLiteral("\"panel\": (\"panel\" \"trayer\")"));
    }
    // Ends the tray as a crashing panel would.
    void killTray() {
        if (!trayer) return;
        trayer->kill();
        trayer->waitForFinished(5000);
        trayer = nullptr;
    }

    ~DesktopSession() {
        // Clients first, the server last.
        for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
            QProcess* p = it->get();
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // Starts a program on this desktop; it is ended with the session. Unless its output is read,
    // it goes to a log file in the test's home folder.
    QProcess* start(const QString& program, const QStringList& args, bool readOutput = false) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        const QString log = QDir::homePath() + QLatin1Char('/') + QFileInfo(program).fileName() +
                            QStringLiteral(".log");
        if (!readOutput) p->setStandardOutputFile(log, QIODevice::Append);
        p->setStandardErrorFile(log, QIODevice::Append);
        p->start(program, args);
        p->waitForStarted(10000);
        processes_.push_back(std::move(p));
        return processes_.back().get();
    }

    // Starts a desktop program and waits for its window to show in the tree. When many desktops
    // start at once, a client can fail to open a display that has just been announced and exit;
    // it is then started again.
    QProcess* startAndWaitFor(const QString& program, const QStringList& args,
                              const QString& treeText) {
        QProcess* p = nullptr;
        for (int attempt = 0; attempt < 3; ++attempt) {
            p = start(program, args);
            TestSupport::waitUntil(
                [&] { return tree().contains(treeText) || p->state() == QProcess::NotRunning; },
                std::chrono::seconds(20));
            if (p->state() != QProcess::NotRunning) break;
        }
        return p;
    }

    QString run(const QString& program, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QString tree() const {
        return run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    }

    // The absolute geometry of the first mapped window whose tree line matches `pattern` (the
    // name and class) and, when given, has that size; a size of width w and height 0 asks for
    // any window at least w wide.
    std::optional<QRect> window(const QString& pattern, QSize size = {}) const {
        const auto w = find(pattern, size);
        if (!w) return std::nullopt;
        return w->second;
    }

    std::optional<std::pair<std::uint32_t, QRect>> find(const QString& pattern, QSize size) const {
        const QRegularExpression line(
            pattern +
            QStringLiteral("\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
        for (const QString& l : tree().split(QLatin1Char('\n'))) {
            const auto m = line.match(l);
            if (!m.hasMatch()) continue;
            const QSize found(m.captured(1).toInt(), m.captured(2).toInt());
            if (size.height() == 0 && found.width() < size.width()) continue;
            if (size.height() > 0 && found != size) continue;
            const QString id = l.trimmed().section(QLatin1Char(' '), 0, 0);
            if (!run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id})
                     .contains(QStringLiteral("IsViewable")))
                continue;
            return std::make_pair(std::uint32_t(id.toUInt(nullptr, 16)),
                                  QRect(m.captured(3).toInt(), m.captured(4).toInt(),
                                        m.captured(1).toInt(), m.captured(2).toInt()));
        }
        return std::nullopt;
    }

    // The size of the window the window manager has made active, or nothing.
    std::optional<QSize> activeWindowSize() const {
        const QString out = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"),
                                                            QStringLiteral("getwindowgeometry")});
        const auto m = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(out);
        if (!m.hasMatch()) return std::nullopt;
        return QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }

    // Asks the client owning `window` to close it, as its close button would, without going
    // through the window manager.
    bool closeWindow(std::uint32_t window) const {
        xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        const auto atom = [c](const char* name) {
            xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(r);
            return a;
        };
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = atom("WM_PROTOCOLS");
        e.data.data32[0] = atom("WM_DELETE_WINDOW");
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                        reinterpret_cast<const char*>(&e)));
        const bool sent = error == nullptr;
        free(error);
        xcb_disconnect(c);
        return sent && e.type != XCB_ATOM_NONE;
    }

    // The window manager's frame around `window` (left, top, right, bottom), when it has set one.
    std::optional<QMargins> frameExtents(std::uint32_t window) const {
        const QString out = run(
            QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_FRAME_EXTENTS")});
        const auto m =
            QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(out);
        if (!m.hasMatch()) return std::nullopt;
        return QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(),
                        m.captured(4).toInt());
    }
    // The minimum size the client asks the window manager for, when it asks for one.
    std::optional<QSize> minimumSize(std::uint32_t window) const {
        const QString out = run(
            QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_NORMAL_HINTS")});
        const auto m =
            QRegularExpression(QStringLiteral("minimum size: (\\d+) by (\\d+)")).match(out);
        if (!m.hasMatch()) return std::nullopt;
        return QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }

    void click(QPoint at) const {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    }
    void key(const QString& name) const {
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), name});
    }

    QString display;
    QProcess* trayer = nullptr;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
};
