#pragma once
// The settings page's column: the header tile and five cards (menu bar, network monitoring with
// the login item, agent access, software update, about). The feature switches only write
// AppSettings; the login item is the one thing the page registers itself.
#include <QAbstractButton>
#include <QString>
#include <QWidget>

class ActivitySpinner;
class AppSettings;
class LoginItemService;
class QLabel;
class SpecRow;
class QVBoxLayout;
class StatsServer;
class SwitchMotion;
class UpdateService;

// A capsule on/off switch, 38 × 22 px.
class SwitchToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchToggle(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    SwitchMotion* motion_;
};

// A switch with its label: the title (subheadline, medium) over the description (caption,
// secondary), the switch on the trailing side.
class SettingSwitch : public QWidget {
    Q_OBJECT
public:
    SettingSwitch(const QString& title, const QString& description, QWidget* parent = nullptr);
    SwitchToggle* toggle() const { return toggle_; }
    QString title() const;
    // Shows `on` without running the change handlers.
    void setOn(bool on);

private:
    SwitchToggle* toggle_;
    QLabel* title_;
};

// The "Agent Access" card's content: the server switch and, while it is on, the status, address,
// last error and the client configuration with its copy button.
class AgentAccessContent : public QWidget {
    Q_OBJECT
public:
    AgentAccessContent(AppSettings* settings, StatsServer* server, QWidget* parent = nullptr);

    // "http://127.0.0.1:<port>/mcp"
    static QString serverAddress(int port);
    // The seven-line client configuration, without a final line feed.
    static QString configSnippet(int port);

    SettingSwitch* serverSwitch() const { return switch_; }
    QWidget* details() const { return details_; }
    QString statusText() const;
    QColor statusColor() const;
    QString addressText() const;
    // Empty while the error row is hidden.
    QString errorText() const;
    QAbstractButton* copyButton() const { return copy_; }
    void copyConfig();

private:
    void refresh();

    AppSettings* settings_;
    StatsServer* server_;
    SettingSwitch* switch_;
    QWidget* details_;
    QWidget* dot_;
    QLabel* status_;
    SpecRow* address_;
    SpecRow* error_;
    QLabel* snippet_;
    QAbstractButton* copy_;
};

// The "Software Update" card's content: one layout per update state.
class SoftwareUpdateContent : public QWidget {
    Q_OBJECT
public:
    explicit SoftwareUpdateContent(UpdateService* updates, QWidget* parent = nullptr);

    // What the current layout shows, in reading order, and its one button ("" when none).
    QStringList texts() const;
    QAbstractButton* button() const;
    bool showsProgress() const;
    // The activity indicator of the checking, downloading and installing rows.
    ActivitySpinner* progress() const;

private:
    void rebuild();

    UpdateService* updates_;
    QWidget* body_ = nullptr;
    QVBoxLayout* layout_;
};

class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppSettings* settings, StatsServer* server, UpdateService* updates,
                 LoginItemService* loginItem, QWidget* parent = nullptr);

    SettingSwitch* menuBarSwitch() const { return menuBar_; }
    SettingSwitch* recordingSwitch() const { return recording_; }
    SettingSwitch* loginSwitch() const { return login_; }
    SoftwareUpdateContent* softwareUpdate() const { return update_; }
    // The card titles, in order.
    QStringList cardTitles() const;

private:
    void setLaunchAtLogin(bool on);

    LoginItemService* loginItem_;
    SettingSwitch* menuBar_;
    SettingSwitch* recording_;
    SettingSwitch* login_;
    AgentAccessContent* agent_;
    SoftwareUpdateContent* update_;
    QStringList cardTitles_;
};
