/*
 * Builds the popover's audio rows and its sleep and wake controls and ties them to their services.
 * Control runs in a circle: a click or drag calls the service, and the controls show the outcome
 * when refresh() next reads the service's state and passes it to their setters. The failure line
 * under Sleep Now is different: a signal fills it, and a new attempt or hiding the section clears
 * it. Both constructors call refresh() last, because it uses the child widgets built before it. A
 * service pointer may be null, in which case the handlers do nothing.
 */
#include "menubar/ui/PopoverSections.h"

#include "audio/AudioVolumeService.h"
#include "menubar/PopoverFigures.h"
#include "menubar/ui/PopoverControls.h"
#include "power/KeepAwakeService.h"
#include "power/PowerScheduleService.h"
#include "ui/Fonts.h"
#include "ui/Symbols.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The layout has no parent yet. The caller must pass it to addLayout() or setLayout(), which takes
// ownership of it.
QHBoxLayout* hrow(int spacing, QMargins margins = {}) {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(margins);
    l->setSpacing(spacing);
    return l;
}

// Gives a layout a widget of its own so that the row can be hidden together with its margins.
// setLayout() also makes this box the parent of the widgets already in the layout, whatever parent
// they were created with.
QWidget* boxed(QWidget* parent, QLayout* l) {
    auto* w = new QWidget(parent);
    w->setLayout(l);
    return w;
}

// The application's icon, or a blue-to-indigo tile with the first character of its name.
class AppIcon : public QWidget {
public:
    AppIcon(const AudioAppSession& s, QWidget* parent) : QWidget(parent) {
        setFixedSize(28, 28);
        set(s);
    }
    void set(const AudioAppSession& s) {
        // Called on every refresh, so an unchanged session must not load its icon again. A session
        // with neither name nor icon equals the initial state and also stops here, leaving the
        // plain tile.
        if (s.iconName == iconName_ && s.name == name_) return;
        iconName_ = s.iconName;
        name_ = s.name;
        // Cleared first, so a session that no longer names an icon falls back to the tile instead
        // of keeping the old picture.
        icon_ = QIcon();
        // An absolute path is loaded as a file and any other text is looked up in the icon theme.
        // A name the theme does not have gives a null icon, which paintEvent() replaces with the
        // tile.
        if (!iconName_.isEmpty())
            icon_ =
                QFileInfo(iconName_).isAbsolute() ? QIcon(iconName_) : QIcon::fromTheme(iconName_);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 7, 7);
        if (!icon_.isNull()) {
            // The clip gives a square icon the same rounded corners as the tile.
            p.setClipPath(clip);
            icon_.paint(&p, rect());
            return;
        }
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(10, 132, 255));
        g.setColorAt(1, QColor(94, 92, 230));
        p.fillPath(clip, g);
        // An empty name leaves the tile bare, and at(0) below needs at least one character.
        if (name_.isEmpty()) return;
        p.setPen(Qt::white);
        p.setFont(Fonts::system(13, QFont::Bold));
        // The first user-visible character, unchanged (a lower-case name gives a lower-case letter).
        const int n = name_.at(0).isHighSurrogate() && name_.size() > 1 ? 2 : 1;
        // QString counts UTF-16 units, and a character such as an emoji takes two. There n is 2,
        // because one unit alone would be half a character; the size check covers a first half
        // with nothing after it.
        p.drawText(rect(), Qt::AlignCenter, name_.left(n));
    }

private:
    QString iconName_, name_;
    QIcon icon_;
};

// A plain button drawn by its owner's rules.
class PaintedButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    // The selection is set from the service's state in refresh(), not by the click, so a button is
    // never highlighted for a choice the service did not take.
    void setSelected(bool s) {
        if (s == selected_) return;
        selected_ = s;
        update();
    }
    bool selected() const { return selected_; }

