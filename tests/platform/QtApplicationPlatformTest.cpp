// Which of the process's windows count as ones that can become the main window.
#include "platform/ui/QtApplicationPlatform.h"

#include <QWidget>

#include <gtest/gtest.h>

TEST(QtApplicationPlatform, OnlyFramedPlainWindowsCanBecomeMain) {
    QtApplicationPlatform platform;
    QWidget main;
    QWidget frameless(nullptr,
                      Qt::Window | Qt::FramelessWindowHint);    // as a tray icon's own window
    QWidget tool(nullptr, Qt::Tool | Qt::FramelessWindowHint);  // as the status strip
    QWidget popup(nullptr, Qt::Popup);
    for (QWidget* w : {&main, &frameless, &tool, &popup}) w->show();

    int mainCapable = 0, visible = 0;
    for (const WindowState& w : platform.windows()) {
        mainCapable += w.canBecomeMain;
        visible += w.visible;
    }
    EXPECT_EQ(mainCapable, 1);
    EXPECT_EQ(visible, 4);
    main.hide();
    for (const WindowState& w : platform.windows()) EXPECT_FALSE(w.visible && w.canBecomeMain);
}
