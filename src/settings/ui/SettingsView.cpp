/*
 * Builds the settings page as a column of cards and keeps its controls in step with the services
 * behind them. A click on a feature switch goes through toggled to an AppSettings setter; the
 * setting's change signal comes back through SettingSwitch::setOn, which blocks toggled so the
 * round trip ends there. The agent card re-reads settings and server state in refresh, while the
 * update card replaces its whole body whenever the update state changes. The service pointers may
 * be null, and the page is then built without their live state.
 */
#include "settings/ui/SettingsView.h"

#include "core/AppSettings.h"
#include "platform/LoginItemService.h"
#include "server/StatsServer.h"
#include "settings/UpdateService.h"
#include "ui/ActivitySpinner.h"
#include "ui/Components.h"
#include "ui/FocusRing.h"
#include "ui/Fonts.h"
#include "ui/Motion.h"
#include "ui/GlassCard.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFont subheadline(QFont::Weight weight = QFont::Normal) { return Fonts::system(11, weight); }
// The colour is built on the first call and kept for the life of the program, so the returned
// reference stays valid.
const QColor& systemRed() {
    static const QColor red = Palette::makeSRGB(1.0, 69 / 255.0, 58 / 255.0);
    return red;
}

// An ItemSeparator with 11 px above and below.
QWidget* paddedSeparator() {
    // The box has no parent here. The layout the caller adds it to must take ownership.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 11, 0, 11);
    layout->addWidget(new ItemSeparator);
    return box;
}

// A filled circle `side` px across.
class Dot : public QWidget {
public:
    explicit Dot(int side) { setFixedSize(side, side); }
    void setColor(const QColor& c) {
        // AgentAccessContent::refresh sets the colour on every call, whatever changed, so an equal
        // colour returns early and costs no repaint.
        if (c == color_) return;
        color_ = c;
        update();
    }
    // The colour is invalid until the first setColor; AgentAccessContent makes that call through
    // refresh before its constructor ends.
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

QPushButton* updateButton(const QString& text, bool prominent, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    // SoftwareUpdateContent::button() finds the button by this name. Each state's layout creates
    // at most one, so the lookup is unambiguous; a second one in the same body would break that.
    b->setObjectName(QStringLiteral("updateButton"));
    if (prominent) {
        b->setDefault(true);
        QPalette pal = b->palette();
        // setColor without a colour group changes the active, inactive and disabled groups alike,
        // so the prominent button keeps its blue when the window loses focus.
        pal.setColor(QPalette::Button, Palette::blue());
        pal.setColor(QPalette::ButtonText, Qt::white);
        b->setPalette(pal);
    }
    return b;
}

}  // namespace

// --- SwitchToggle ---

SwitchToggle::SwitchToggle(QWidget* parent)
    : QAbstractButton(parent), motion_(new SwitchMotion(this, false)) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // Half the height makes the focus ring follow the capsule: 22 / 2 = 11.
    FocusRing::setRadius(this, sizeHint().height() / 2.0);
}

// Qt calls this virtual directly from setChecked, not through a signal, so it still runs while
// signals are blocked. SettingSwitch::setOn depends on that to move the knob without emitting
// toggled.
void SwitchToggle::checkStateSet() { motion_->setOn(isChecked()); }

// Handles clicks. Qt holds back checkStateSet while it processes a click, so without this override
// a clicked switch would change its state but never tell the motion.
void SwitchToggle::nextCheckState() {
    QAbstractButton::nextCheckState();
    // Read after the base call, because toggled has already been delivered by then and a handler
    // may have set the switch back. SettingsView::setLaunchAtLogin does so when a call is refused,
    // and the motion then receives the final state, not the clicked one.
    motion_->setOn(isChecked());
}

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset leaves room for the antialiased edge. A 38 × 22 widget gives a track of
    // 37 × 21 running from 0.5 to 37.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(motion_->trackColor(Palette::makeWhite(0.18), Palette::green()));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const qreal knob = r.height() - 4;
    // The two arguments are the knob's left edge when off and when on, each leaving a 2 px margin.
    // With a 21 px track the knob is 17 px, so it travels from 2.5 to 37.5 − 2 − 17 = 18.5.
    const qreal x = motion_->knobX(r.left() + 2, r.right() - 2 - knob);
    p.setBrush(isEnabled() ? QColor(Qt::white) : Palette::makeWhite(0.5));
    p.drawEllipse(QRectF(x, r.top() + 2, knob, knob));
}

// --- SettingSwitch ---