protected:
    // A painter with the selection's rounded highlight already drawn.
    void beginPaint(QPainter& p, qreal radius) {
        // Antialiasing is switched on in both states. When selected, the painter comes back with
        // no pen and the highlight's brush, so a subclass must set its own pen before drawing
        // text.
        p.setRenderHint(QPainter::Antialiasing);
        if (!selected_) return;
        p.setPen(Qt::NoPen);
        p.setBrush(PopoverPalette::hoverFill());
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    bool selected_ = false;
};

// A chip has a fill in both states, so it draws its own background instead of calling
// beginPaint().
class DurationChip : public PaintedButton {
public:
    DurationChip(const QString& title, QWidget* parent) : PaintedButton(parent) {
        setText(title);
        setFixedHeight(30);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(selected_ ? QPen(PopoverPalette::panelBorder(), 0.5) : Qt::NoPen);
        p.setBrush(selected_ ? PopoverPalette::hoverFill() : PopoverPalette::cardFill());
        // The inset is half the 0.5 px border, which keeps the stroke inside the widget instead of
        // being cut at its edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
        p.setFont(Fonts::system(12, QFont::DemiBold));
        p.setPen(selected_ ? PopoverPalette::textPrimary() : PopoverPalette::textSecondary());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

class ModeOption : public PaintedButton {
public:
    ModeOption(const QString& symbol, const QString& title, QWidget* parent)
        : PaintedButton(parent), symbol_(symbol) {
        setText(title);
        setFixedHeight(34);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        beginPaint(p, 9);
        const QPixmap sym = Symbols::pixmap(
            symbol_, selected_ ? PopoverPalette::orange() : PopoverPalette::textSecondary(), 13,
            devicePixelRatioF());
        // Centres the 13 px symbol in a 16 px slot that begins at 12, so it is drawn at x = 13.5.
        p.drawPixmap(QPointF(12 + (16 - 13) / 2.0, (height() - 13) / 2.0), sym);
        p.setFont(Fonts::system(13, selected_ ? QFont::DemiBold : QFont::Medium));
        p.setPen(selected_ ? PopoverPalette::textPrimary() : PopoverPalette::textSecondary());
        // The text starts after the slot and a 10 px gap, at 38, and 36 px stay free on the right
        // whether or not the check mark is drawn, so selecting a row does not change the text's
        // room. In a row 336 px wide the text ends at 300 and the check mark starts at 310.
        p.drawText(QRect(12 + 16 + 10, 0, width() - 38 - 36, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
        if (selected_) {
            const QPixmap check = Symbols::pixmap(QStringLiteral("checkmark.circle.fill"),
                                                  PopoverPalette::green(), 14, devicePixelRatioF());
            p.drawPixmap(QPointF(width() - 12 - 14, (height() - 14) / 2.0), check);
        }
    }

private:
    QString symbol_;
};

class HalfDayButton : public PaintedButton {
public:
    HalfDayButton(const QString& title, QWidget* parent) : PaintedButton(parent) {
        setText(title);
        setFixedSize(26, 18);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        beginPaint(p, 5);
        p.setFont(Fonts::system(11, QFont::DemiBold));
        p.setPen(selected_ ? PopoverPalette::textPrimary() : PopoverPalette::textTertiary());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A rounded fill behind a row of controls.
class FilledBox : public QWidget {
public:
    FilledBox(const QColor& fill, qreal radius, QWidget* parent)
        : QWidget(parent), fill_(fill), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    QColor fill_;
    qreal radius_;
};

// A plain button holding a filled row.
class RowButton : public QAbstractButton {
public:
    explicit RowButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
    }
    // Takes its size from the layout the owner installs; before that there is none to ask, and the
    // size is invalid.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    // QAbstractButton leaves painting to its subclasses, so an empty body is required. Everything
    // visible comes from the child widgets.
    void paintEvent(QPaintEvent*) override {}
};

// Paired by index with durations below: the two must keep the same order and length, or a chip
// would start a session of another length than its title says.
const QString durationTitles[] = {QStringLiteral("10m"), QStringLiteral("30m"),
                                  QStringLiteral("1h"), QStringLiteral("∞")};
// refresh() compares chips_[i] with durations[i], so this order is also the order of the chips on
// screen.
const KeepAwakeDuration durations[] = {KeepAwakeDuration::tenMinutes,
                                       KeepAwakeDuration::thirtyMinutes, KeepAwakeDuration::oneHour,
                                       KeepAwakeDuration::infinite};
// Paired by index with the symbols and titles in makeModeOptions() and with modes_ in refresh().
const KeepAwakeMode modes[] = {KeepAwakeMode::displayOn, KeepAwakeMode::displayOff,
                               KeepAwakeMode::lidClosed};

}  // namespace

// A row belongs to one session id for its whole life. show() updates everything else, and the
// handlers send id_ to the service with each change.
AudioAppRow::AudioAppRow(AudioVolumeService* service, const AudioAppSession& s, QWidget* parent)
    : QWidget(parent), service_(service), id_(s.id) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(16, 6, 16, 6);
    l->setSpacing(10);
    icon_ = new AppIcon(s, this);
    l->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->setContentsMargins(0, 0, 0, 0);
    name_ =
        new PopLabel(s.name, Fonts::system(13, QFont::Medium), PopoverPalette::textPrimary(), this);
    subtitle_ = new PopLabel(s.subtitle, Fonts::system(11), PopoverPalette::textSecondary(), this);
    titles->addWidget(name_);
    titles->addWidget(subtitle_);
    l->addLayout(titles, 1);
    auto* mute = new RowButton(this);
    mute->setObjectName(QStringLiteral("mute"));
    mute->setFixedSize(22, 22);
    auto* ml = new QHBoxLayout(mute);
    ml->setContentsMargins(0, 0, 0, 0);
    muteSymbol_ = new PopSymbol(QStringLiteral("speaker.wave.2.fill"), 13,
                                PopoverPalette::textSecondary(), QSize(22, 22), mute);
    // The symbol covers the whole button, so it lets the mouse through and the button gets the
    // clicks itself.
    muteSymbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
    ml->addWidget(muteSymbol_);
    mute_ = mute;
    l->addWidget(mute_, 0, Qt::AlignVCenter);
    slider_ = new PopVolumeSlider(this);
    l->addWidget(slider_, 0, Qt::AlignVCenter);
    volume_ = new PopLabel(QString(), Fonts::system(11), PopoverPalette::textSecondary(), this);
    volume_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed width keeps the slider from shifting sideways while the volume text grows or
    // shrinks.
    volume_->setFixedWidth(26);
    l->addWidget(volume_, 0, Qt::AlignVCenter);

    // Each change goes to the service at once; the row shows what the service then publishes.
    slider_->onChange = [this](double v) {
        if (service_) service_->setVolume(id_, v);
    };
    connect(mute_, &QAbstractButton::clicked, this, [this] {
        if (service_) service_->toggleMute(id_);
    });
    // This is the row's own show(), which takes a session, not QWidget::show(). It fills in the
    // volume text and the mute symbol for the first time.
    show(s);
}

// Runs for each row on every refresh. The setters used here ignore values that have not changed,
// so only the parts that differ are repainted.
void AudioAppRow::show(const AudioAppSession& s) {
    // The cast holds because the constructor puts nothing but an AppIcon into icon_.
    static_cast<AppIcon*>(icon_)->set(s);
    name_->setText(s.name);
    subtitle_->setText(s.subtitle);
    muteSymbol_->setSymbol(s.isMuted ? QStringLiteral("speaker.slash.fill")
                                     : QStringLiteral("speaker.wave.2.fill"));
    // Setting the value does not call onChange, so it is not sent back to the service, even in the
    // middle of a drag.
    slider_->setValue(s.volume);
    // The leading colons pick the free function that formats a volume; inside the class the plain
    // name would find the member volumeText(), which takes no argument.
    volume_->setText(::volumeText(s.volume));
}

QString AudioAppRow::volumeText() const { return volume_->text(); }

AudioSection::AudioSection(AudioVolumeService* service, QWidget* parent)
    : QWidget(parent), service_(service) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = hrow(7, QMargins(16, 0, 16, 3));
    header->addWidget(
        new PopLabel(QStringLiteral("Audio · Per-app volume"), Fonts::system(11, QFont::DemiBold),
                     PopoverPalette::sectionLabel(), this),
        1);
    header->addWidget(new PopSymbol(QStringLiteral("speaker.wave.2.fill"), 11,
                                    PopoverPalette::sectionLabel(), QSize(14, 14), this));
    column->addLayout(header);
    empty_ = new PopLabel(QStringLiteral("No apps playing audio"), Fonts::system(11),
                          PopoverPalette::textTertiary(), this);
    // The label sits in a box with 8 px above and below. refresh() hides the box, not the label,
    // so those margins vanish as well once there are rows.
    column->addWidget(boxed(this, [&] {
        auto* l = hrow(0, QMargins(16, 8, 16, 8));
        l->addWidget(empty_, 1);
        return l;
    }()));
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    column->addLayout(body_);
    refresh();
}

// isHidden() looks at the box's own flag, so the answer is right even while the popover is closed;
// isVisible() would be false then.
bool AudioSection::showsEmptyText() const { return !empty_->parentWidget()->isHidden(); }

void AudioSection::refresh() {
    // Serves as the list when there is no service, so the code below runs unchanged and ends up
    // showing the empty text.
    static const QVector<AudioAppSession> none;
    const QVector<AudioAppSession>& sessions = service_ ? service_->sessions() : none;
    QStringList ids;
    for (const AudioAppSession& s : sessions) ids << s.id;
    // The order counts too: the same ids in another order also take this branch. Going from A, B
    // to B, C deletes the row of A, keeps that of B, creates one for C and lays them out as B, C.
    // When the ids match, the rows stay where they are and only their values change.
    if (ids != order_) {
        // A different list: the rows of applications still listed are kept, only put in the new
        // order, so a slider being dragged keeps its drag; the others go, new ones are made.
        QHash<QString, AudioAppRow*> kept;
        for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
            // Taken out of the layout even when it is kept, because addWidget() below appends and
            // so sets the new order. The row remains a child of this section meanwhile.
            body_->removeWidget(*it);
            if (ids.contains(it.key()))
                kept.insert(it.key(), *it);
            else
                delete *it;
        }
        // The entries are dropped only after the loop, which keeps its iterator valid while rows
        // are being deleted.
        rows_.clear();
        for (const AudioAppSession& s : sessions) {
            // take() gives null for an id that had no row, which is what tells a new session from
            // a kept one.
            AudioAppRow* r = kept.take(s.id);
            if (r)
                r->show(s);
            else
                r = new AudioAppRow(service_, s, this);
            // There is one row per id, so the ids within one list have to be distinct.
            rows_.insert(s.id, r);
            body_->addWidget(r);
        }
        order_ = ids;
    } else {
        // An equal id list means each session already has a row, so value() cannot come back null
        // here.
        for (const AudioAppSession& s : sessions) rows_.value(s.id)->show(s);
    }
    empty_->parentWidget()->setVisible(sessions.isEmpty());
}

SleepWakeSection::SleepWakeSection(KeepAwakeService* keepAwake, PowerScheduleService* power,
                                   QWidget* parent)
    : QWidget(parent), keepAwake_(keepAwake), power_(power) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(makePopSectionLabel(QStringLiteral("Keep Awake"), this));
    column->addLayout(makeKeepAwakeHeader());
    column->addLayout(makeDurationChips());
    column->addLayout(makeModeOptions());

