#pragma once
// A tinted pill: a dot, a caption on the leading side and a byte figure on the trailing side.
// The live card's session totals and the history card's totals use it.
#include <QColor>
#include <QString>
#include <QWidget>

class TotalPill : public QWidget {
    Q_OBJECT
public:
    TotalPill(const QString& label, const QColor& tint, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const { return value_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString label_;
    QColor tint_;
    QString value_;
};

// A rate tile of the live card: symbol and title over the large rate figure.
class NetworkRateTile : public QWidget {
    Q_OBJECT
public:
    NetworkRateTile(const QString& symbol, const QString& title, const QColor& tint, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const { return value_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    QString title_;
    QColor tint_;
    QString value_;
};
