#pragma once
// A one-line figure that a count redraws several times a second, with an optional unit that
// follows it on its baseline ("42" then "%"). A QLabel shapes its text at every paint, and a
// figure and unit laid out as two widgets make every change of digit count lay the whole page
// out again; this lays each distinct text out once and draws the unit itself, right after the
// digits, in room kept for the widest figure.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <QWidget>

class BackdropSnapshot;

class FigureText : public QWidget {
    Q_OBJECT
public:
    FigureText(const QString& text, const QFont& font, const QColor& color,
               QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // `unit` follows the figure `gap` px on, on the same baseline, in its own font and colour.
    void setUnit(const QString& unit, const QFont& font, const QColor& color, int gap);
    // Keeps room for a figure as wide as `widest`: a figure up to that wide changes no layout.
    void reserveWidthFor(const QString& widest);
    // Where the unit is drawn (empty without one).
    QRectF unitGeometry() const;

    // The figure's top lies at y = 0, so its baseline lies one ascent of its font down.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    const QStaticText& laidOut(const QString& text) const;
    qreal widthOf(const QString& text) const;

    QString text_;
    QColor color_;
    QString reserved_;
    QStaticText unit_;
    QFont unitFont_;
    QColor unitColor_;
    int unitGap_ = 0;
    mutable QHash<QString, QStaticText> texts_;
    BackdropSnapshot* backdrop_;
};