    auto* sepBox = new QVBoxLayout;
    sepBox->setContentsMargins(0, 5, 0, 5);
    sepBox->addWidget(new PopSeparator(this));
    column->addLayout(sepBox);
    column->addWidget(makePopSectionLabel(QStringLiteral("Sleep & Wake"), this));
    column->addLayout(makeSleepNowRow());
    column->addLayout(makeWakeHeader());
    column->addWidget(makeWakeDetails());
    // Must come last: refresh() uses the labels, switches, chips and modes that the make functions
    // above store in members.
    refresh();
}

// The bolt, the status line and the switch.
QHBoxLayout* SleepWakeSection::makeKeepAwakeHeader() {
    auto* header = hrow(10, QMargins(16, 0, 16, 8));
    header->addWidget(new PopSymbol(QStringLiteral("bolt.fill"), 14, PopoverPalette::orange(),
                                    QSize(16, 16), this));
    status_ = new PopLabel(QString(), Fonts::system(11), PopoverPalette::textSecondary(), this);
    status_->setWraps(true);  // the refused locks it names make it long
    header->addWidget(status_, 1);
    keepAwakeSwitch_ = new PopoverSwitch(this);
    // The argument is the wanted state. The switch moves only when refresh() reads isActive(), so
    // a session that did not start leaves it off.
    keepAwakeSwitch_->onToggle = [this](bool on) {
        if (!keepAwake_) return;
        if (on)
            keepAwake_->activate();
        else
            keepAwake_->deactivate();
    };
    header->addWidget(keepAwakeSwitch_);
    return header;
}

