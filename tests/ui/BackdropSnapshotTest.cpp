#include "ui/BackdropSnapshot.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A window whose backdrop differs at every place, a translucent card on it and a figure on the
// card: what lies beneath the figure depends on where the card stands in the window.
class Backdrop : public QWidget {
protected:
    // Drawn once and copied, as the window's own backdrop is: a gradient filled part by part
    // may differ in its last bit from one filled whole.
    void paintEvent(QPaintEvent* event) override {
        if (image_.size() != size()) {
            image_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
            QPainter layer(&image_);
            QLinearGradient g(0, 0, width(), height());
            g.setColorAt(0, QColor(20, 30, 90));
            g.setColorAt(1, QColor(120, 20, 40));
            layer.fillRect(rect(), g);
        }
        QPainter p(this);
        p.drawImage(event->rect(), image_, event->rect());
    }

private:
    QImage image_;
};

class Card : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(shape, QColor(255, 255, 255, 40));
    }
};

// Over a translucent frame of its own, which is the same at every frame.
class Figure : public QWidget {
public:
    explicit Figure(QWidget* parent) : QWidget(parent), snapshot(new BackdropSnapshot(this)) {}
    BackdropSnapshot* snapshot;
    int value = 1;
    int framesDrawn = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        snapshot->paint(p, *event, [this](QPainter& q) {
            ++framesDrawn;
            q.fillRect(QRect(4, 4, width() - 8, height() - 8), QColor(0, 255, 120, 50));
        });
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(255, 200, 0, 160));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(2, 2, 6.5 * value, 20));
    }
};

struct Scene {
    Backdrop window;
    Card* card;
    Figure* figure;
    explicit Scene(QPoint cardAt, int value) {
        window.resize(240, 160);
        card = new Card(&window);
        card->setGeometry(QRect(cardAt, QSize(160, 90)));
        figure = new Figure(card);
        figure->setGeometry(20, 30, 90, 40);
        figure->value = value;
        window.show();
    }
    QImage onScreen() {
        QCoreApplication::processEvents();
        auto* image = static_cast<QImage*>(window.backingStore()->paintDevice());
        return image->copy();
    }
};

void setValue(Scene& s, int value) {
    s.figure->value = value;
    s.figure->update();
}

TEST(BackdropSnapshot, TheWidgetRepaintsAloneAndShowsWhatAWholeRepaintShows) {
    Scene scene(QPoint(30, 20), 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));
    scene.onScreen();
    ASSERT_TRUE(scene.figure->snapshot->holds());  // taken from the first whole paint
    const int cardPaints = scene.card->paints;
    const int framesDrawn = scene.figure->framesDrawn;

    for (int value : {4, 2, 9}) {
        SCOPED_TRACE(value);
        setValue(scene, value);
        const QImage frame = scene.onScreen();
        // Neither the card beneath nor the figure's own frame is drawn again.
        EXPECT_EQ(scene.card->paints, cardPaints);
        EXPECT_EQ(scene.figure->framesDrawn, framesDrawn);

        Scene whole(QPoint(30, 20), value);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&whole.window));
        EXPECT_EQ(frame, whole.onScreen());
    }
}

// A scroll moves the card in the window: what lay beneath the figure is taken again there,
// whether the move reaches the figure's own filter or only an ancestor's.
TEST(BackdropSnapshot, IsTakenAgainAfterAnAncestorMoves) {
    Scene scene(QPoint(30, 20), 3);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));
    scene.onScreen();
    ASSERT_TRUE(scene.figure->snapshot->holds());

    scene.card->move(60, 50);
    scene.onScreen();
    setValue(scene, 5);
    const QImage frame = scene.onScreen();
    EXPECT_TRUE(scene.figure->snapshot->holds());

    Scene whole(QPoint(60, 50), 5);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&whole.window));
    const QImage w = whole.onScreen();
    EXPECT_EQ(frame, w);
}

// A grab renders the figure over its ancestors as they draw it, snapshot or not.
TEST(BackdropSnapshot, AGrabShowsTheSamePixels) {
    Scene scene(QPoint(30, 20), 6);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));
    scene.onScreen();
    ASSERT_TRUE(scene.figure->snapshot->holds());
    const QImage held = scene.window.grab().toImage();

    Scene fresh(QPoint(30, 20), 6);  // not painted yet: nothing taken, the figure not opaque
    EXPECT_FALSE(fresh.figure->snapshot->holds());
    EXPECT_EQ(held, fresh.window.grab().toImage());
}

}  // namespace
