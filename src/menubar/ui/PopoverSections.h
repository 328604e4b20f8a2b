/*
 * Declares two popover widgets that show service state and pass the user's input back to the
 * services. AudioSection finds its AudioAppRow widgets by session id, and each row takes a whole
 * session at a time through show(). SleepWakeSection declares its layout in parts, one make
 * function per card or line, and holds pointers to the controls whose look depends on service
 * state. The accessors hand out those live controls and the displayed texts, so a caller can
 * operate or read the popover without searching the widget tree.
 */
#pragma once
// The popover's audio section (one row per application playing sound) and its sleep and wake
// section (keep-awake card, "Sleep Now" and the daily wake). They keep no copy of service
// state: refresh() reads the services, every control calls them.
#include <QHash>
#include <QWidget>

// Pointers and references need only these forward declarations; code that calls into a control
// returned by an accessor must include that control's own header.
class AudioVolumeService;
class KeepAwakeService;
class PowerScheduleService;
class PopLabel;
class PopSymbol;
class PopoverSwitch;
class PopVolumeSlider;
class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;
struct AudioAppSession;

class AudioAppRow : public QWidget {
    Q_OBJECT
public:
    AudioAppRow(AudioVolumeService* service, const AudioAppSession& session,
                QWidget* parent = nullptr);
    // This overload hides QWidget::show(), so row->show() without an argument does not compile;
    // use setVisible(true) to make a row visible.
    void show(const AudioAppSession& session);
    PopVolumeSlider* slider() const { return slider_; }
    QAbstractButton* muteButton() const { return mute_; }
    QString volumeText() const;

private:
    AudioVolumeService* service_;
    QString id_;
    QWidget* icon_;
    PopLabel* name_;
    PopLabel* subtitle_;
    QAbstractButton* mute_;
    PopSymbol* muteSymbol_;
    PopVolumeSlider* slider_;
    PopLabel* volume_;
};

class AudioSection : public QWidget {
    Q_OBJECT
public:
    AudioSection(AudioVolumeService* service, QWidget* parent = nullptr);
    void refresh();
    // The row of one session id, or none.
    AudioAppRow* row(const QString& id) const { return rows_.value(id); }
    bool showsEmptyText() const;

private:
    AudioVolumeService* service_;
    QVBoxLayout* body_;
    PopLabel* empty_;
    // QHash iterates in no defined order, so the sequence of ids has to live outside rows_.
    QStringList order_;
    QHash<QString, AudioAppRow*> rows_;
};

class SleepWakeSection : public QWidget {
    Q_OBJECT
public:
    SleepWakeSection(KeepAwakeService* keepAwake, PowerScheduleService* power,
                     QWidget* parent = nullptr);
    void refresh();

    PopoverSwitch* keepAwakeSwitch() const { return keepAwakeSwitch_; }
    PopoverSwitch* wakeSwitch() const { return wakeSwitch_; }
    // QList::value() gives null for an index out of range, so callers can probe past the last
    // chip.
    QAbstractButton* chip(int index) const { return chips_.value(index); }
    QAbstractButton* modeRow(int index) const { return modes_.value(index); }
    QAbstractButton* sleepNowButton() const { return sleepNow_; }
    QAbstractButton* halfDayButton(bool pm) const { return pm ? pm_ : am_; }
    QAbstractButton* stepButton(bool up) const { return up ? up_ : down_; }
    QString statusLine() const;
    PopLabel* statusLabel() const { return status_; }
    PopLabel* wakeDetailLabel() const { return wakeDetail_; }
    // Why the last "Sleep Now" failed; empty when it did not, or once the popover has closed.
    QString sleepNowFailure() const;
    QString wakeSummary() const;
    QString wakeTime() const;
    QString wakeDetail() const;
    bool showsWakeDetails() const;

protected:
    // Qt also delivers this event when an ancestor is hidden, so closing the popover reaches the
    // section without a separate signal.
    void hideEvent(QHideEvent* event) override;

private:
    void showSleepNowFailure(const QString& reason);
    QHBoxLayout* makeKeepAwakeHeader();
    QHBoxLayout* makeDurationChips();
    QVBoxLayout* makeModeOptions();
    QVBoxLayout* makeSleepNowRow();
    QHBoxLayout* makeWakeHeader();
    QWidget* makeWakeDetails();
    QWidget* makeWakeTimeEditor(QWidget* parent);

    KeepAwakeService* keepAwake_;
    PowerScheduleService* power_;
    PopLabel* status_;
    // Null until assigned; the other raw pointers in this class have no initializer and must not
    // be read before they are set.
    PopLabel* sleepNowFailure_ = nullptr;
    PopoverSwitch* keepAwakeSwitch_;
    QList<QAbstractButton*> chips_;
    QList<QAbstractButton*> modes_;
    QAbstractButton* sleepNow_;
    PopLabel* wakeSummary_;
    PopoverSwitch* wakeSwitch_;
    QWidget* wakeDetails_;
    PopLabel* wakeDetail_;
    PopLabel* wakeTime_;
    QAbstractButton* am_;
    QAbstractButton* pm_;
    QAbstractButton* up_;
    QAbstractButton* down_;
};