// A chip per duration: choosing one starts the session for it.
QHBoxLayout* SleepWakeSection::makeDurationChips() {
    auto* chips = hrow(6, QMargins(16, 0, 16, 8));
    for (int i = 0; i < 4; ++i) {
        auto* chip = new DurationChip(durationTitles[i], this);
        // Copied into the handler, which runs long after the loop and its index are gone.
        const KeepAwakeDuration d = durations[i];
        connect(chip, &QAbstractButton::clicked, this, [this, d] {
            if (!keepAwake_) return;
            // The duration goes in first, because activate() takes no argument and the length has
            // to be in the service by then. The same two calls serve a session that is already
            // running.
            keepAwake_->setDuration(d);
            keepAwake_->activate();
        });
        chips->addWidget(chip, 1);
        chips_ << chip;
    }
    return chips;
}

// A row per mode: choosing one while a session runs restarts it in that mode.
QVBoxLayout* SleepWakeSection::makeModeOptions() {
    auto* modeColumn = new QVBoxLayout;
    modeColumn->setContentsMargins(12, 0, 12, 4);
    modeColumn->setSpacing(4);
    const QString symbols[] = {QStringLiteral("sun.max.fill"), QStringLiteral("moon.fill"),
                               QStringLiteral("laptopcomputer")};
    const QString titles[] = {QStringLiteral("Keep display on"), QStringLiteral("Keep display off"),
                              QStringLiteral("Lid closed")};
    for (int i = 0; i < 3; ++i) {
        auto* option = new ModeOption(symbols[i], titles[i], this);
        const KeepAwakeMode m = modes[i];
        connect(option, &QAbstractButton::clicked, this, [this, m] {
            if (!keepAwake_) return;
            keepAwake_->setMode(m);
            // With no session running, the choice is only stored, and a click on a mode does not
            // start one. A running session is activated again after its mode has changed.
            if (keepAwake_->isActive()) keepAwake_->activate();
        });
        modeColumn->addWidget(option);
        modes_ << option;
    }
    return modeColumn;
}