SettingSwitch::SettingSwitch(const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent), toggle_(new SwitchToggle(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = makeLabel(title, subheadline(QFont::Medium), Palette::textPrimary());
    QLabel* text = makeLabel(description, Fonts::caption(), Palette::textSecondary());
    text->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(text);
    // The texts take all the spare width, so long descriptions wrap while the switch keeps its
    // fixed size at the trailing edge.
    row->addLayout(texts, 1);
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    // The switch paints no text of its own, so assistive technology needs the title from here.
    toggle_->setAccessibleName(title);
}

QString SettingSwitch::title() const { return title_->text(); }

void SettingSwitch::setOn(bool on) {
    // Blocking toggled keeps a value that came from the settings or the system from being written
    // back to it. The blocker restores the previous state when it leaves scope, so later clicks
    // are reported again.
    const QSignalBlocker block(toggle_);
    toggle_->setChecked(on);
    toggle_->update();
}

// --- AgentAccessContent ---

QString AgentAccessContent::serverAddress(int port) {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/mcp");
}

// The address comes from serverAddress, so the snippet and the address row cannot differ for the
// same port. The port is a plain number and needs no JSON escaping.
QString AgentAccessContent::configSnippet(int port) {
    return QStringLiteral("{\n  \"mcpServers\": {\n    \"system-stats\": {\n      \"url\": \"") +
           serverAddress(port) + QStringLiteral("\"\n    }\n  }\n}");
}

AgentAccessContent::AgentAccessContent(AppSettings* settings, StatsServer* server, QWidget* parent)
    : QWidget(parent), settings_(settings), server_(server) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    switch_ =
        new SettingSwitch(QStringLiteral("Enable MCP Server"),
                          QStringLiteral("Runs a built-in MCP server on a loopback address so an "
                                         "AI agent (Cursor, Claude, etc.) can "
                                         "read live system stats. No extra software needed."));
    column->addWidget(switch_);

    details_ = new QWidget;
    auto* details = new QVBoxLayout(details_);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(0);
    details->addWidget(paddedSeparator());

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    auto* dot = new Dot(8);
    // The member is a plain QWidget pointer because Dot is local to this source file. refresh and
    // statusColor cast it back with static_cast, which is valid only while this member holds a
    // Dot.
    dot_ = dot;
    status_ = makeLabel(QString(), Fonts::caption(), Palette::textSecondary());
    statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
    statusRow->addWidget(status_, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    details->addLayout(statusRow);

    // Without a server the same fallback port is used here and in copyConfig, so the text shown
    // and the text copied agree.
    const int port = server_ ? server_->port() : 8765;
    address_ = new SpecRow(QStringLiteral("MCP URL"), serverAddress(port), true);
    details->addWidget(address_);
    error_ = new SpecRow(QStringLiteral("Error"), QString(), false);
    details->addWidget(error_);

    auto* configBox = new QVBoxLayout;
    configBox->setContentsMargins(0, 11, 0, 0);
    configBox->setSpacing(8);
    configBox->addWidget(makeLabel(QStringLiteral("Add to your MCP client config:"),
                                   Fonts::caption(), Palette::textSecondary()));
    auto* well = new QWidget;
    well->setObjectName(QStringLiteral("configWell"));
    well->setAttribute(Qt::WA_StyledBackground, true);
    // The rule selects by object name, so the background applies to the well alone and not to the
    // label and button inside it.
    well->setStyleSheet(
        QStringLiteral("#configWell { background: rgba(255,255,255,0.04); border-radius: 8px; }"));
    auto* wellRow = new QHBoxLayout(well);
    wellRow->setContentsMargins(12, 12, 12, 12);
    snippet_ = makeLabel(configSnippet(port), Fonts::monospaced(10), Palette::textPrimary());
    snippet_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    wellRow->addWidget(snippet_, 1, Qt::AlignTop);
    auto* copy = new QToolButton;
    copy->setAutoRaise(true);
    copy->setIcon(Symbols::icon(QStringLiteral("doc.on.doc"), Palette::textSecondary(), 14));
    copy->setToolTip(QStringLiteral("Copy config"));
    copy->setAccessibleName(QStringLiteral("Copy config"));
    copy_ = copy;
    wellRow->addWidget(copy_, 0, Qt::AlignTop);
    configBox->addWidget(well);
    details->addLayout(configBox);
    column->addWidget(details_);

    connect(copy_, &QAbstractButton::clicked, this, &AgentAccessContent::copyConfig);
    // The switch takes its first value before it is connected. Afterwards a click calls the
    // setter, and the change signal brings back the stored value, so a change made elsewhere
    // updates the switch and the details in the same way.
    if (settings_) {
        switch_->setOn(settings_->localServerEnabled());
        connect(switch_->toggle(), &QAbstractButton::toggled, settings_,
                &AppSettings::setLocalServerEnabled);
        connect(settings_, &AppSettings::localServerEnabledChanged, this, [this](bool on) {
            switch_->setOn(on);
            refresh();
        });
    }
    if (server_) {
        connect(server_, &StatsServer::isRunningChanged, this, &AgentAccessContent::refresh);
        connect(server_, &StatsServer::lastErrorChanged, this, &AgentAccessContent::refresh);
    }
    // Must stay last: refresh uses the details, dot, status and error widgets, which have to exist
    // by then.
    refresh();
}

void AgentAccessContent::refresh() {
    // Visibility follows the stored setting, not the switch. Without settings the details stay
    // hidden.
    details_->setVisible(settings_ && settings_->localServerEnabled());
    const bool running = server_ && server_->isRunning();
    // Any state other than running, including having no server, shows orange and the starting
    // text; a failure is reported separately in the error row.
    static_cast<Dot*>(dot_)->setColor(running ? Palette::green() : Palette::orange());
    status_->setText(running ? QStringLiteral("Running") : QStringLiteral("Starting\u2026"));
    const std::optional<QString> error = server_ ? server_->lastError() : std::nullopt;
    // A missing error clears the old text as well as hiding the row. Visibility depends on whether
    // an error is present, not on its text, so an empty message would still show the row.
    error_->setValue(error.value_or(QString()));
    error_->setVisible(error.has_value());
}

QString AgentAccessContent::statusText() const { return status_->text(); }
QColor AgentAccessContent::statusColor() const { return static_cast<Dot*>(dot_)->color(); }
QString AgentAccessContent::addressText() const { return address_->value(); }
QString AgentAccessContent::errorText() const {
    // isVisibleTo asks whether the row would show if this widget were shown, so the answer is
    // right even before the page is on screen. It also gives an empty result while the surrounding
    // details are hidden.
    return error_->isVisibleTo(this) ? error_->value() : QString();
}

void AgentAccessContent::copyConfig() {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    // The address is built from the port at each copy; setText leaves plain text only.
    clipboard->setText(configSnippet(server_ ? server_->port() : 8765));
}

// --- SoftwareUpdateContent ---

SoftwareUpdateContent::SoftwareUpdateContent(UpdateService* updates, QWidget* parent)
    : QWidget(parent), updates_(updates), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    if (updates_)
        connect(updates_, &UpdateService::stateChanged, this, &SoftwareUpdateContent::rebuild);
    // Runs once even without a service, so body_ is set before texts(), button() or progress()
    // dereference it.
    rebuild();
}

