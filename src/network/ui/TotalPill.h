#pragma once
// The tinted figure widgets of the network cards: a title and a text value on a rounded tile of
// the tint at opacity 0.08.
#include <QColor>
#include <QString>
#include <QWidget>

class TintedFigure : public QWidget {
    Q_OBJECT
public:
    void setValue(const QString& value);
    QString value() const { return value_; }

protected:
    TintedFigure(const QString& title, const QColor& tint, QWidget* parent);
    QString title_;
    QColor tint_;
    QString value_;
};

// A pill: a dot, the title on the leading side and the figure on the trailing side. The live
// card's session totals and the history card's totals.
class TotalPill : public TintedFigure {
    Q_OBJECT
public:
    TotalPill(const QString& title, const QColor& tint, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A rate tile of the live card: symbol and title over the large rate figure.
class NetworkRateTile : public TintedFigure {
    Q_OBJECT
public:
    NetworkRateTile(const QString& symbol, const QString& title, const QColor& tint,
                    QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
};