// "Sleep Now" (the other platform's key hint has no counterpart here).
QVBoxLayout* SleepWakeSection::makeSleepNowRow() {
    auto* sleep = new RowButton(this);
    sleep->setObjectName(QStringLiteral("sleepNow"));
    // The button paints nothing, so this box supplies the card behind the symbol and the text. It
    // fills the button through the margin-free outer layout, from which the button also takes its
    // size.
    auto* sleepFill = new FilledBox(PopoverPalette::cardFill(), 9, sleep);
    sleepFill->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* sl = hrow(10, QMargins(12, 9, 12, 9));
    sl->addWidget(new PopSymbol(QStringLiteral("moon.fill"), 14, PopoverPalette::indigo(),
                                QSize(16, 16), sleepFill));
    sl->addWidget(new PopLabel(QStringLiteral("Sleep Now"), Fonts::system(13, QFont::Medium),
                               PopoverPalette::textPrimary(), sleepFill),
                  1);
    sleepFill->setLayout(sl);
    auto* sleepOuter = hrow(0);
    sleepOuter->addWidget(sleepFill);
    sleep->setLayout(sleepOuter);
    connect(sleep, &QAbstractButton::clicked, this, [this] {
        if (!power_) return;
        // An earlier failure is cleared before the call, not after it: if the service answered
        // from inside sleepNow(), clearing afterwards would wipe out the new reason.
        showSleepNowFailure({});
        power_->sleepNow();
    });
    sleepNow_ = sleep;
    auto* sleepBox = new QVBoxLayout;
    sleepBox->setContentsMargins(12, 3, 12, 2);
    sleepBox->setSpacing(4);
    sleepBox->addWidget(sleep);
    // Why the machine did not go to sleep, until the popover closes.
    sleepNowFailure_ = new PopLabel(QString(), Fonts::system(11), PopoverPalette::orange(), this);
    sleepNowFailure_->setObjectName(QStringLiteral("sleepNowFailure"));
    sleepNowFailure_->setWraps(true);
    // Hidden from the start, as an empty label would still take up one line of height.
    sleepNowFailure_->hide();
    auto* failureRow = hrow(0, QMargins(4, 0, 4, 0));  // in line with the section's texts
    failureRow->addWidget(sleepNowFailure_, 1);
    sleepBox->addLayout(failureRow);
    if (power_) {
        // Passing this section as the context ends the connection when the section is destroyed,
        // so the lambda cannot run on a deleted object.
        connect(power_, &PowerScheduleService::sleepNowFinished, this,
                [this](int status, const QString& message) {
                    // A status of 0 counts as success and clears the line. Any other status shows
                    // the service's message, or the general sentence when the message is empty.
                    if (status == 0) return showSleepNowFailure({});
                    showSleepNowFailure(message.isEmpty()
                                            ? QStringLiteral("The computer didn't go to sleep.")
                                            : message);
                });
    }
    return sleepBox;
}

