#include "settings/UpdateService.h"

UpdateService::UpdateService(QObject* parent) : QObject(parent) {}

void UpdateService::setState(const State& state) {
    if (state == state_) return;
    state_ = state;
    Q_EMIT stateChanged();
}

const AvailableUpdate* UpdateService::availableUpdate() const {
    if (const auto* a = std::get_if<Available>(&state_)) return &a->update;
    return nullptr;
}

bool UpdateService::isBusy() const {
    return std::holds_alternative<Downloading>(state_) || std::holds_alternative<Checking>(state_) ||
           std::holds_alternative<Installing>(state_);
}

void UpdateService::checkForUpdates(bool /*userInitiated*/) {
    // The feed client arrives with the updater; until then a check is only recorded as state.
    if (isBusy()) return;
    setState(Checking{});
}

void UpdateService::installUpdate() {
    if (!availableUpdate()) return;
    setState(Downloading{});
}
