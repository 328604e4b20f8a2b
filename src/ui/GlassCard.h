#pragma once
// The glass card look: a rounded translucent card with a fine light border, and the hairline.
//
// Three ways to use it:
//   - paint it yourself:   glassCardBackground(painter, rect(), 16);
//   - wrap a layout:       auto* card = new GlassCard(16);  card->setLayout(myLayout);
//                          (GlassCard is the "glassCard" form: background at the widget's size)
//   - wrap content:        glassCardContainer(content, 18, 14)  takes the full width, aligns
//                          the content to the leading edge and pads it on all sides.
#include <QPixmap>
#include <QWidget>

class QPainter;

// Where the platform has a translucent material we have none, so the first layer is a dark,
// mostly opaque base; over it Palette::cardFill, then a 0.5 px Palette::cardBorder inside the edge.
void glassCardBackground(QPainter& painter, const QRectF& rect, qreal cornerRadius);

class GlassCard : public QWidget {
    Q_OBJECT
public:
    explicit GlassCard(qreal cornerRadius, QWidget* parent = nullptr);
    qreal cornerRadius() const { return cornerRadius_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal cornerRadius_;
    // The background's two ends and a strip of its middle rows, at the card's width and pixel ratio.
    QPixmap slices_;
};

// `content` padded by `padding` on all four sides, full width, leading-aligned, on a GlassCard.
GlassCard* glassCardContainer(QWidget* content, int padding, qreal cornerRadius,
                              QWidget* parent = nullptr);

// A full-width hairline, exactly 1 px high, in Palette::hairline.
class ItemSeparator : public QWidget {
    Q_OBJECT
public:
    explicit ItemSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Draws the 1 px bottom hairline over a row (adds no height); rows call it from paintEvent.
void paintBottomHairline(QPainter& painter, const QRect& rowRect);