// Both sets and clears: an empty reason hides the line, so text and visibility cannot drift apart.
void SleepWakeSection::showSleepNowFailure(const QString& reason) {
    sleepNowFailure_->setText(reason);
    sleepNowFailure_->setVisible(!reason.isEmpty());
}

void SleepWakeSection::hideEvent(QHideEvent* event) {
    // The reason belongs to the attempt made while the popover was open.
    showSleepNowFailure({});
    QWidget::hideEvent(event);
}

QString SleepWakeSection::sleepNowFailure() const {
    // Checks the label's own flag rather than its visibility on screen, so a hidden parent alone
    // does not make the reason look absent.
    return sleepNowFailure_->isHidden() ? QString() : sleepNowFailure_->text();
}

// The wake schedule's title, summary and switch.
QHBoxLayout* SleepWakeSection::makeWakeHeader() {
    auto* wake = hrow(10, QMargins(16, 8, 16, 8));
    wake->addWidget(new PopSymbol(QStringLiteral("sunrise.fill"), 14, PopoverPalette::orange(),
                                  QSize(16, 16), this));
    auto* wakeTitles = new QVBoxLayout;
    wakeTitles->setSpacing(2);
    wakeTitles->addWidget(new PopLabel(QStringLiteral("Wake schedule"),
                                       Fonts::system(13, QFont::Medium),
                                       PopoverPalette::textPrimary(), this));
    wakeSummary_ =
        new PopLabel(QString(), Fonts::system(11), PopoverPalette::textSecondary(), this);
    // The summary grows by a suffix when the schedule could not be set, so it may need a second
    // line.
    wakeSummary_->setWraps(true);
    wakeTitles->addWidget(wakeSummary_);
    wake->addLayout(wakeTitles, 1);
    wakeSwitch_ = new PopoverSwitch(this);
    wakeSwitch_->onToggle = [this](bool on) {
        // Only passes on the wish. The switch, the summary and the details line follow at the next
        // refresh().
        if (power_) power_->setWakeEnabled(on);
    };
    wake->addWidget(wakeSwitch_);
    return wake;
}

