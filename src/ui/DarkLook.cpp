/*
 * Gives the whole application its dark appearance in one call: the style goes in first, then the
 * palette, the default font, the focus tracker and last a style sheet. The palette carries the
 * colours that ordinary widgets read, while the sheet covers only scroll bars and tooltips. The
 * QApplication has to exist already, since the steps act on it.
 */
#include "ui/DarkLook.h"

#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

void applyDarkLook(QApplication& app) {
    // create() returns null when the style is not available; the current style then stays and the
    // palette is applied all the same.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);

    const QColor window(26, 26, 32);
    const QColor base(32, 32, 38);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, Palette::textPrimary());
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(38, 38, 44));
    p.setColor(QPalette::ToolTipBase, QColor(44, 44, 52));
    p.setColor(QPalette::ToolTipText, Palette::textPrimary());
    p.setColor(QPalette::PlaceholderText, Palette::textTertiary());
    p.setColor(QPalette::Text, Palette::textPrimary());
    p.setColor(QPalette::Button, QColor(48, 48, 56));
    p.setColor(QPalette::ButtonText, Palette::textPrimary());
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, Palette::blue());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, Palette::blue());
    // The bevel shades keep Qt's order around Button; by red value: Light 70, Midlight 56, Button
    // 48, Mid 40, Dark 18, Shadow 0.
    p.setColor(QPalette::Light, QColor(70, 70, 80));
    p.setColor(QPalette::Midlight, QColor(56, 56, 64));
    p.setColor(QPalette::Mid, QColor(40, 40, 46));
    p.setColor(QPalette::Dark, QColor(18, 18, 22));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // setColor without a group wrote every group above, so this pass must come later, or
    // textPrimary would overwrite the dimmed disabled text.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, Palette::textTertiary());
    app.setPalette(p);
    Fonts::installApplicationFont();
    FocusRing::install();

    // Thin rounded scroll bars, as an overlay-style scroller would look.
    app.setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.18); border-radius: 3px; "
        "min-height: 30px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255,255,255,0.3); }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }"
        "QScrollBar::handle:horizontal { background: rgba(255,255,255,0.18); border-radius: 3px; "
        "min-width: 30px; }"
        "QToolTip { color: rgba(255,255,255,0.92); background: #2c2c34; border: 1px solid "
        "rgba(255,255,255,0.12); }"));
}
