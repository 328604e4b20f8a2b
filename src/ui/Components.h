#pragma once
// The shared card and row components of every page. Each is built from its fields, in order;
// all text is plain text (never rich text). Sizes are device-independent pixels.
//
//   auto* card = new SpecCard("Processor", "cpu", Palette::orange());
//   card->contentLayout()->addWidget(new SpecRow("Cores", "8"));
//   card->contentLayout()->addWidget(new RevealableSpecRow("Serial", serial, true));
//   // or: new SpecCard(title, icon, accent, someContentWidget)
//
//   grid->addWidget(new StatCard("Memory", "16 GB", std::nullopt, "memorychip", Palette::green()));
//   layout->addWidget(new StorageBar(0.42, Palette::cyan()));
//   layout->addWidget(new EmptyStateView("camera", "No cameras detected"));
//   list->addWidget(new DeviceListItem("USB Keyboard", "cable.connector", Palette::yellow()));
//
// Live values: SpecRow::setValue, StatCard::setValue/setSubtitle, StorageBar::setUsedFraction.
#include "ui/GlassCard.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QFrame;
class QLabel;
class QVBoxLayout;

// For a container frame without a shape, which draws nothing: Qt still styles it on every
// repaint of a child in front of it, so its paint events are dropped while it has no shape.
void dropShapelessFramePaints(QFrame* frame);

// A plain-text label in a font and colour; the building block of the components below.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color,
                  QWidget* parent = nullptr);

// A symbol centred on a rounded tile of `accent` at opacity 0.16 (StatCard, DeviceListItem).
class IconTile : public QWidget {
    Q_OBJECT
public:
    IconTile(const QString& icon, const QColor& accent, int side, int symbolPx,
             qreal cornerRadius = 8, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString icon_;
    QColor accent_;
    int symbolPx_;
    qreal cornerRadius_;
};

// 54 px page tile: the symbol in white on a gradient of the accent (0.85 opacity to full),
// 14 px corners, with a soft shadow of the accent.
class HeaderIconTile : public QWidget {
    Q_OBJECT
public:
    HeaderIconTile(const QString& icon, const QColor& accent, int symbolPx = 30,
                   QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString icon_;
    QColor accent_;
    int symbolPx_;
};

// A titled glass card: header (icon + title in the accent) above the content; 18 px padding,
// corner radius 14, full width, content leading-aligned.
class SpecCard : public GlassCard {
    Q_OBJECT
public:
    // Content is added to contentLayout() (a vertical stack with no spacing).
    SpecCard(const QString& title, const QString& icon, const QColor& accent,
             QWidget* parent = nullptr);
    // Content is the given widget, unchanged.
    SpecCard(const QString& title, const QString& icon, const QColor& accent, QWidget* content,
             QWidget* parent);
    QVBoxLayout* contentLayout() const { return content_; }

private:
    QVBoxLayout* content_;
};

// Label on the leading side, value on the trailing side; 11 px above and below; bottom hairline.
class SpecRow : public QWidget {
    Q_OBJECT
public:
    SpecRow(const QString& label, const QString& value, bool mono = false,
            QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLabel* value_;
};

// A SpecRow whose value stays hidden behind bullets until its eye button is pressed.
class RevealableSpecRow : public QWidget {
    Q_OBJECT
public:
    RevealableSpecRow(const QString& label, const QString& value, bool mono = false,
                      QWidget* parent = nullptr);

    // As many "•" as the value has user-perceived characters, never fewer than 8.
    static QString maskedText(const QString& value);

    bool isRevealed() const { return revealed_; }
    QString shownText() const;
    QString symbolName() const {
        return revealed_ ? QStringLiteral("eye.slash") : QStringLiteral("eye");
    }
    QAbstractButton* button() const { return button_; }
    void toggle();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showState();

    QString value_;
    bool revealed_ = false;
    QAbstractButton* button_;
    QLabel* text_;
    QLabel* symbol_;
};

// Text of at most `maxLines` lines that shrinks to `minScale` of its size before it is cut.
class FittedText : public QWidget {
    Q_OBJECT
public:
    FittedText(const QString& text, const QFont& font, const QColor& color, int maxLines,
               double minScale, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    // The font the text is drawn in at the given width.
    QFont fittedFont(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int lineCount(const QFont& font, int width) const;

    QString text_;
    QFont font_;
    QColor color_;
    int maxLines_;
    double minScale_;
};

// A summary tile: icon tile and upper-case title, the value, and an optional subtitle.
class StatCard : public GlassCard {
    Q_OBJECT
public:
    StatCard(const QString& title, const QString& value, const std::optional<QString>& subtitle,
             const QString& icon, const QColor& accent, QWidget* parent = nullptr);
    void setValue(const QString& value);
    // An absent subtitle removes the line and its gap.
    void setSubtitle(const std::optional<QString>& subtitle);

    QString titleText() const;
    QString valueText() const;
    std::optional<QString> subtitleText() const;

private:
    QLabel* title_;
    FittedText* value_;
    QLabel* subtitle_;
};

// A 10 px capsule bar: the track over the full width, then the used part with a gradient from
// Palette::blue to the accent.
class StorageBar : public QWidget {
    Q_OBJECT
public:
    StorageBar(double usedFraction, const QColor& accent, QWidget* parent = nullptr);
    void setUsedFraction(double fraction);
    double usedFraction() const { return fraction_; }

    // The fill's width: width × fraction clamped to 0...1; not-a-number fills nothing.
    static qreal fillWidth(qreal width, double usedFraction);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double fraction_;
    QColor accent_;
};

// A centred placeholder for empty lists: a 32 px symbol above a message.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& icon, const QString& message, QWidget* parent = nullptr);
};

// One device row: an accent tile with the symbol, then the name; bottom hairline.
class DeviceListItem : public QWidget {
    Q_OBJECT
public:
    DeviceListItem(const QString& name, const QString& icon, const QColor& accent,
                   QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};