// The wake schedule's details, shown while the schedule is on: its line and the time editor.
QWidget* SleepWakeSection::makeWakeDetails() {
    // A widget rather than a bare layout, so refresh() can show or hide the line and the editor
    // together.
    wakeDetails_ = new QWidget(this);
    // The left margin of 42 is the header's margin of 16, its 16 px symbol and the 10 px gap,
    // which lines this text up with the title above.
    auto* details = hrow(6, QMargins(42, 0, 16, 9));
    wakeDetail_ =
        new PopLabel(QString(), Fonts::system(11), PopoverPalette::textSecondary(), wakeDetails_);
    wakeDetail_->setWraps(true);  // the reason a schedule could not be set is a sentence
    details->addWidget(wakeDetail_, 1);
    details->addWidget(makeWakeTimeEditor(wakeDetails_));
    wakeDetails_->setLayout(details);
    return wakeDetails_;
}

// The time, the AM/PM segment and the 15-minute steps.
QWidget* SleepWakeSection::makeWakeTimeEditor(QWidget* parent) {
    auto* editor = new FilledBox(PopoverPalette::cardFill(), 8, parent);
    auto* el = hrow(8, QMargins(12, 3, 4, 3));
    wakeTime_ = new PopLabel(QString(), Fonts::system(14, QFont::DemiBold),
                             PopoverPalette::textPrimary(), editor);
    wakeTime_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for the longer times, so the editor keeps its width when the hour goes from one digit
    // to two; the right alignment holds the minutes in place.
    wakeTime_->setMinimumWidth(48);
    el->addWidget(wakeTime_);
    auto* segment = new FilledBox(PopoverPalette::track(), 7, editor);
    auto* segl = hrow(2, QMargins(2, 2, 2, 2));
    am_ = new HalfDayButton(QStringLiteral("AM"), segment);
    pm_ = new HalfDayButton(QStringLiteral("PM"), segment);
    segl->addWidget(am_);
    segl->addWidget(pm_);
    segment->setLayout(segl);
    el->addWidget(segment);
    auto halfDay = [this](bool pm) {
        if (!power_) return;
        // The shift is worked out from the service's current hour at the time of the click, not
        // from the label. When halfDayShift() returns no value, the time is left alone.
        if (const auto shift = halfDayShift(pm, power_->wakeHour())) power_->shift(*shift);
    };
    // halfDay is copied into both handlers. It captures only this section, so nothing refers to a
    // local variable once the function has returned.
    connect(am_, &QAbstractButton::clicked, this, [halfDay] { halfDay(false); });
    connect(pm_, &QAbstractButton::clicked, this, [halfDay] { halfDay(true); });
    auto* steps = new QVBoxLayout;
    steps->setSpacing(1);
    steps->setContentsMargins(0, 0, 0, 0);
    // Captures by reference, which is fine only because it is called before this function returns.
    // The click handler inside outlives it and therefore takes its own copy of minutes.
    auto step = [&](const QString& symbol, int minutes) {
        auto* b = new PopHoverButton(editor);
        // Narrower margins than the button's usual ones, so that two of them stack within the
        // editor's height.
        b->face()->setContentsMargins(4, 1, 4, 1);
        b->face()->addWidget(
            new PopSymbol(symbol, 10, PopoverPalette::textSecondary(), QSize(22, 14), b));
        connect(b, &QAbstractButton::clicked, this, [this, minutes] {
            if (power_) power_->shift(minutes);
        });
        steps->addWidget(b);
        return b;
    };
    up_ = step(QStringLiteral("chevron.up"), 15);
    down_ = step(QStringLiteral("chevron.down"), -15);
    el->addLayout(steps);
    editor->setLayout(el);
    return editor;
}