void SoftwareUpdateContent::rebuild() {
    // The old layout may hold the button whose click changed the state: it goes once the click is done.
    if (body_) {
        // deleteLater acts only when control returns to the event loop. Until then the old body
        // must be hidden and out of the layout, or it would appear together with the new one.
        body_->hide();
        layout_->removeWidget(body_);
        body_->deleteLater();
    }
    // The body starts without a layout, and exactly one branch below installs one. A QWidget
    // accepts only one layout, so a new branch must not add a second.
    body_ = new QWidget;
    layout_->addWidget(body_);
    // The state is copied, so the pointers taken from it by get_if stay valid until this method
    // returns. A missing service counts as Idle, which is why the other branches can use updates_
    // without a null check.
    const UpdateService::State state =
        updates_ ? updates_->state() : UpdateService::State{UpdateService::Idle{}};
    const QString version = AppSettings::currentAppVersion();

    // Shared by the three busy states. It reads body_ when called, and the spinner's object name
    // is what progress() looks for.
    auto progressRow = [this](const QString& text) {
        auto* row = new QHBoxLayout(body_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* spinner = new ActivitySpinner(16);
        spinner->setObjectName(QStringLiteral("updateProgress"));
        row->addWidget(spinner, 0, Qt::AlignVCenter);
        row->addWidget(makeLabel(text, subheadline(), Palette::textSecondary()), 0,
                       Qt::AlignVCenter);
        row->addStretch(1);
    };

    if (const auto* available = std::get_if<UpdateService::Available>(&state)) {
        auto* column = new QVBoxLayout(body_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(makeLabel(QStringLiteral("Version ") + available->update.version +
                                       QStringLiteral(" is available"),
                                   subheadline(QFont::Medium), Palette::textPrimary()));
        texts->addWidget(makeLabel(QStringLiteral("You have ") + version, Fonts::caption(),
                                   Palette::textSecondary()));
        row->addLayout(texts);
        row->addStretch(1);
        QPushButton* now = updateButton(QStringLiteral("Update Now"), true, body_);
        connect(now, &QPushButton::clicked, updates_, &UpdateService::installUpdate);
        row->addWidget(now, 0, Qt::AlignVCenter);
        column->addLayout(row);
        // Empty notes add no label, so they leave neither a gap in the column nor an empty entry
        // in texts().
        if (!available->update.releaseNotes.isEmpty()) {
            QLabel* notes = makeLabel(available->update.releaseNotes, Fonts::caption(),
                                      Palette::textSecondary());
            notes->setObjectName(QStringLiteral("releaseNotes"));
            notes->setWordWrap(true);
            column->addWidget(notes);
        }
    } else if (std::holds_alternative<UpdateService::Checking>(state)) {
        progressRow(QStringLiteral("Checking for updates\u2026"));
    } else if (std::holds_alternative<UpdateService::Downloading>(state)) {
        progressRow(QStringLiteral("Downloading update\u2026"));
    } else if (std::holds_alternative<UpdateService::Installing>(state)) {
        progressRow(QStringLiteral("Installing\u2026 the app will relaunch."));
    } else if (const auto* failed = std::get_if<UpdateService::Failed>(&state)) {
        auto* column = new QVBoxLayout(body_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        QLabel* message = makeLabel(failed->message, subheadline(), systemRed());
        message->setWordWrap(true);
        column->addWidget(message);
        QPushButton* again = updateButton(QStringLiteral("Try Again"), false, body_);
        // The lambda passes true explicitly; a direct connection would hand over the signal's own
        // checked value, which is false for this button. With updates_ as the context object, the
        // connection ends when the service is destroyed.
        connect(again, &QPushButton::clicked, updates_,
                [u = updates_] { u->checkForUpdates(true); });
        column->addWidget(again, 0, Qt::AlignLeft);
    } else if (std::holds_alternative<UpdateService::NotSetUp>(state)) {
        // Not an error: this build names no update server unless the user sets one.
        const QString file = updates_->environment().settingsFile;
        auto* column = new QVBoxLayout(body_);
        column->setContentsMargins(0, 0, 0, 0);
        QLabel* note = makeLabel(
            QStringLiteral("Updates aren't set up: no update server is named. To follow an "
                           "update feed, set updateHost and updatePublicKey in %1, then restart "
                           "Pellmont.")
                .arg(file.isEmpty() ? QStringLiteral("Pellmont's settings file") : file),
            subheadline(), Palette::textPrimary());
        note->setObjectName(QStringLiteral("updateNotSetUp"));
        note->setWordWrap(true);
        column->addWidget(note);
    } else {
        auto* row = new QHBoxLayout(body_);
        row->setContentsMargins(0, 0, 0, 0);
        // Reached by Idle, UpToDate and any state not handled above. The + binds tighter than the
        // conditional, so the version is appended only to the second text: 2.1 gives "Version
        // 2.1", while an up-to-date state shows the sentence alone.
        const bool upToDate = std::holds_alternative<UpdateService::UpToDate>(state);
        row->addWidget(makeLabel(upToDate ? QStringLiteral("You're up to date.")
                                          : QStringLiteral("Version ") + version,
                                 subheadline(), Palette::textSecondary()),
                       0, Qt::AlignVCenter);
        row->addStretch(1);
        QPushButton* check = updateButton(QStringLiteral("Check for Updates"), false, body_);
        if (updates_)
            connect(check, &QPushButton::clicked, updates_,
                    [u = updates_] { u->checkForUpdates(true); });
        row->addWidget(check, 0, Qt::AlignVCenter);
    }
}

QStringList SoftwareUpdateContent::texts() const {
    QStringList out;
    // Searches only the current body, so labels of a replaced body still awaiting deletion are
    // left out.
    for (const QLabel* label : body_->findChildren<QLabel*>()) out << label->text();
    return out;
}

// Null in the busy and not-set-up states. The button belongs to the current body, so the pointer
// must not be kept across a state change.
QAbstractButton* SoftwareUpdateContent::button() const {
    return body_->findChild<QAbstractButton*>(QStringLiteral("updateButton"));
}

bool SoftwareUpdateContent::showsProgress() const { return progress() != nullptr; }

ActivitySpinner* SoftwareUpdateContent::progress() const {
    return body_->findChild<ActivitySpinner*>(QStringLiteral("updateProgress"));
}

// --- SettingsView ---

SettingsView::SettingsView(AppSettings* settings, StatsServer* server, UpdateService* updates,
                           LoginItemService* loginItem, QWidget* parent)
    : QWidget(parent), loginItem_(loginItem) {
    setObjectName(QStringLiteral("settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->setContentsMargins(0, 0, 0, 6);
    header->addWidget(new HeaderIconTile(QStringLiteral("gearshape"), Palette::gray(), 28), 0,
                      Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QFont titleFont = Fonts::system(23, QFont::Bold);
    // Absolute spacing is measured in pixels and does not scale, so a change of title size needs a
    // new value here.
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.46);
    titles->addWidget(makeLabel(QStringLiteral("Settings"), titleFont, Palette::textPrimary()));
    titles->addWidget(makeLabel(QStringLiteral("Build ") + AppSettings::currentBuildNumber(),
                                Fonts::system(13), Palette::textSecondary()));
    header->addLayout(titles, 1);
    column->addLayout(header);

    // Cards appear in call order, and cardTitles_ records the same order. The lambda captures the
    // local column by reference, so it must not outlive the constructor. It returns the card's
    // content layout, which takes ownership of the widgets added to it.
    auto addCard = [&](const QString& title, const QString& icon, const QColor& accent) {
        auto* card = new SpecCard(title, icon, accent);
        cardTitles_ << title;
        column->addWidget(card);
        return card->contentLayout();
    };

    menuBar_ = new SettingSwitch(
        QStringLiteral("Show Stats in Menu Bar"),
        QStringLiteral(
            "Displays live CPU, memory, and disk usage with gauge icons in the menu bar."));
    addCard(QStringLiteral("Menu Bar"), QStringLiteral("menubar.rectangle"), Palette::green())
        ->addWidget(menuBar_);

    recording_ = new SettingSwitch(
        QStringLiteral("Record Network Activity"),
        QStringLiteral("Keeps tracking per-app network usage in the background and saves it to a "
                       "local database, so "
                       "history is available even when you're not on the Network page."));
    login_ = new SettingSwitch(
        QStringLiteral("Launch at Login"),
        QStringLiteral(
            "Starts Pellmont automatically so network recording isn't interrupted by reboots."));
    QVBoxLayout* network =
        addCard(QStringLiteral("Network Monitoring"),
                QStringLiteral("antenna.radiowaves.left.and.right"), Palette::blue());
    network->addWidget(recording_);
    network->addWidget(paddedSeparator());
    network->addWidget(login_);

    agent_ = new AgentAccessContent(settings, server);
    addCard(QStringLiteral("Agent Access"), QStringLiteral("sparkles"), Palette::indigo())
        ->addWidget(agent_);

    update_ = new SoftwareUpdateContent(updates);
    addCard(QStringLiteral("Software Update"), QStringLiteral("arrow.down.circle"),
            Palette::green())
        ->addWidget(update_);

    QVBoxLayout* about =
        addCard(QStringLiteral("About"), QStringLiteral("info.circle"), Palette::blue());
    about->addWidget(new SpecRow(QStringLiteral("Version"), AppSettings::currentAppVersion()));
    about->addWidget(
        new SpecRow(QStringLiteral("Build Number"), AppSettings::currentBuildNumber(), true));
    column->addStretch(1);

    // settings is not stored, only read and connected here, so without it the two switches stay
    // off and their clicks change no setting.
    if (settings) {
        menuBar_->setOn(settings->menuBarEnabled());
        recording_->setOn(settings->networkRecordingEnabled());
        connect(menuBar_->toggle(), &QAbstractButton::toggled, settings,
                &AppSettings::setMenuBarEnabled);
        connect(recording_->toggle(), &QAbstractButton::toggled, settings,
                &AppSettings::setNetworkRecordingEnabled);
        connect(settings, &AppSettings::menuBarEnabledChanged, menuBar_, &SettingSwitch::setOn);
        connect(settings, &AppSettings::networkRecordingEnabledChanged, recording_,
                &SettingSwitch::setOn);
    }
    // The status is read when the page is made; only later changes register or unregister.
    login_->setOn(loginItem_ && loginItem_->isEnabled());
    // Without a login item service the switch shows off and cannot be clicked.
    login_->toggle()->setEnabled(loginItem_ != nullptr);
    connect(login_->toggle(), &QAbstractButton::toggled, this, &SettingsView::setLaunchAtLogin);
}

// Runs only when the user toggles the switch, because setOn emits nothing. If registration is
// refused, the click has already turned the switch on; setOn then restores the reported state
// without calling this method again.
void SettingsView::setLaunchAtLogin(bool on) {
    if (!loginItem_) return;
    const bool done = on ? loginItem_->registerItem() : loginItem_->unregisterItem();
    // A refused call is silent: the switch returns to what the system reports.
    if (!done) login_->setOn(loginItem_->isEnabled());
}

QStringList SettingsView::cardTitles() const { return cardTitles_; }
