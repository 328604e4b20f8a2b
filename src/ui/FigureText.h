#pragma once
// A one-line figure that a count redraws several times a second. A QLabel shapes its text at
// every paint and asks the whole page to lay out again at every change; this lays each
// distinct text out once and asks for a new layout only when the width changes.
#include <QColor>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QWidget>

class FigureText : public QWidget {
    Q_OBJECT
public:
    FigureText(const QString& text, const QFont& font, const QColor& color,
               QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // As wide as the text's advance and as tall as the font's line; the text's top at y = 0,
    // so its baseline lies one ascent down.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    const QStaticText& laidOut(const QString& text) const;
    int widthOf(const QString& text) const;

    QString text_;
    QColor color_;
    mutable QHash<QString, QStaticText> texts_;
};
