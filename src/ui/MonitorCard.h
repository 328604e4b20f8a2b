#pragma once
// The frame of the live cards and process tables: a glass card (corner radius 16) holding a
// vertical stack with 20 px padding, whose first row is the headline title in the accent.
// While it is on screen it holds the page demand of the sampling service it is given, and it
// tells its subclass when it comes on screen and when it leaves (hidden, or destroyed while
// shown); a window being minimised does not count as leaving.
#include "ui/GlassCard.h"

#include <QColor>
#include <QString>

class DemandFlags;
class CountingValue;
class FigureText;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

class MonitorCard : public GlassCard {
    Q_OBJECT
public:
    // `demand`, when given, is the service whose page flag this card sets while on screen.
    MonitorCard(const QString& title, const QString& symbol, const QColor& accent, int spacing,
                DemandFlags* demand = nullptr, QWidget* parent = nullptr);
    ~MonitorCard() override;

    QVBoxLayout* stack() const { return stack_; }
    QHBoxLayout* titleRow() const { return titleRow_; }
    const QColor& accent() const { return accent_; }
    bool isOnScreen() const { return onScreen_; }

protected:
    virtual void appeared() {}
    virtual void disappeared() {}
    // Subclasses that override disappeared() call it first thing in their destructor.
    void leaveScreen();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor accent_;
    DemandFlags* demand_;
    QVBoxLayout* stack_;
    QHBoxLayout* titleRow_;
    bool onScreen_ = false;
};

// A label with a symbol and a text, in the headline style, coloured `color`.
QWidget* makeSymbolLabel(const QString& symbol, const QString& text, const QFont& font,
                         const QColor& color, QWidget* parent = nullptr);

// The big "42 %" figure row of the CPU and memory cards, with "Last 60s" on the trailing side.
class UsageFigureRow : public QWidget {
    Q_OBJECT
public:
    explicit UsageFigureRow(QWidget* parent = nullptr);
    // Shown with "%.0f", counting to it from the figure shown.
    void setValue(double percent);
    QString valueText() const;

private:
    void show(double percent);

    FigureText* value_;
    CountingValue* count_;
};
