#pragma once
// The popover's own palette and its small shared controls. All text is plain text.
#include <QAbstractButton>
#include <QColor>
#include <QVector>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class SwitchMotion;

namespace PopoverPalette {
const QColor& textPrimary();
const QColor& textSecondary();
const QColor& textTertiary();
const QColor& sectionLabel();
const QColor& separator();
const QColor& cardFill();
const QColor& hoverFill();
const QColor& track();
const QColor& panelBorder();
// The panel's opaque base: the tint over a dark backdrop, flattened (no compositor needed).
const QColor& panelBase();
const QColor& orange();
const QColor& green();
const QColor& blue();
const QColor& indigo();
const QColor& cyan();
}  // namespace PopoverPalette

// A plain-text label elided to one line at its width, with the whole text as its tooltip
// while it is cut; or, with setWraps(true), wrapped onto as many lines as the text needs.
class PopLabel : public QWidget {
    Q_OBJECT
public:
    PopLabel(const QString& text, const QFont& font, const QColor& color,
             QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const QColor& color);
    const QColor& color() const { return color_; }
    void setLabelFont(const QFont& font);
    void setAlignment(Qt::Alignment a) { alignment_ = a; }
    void setWraps(bool wraps);
    bool isElided() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wraps_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void showWholeTextWhenCut();

    QString text_;
    QFont font_;
    QColor color_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool wraps_ = false;
};

// A symbol drawn at a size in a colour, centred in a frame.
class PopSymbol : public QWidget {
    Q_OBJECT
public:
    PopSymbol(const QString& symbol, int px, const QColor& color, QSize frame,
              QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setColor(const QColor& color);
    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    int px_;
    QColor color_;
};

// A hairline 1 px high, inset 14 px left and right.
class PopSeparator : public QWidget {
    Q_OBJECT
public:
    explicit PopSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A section title: 11 px semibold, inset 16 left and right, 5 top, 1 bottom.
QWidget* makePopSectionLabel(const QString& title, QWidget* parent = nullptr);

class PopSparkGraph : public QWidget {
    Q_OBJECT
public:
    PopSparkGraph(const QColor& accent, int height = 38, QWidget* parent = nullptr);
    void setValues(const QVector<double>& values, double maxValue);
    const QVector<double>& values() const { return values_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVector<double> values_;
    double maxValue_ = 1;
    QColor accent_;
};

class PopProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit PopProgressBar(const QColor& accent, QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double fraction_ = 0;
    QColor accent_;
};

// A plain button whose face (a layout of labels) is inset 9 × 6 on a highlight under the pointer.
class PopHoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PopHoverButton(QWidget* parent = nullptr);
    QHBoxLayout* face() const { return face_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    // Whether the pointer is over the button now. Enter and leave events alone go stale when
    // the button appears, hides or moves under a pointer that stays still.
    bool isHovered() const;

    QHBoxLayout* face_;
};

// The on/off switch: a 38 × 22 capsule with an 18 px knob. A click asks for the other state
// through `onToggle`; what it shows is only ever set from outside.
class PopoverSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit PopoverSwitch(QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    std::function<void(bool)> onToggle;
    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool on_ = false;
    SwitchMotion* motion_;
};

// The volume slider, 104 × 22: it draws `value` and reports presses and drags through onChange.
// Only a drag that began with a press on this slider counts, until that button is released.
class PopVolumeSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int trackWidth = 104;
    static constexpr int overhang = 7;

    explicit PopVolumeSlider(QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return value_; }
    std::function<void(double)> onChange;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    double value_ = 0;
    bool dragging_ = false;
};