// Each half runs only if its service exists; otherwise its controls keep what they were built
// with. Calling it again without a change is cheap, since the setters drop equal values.
void SleepWakeSection::refresh() {
    if (keepAwake_) {
        // A missing text means there is no status to report, and the line turns into a hint in a
        // smaller font and a quieter colour.
        const std::optional<QString> text = keepAwake_->statusText();
        if (text) {
            status_->setText(*text);
            status_->setLabelFont(Fonts::system(12, QFont::Medium));
            // Green only while the session holds every lock its mode needs.
            const bool refused = keepAwake_->isSystemSleepUnblocked() ||
                                 keepAwake_->isDisplaySleepUnblocked() ||
                                 keepAwake_->isLidSleepUnblocked();
            status_->setColor(refused ? PopoverPalette::orange() : PopoverPalette::green());
        } else {
            status_->setText(QStringLiteral("Prevent sleep for a set duration"));
            status_->setLabelFont(Fonts::system(11));
            status_->setColor(PopoverPalette::textSecondary());
        }
        keepAwakeSwitch_->setOn(keepAwake_->isActive());
        // Each chip and mode is compared with the service's value, so selecting one clears the
        // others without any group logic. The casts hold because both lists are filled only with
        // PaintedButton subclasses.
        for (int i = 0; i < 4; ++i)
            static_cast<PaintedButton*>(chips_[i])->setSelected(keepAwake_->duration() ==
                                                                durations[i]);
        for (int i = 0; i < 3; ++i)
            static_cast<PaintedButton*>(modes_[i])->setSelected(keepAwake_->mode() == modes[i]);
    }
    if (power_) {
        // A failure counts only while the schedule is on, so switching it off also removes the
        // notice of an earlier failed attempt.
        const bool failed = power_->wakeEnabled() &&
                            power_->lastApplyResult() == PowerScheduleService::ApplyResult::failed;
        QString summary =
            QStringLiteral("Every day · ") + power_->formattedTime(QStringLiteral("h:mm a"));
        if (failed) summary += QStringLiteral(" · not set");
        wakeSummary_->setText(summary);
        wakeSwitch_->setOn(power_->wakeEnabled());
        wakeDetails_->setVisible(power_->wakeEnabled());
        // The reason is shown only if the service gave one. A failure without a reason keeps the
        // ordinary line, and the suffix in the summary is then the only sign of it.
        wakeDetail_->setText(failed && !power_->lastApplyReason().isEmpty()
                                 ? power_->lastApplyReason()
                                 : QStringLiteral("Repeats every day"));
        // The half of the day is left out here because the AM/PM segment beside it shows it.
        wakeTime_->setText(power_->formattedTime(QStringLiteral("h:mm")));
        // The hour is on the 24-hour clock: 0 to 11 selects AM, 12 and above selects PM. Midnight
        // is thus AM and noon PM, and exactly one of the two is selected.
        static_cast<PaintedButton*>(am_)->setSelected(power_->wakeHour() < 12);
        static_cast<PaintedButton*>(pm_)->setSelected(power_->wakeHour() >= 12);
    }
}

// These accessors return what the labels hold, which is the state at the last refresh() and may
// lag behind the service.
QString SleepWakeSection::statusLine() const { return status_->text(); }
QString SleepWakeSection::wakeSummary() const { return wakeSummary_->text(); }
QString SleepWakeSection::wakeTime() const { return wakeTime_->text(); }
QString SleepWakeSection::wakeDetail() const { return wakeDetail_->text(); }
// The details' own flag is read, so the answer does not depend on whether the popover is open.
bool SleepWakeSection::showsWakeDetails() const { return !wakeDetails_->isHidden(); }
