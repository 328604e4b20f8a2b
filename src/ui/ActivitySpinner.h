#pragma once
// The kit's small indeterminate activity indicator: eight spokes around the centre, the
// brightest one stepping round once every 0.8 s. It turns only while it is visible.
#include <QColor>
#include <QWidget>

class QVariantAnimation;

class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int spokes = 8;
    static constexpr int turnMs = 800;

    explicit ActivitySpinner(int side = 16, QWidget* parent = nullptr);
    int phase() const { return phase_; }
    bool isTurning() const;
    // The spoke that is brightest, 0 to spokes − 1 (for tests and still images).
    void setPhase(int phase);
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int side_;
    int phase_ = 0;
    QVariantAnimation* turn_;
};
