#pragma once
// A login item as an XDG autostart entry: <autostart folder>/<desktop id>.desktop.
#include "platform/LoginItemService.h"

#include <QString>

#include <optional>

class XdgAutostartLoginItem : public LoginItemService {
public:
    // `program` is the installed executable the entry starts; without one nothing registers.
    XdgAutostartLoginItem(QString autostartFolder, QString desktopId,
                          std::optional<QString> program);

    QString entryPath() const;
    bool isEnabled() const override;
    bool registerItem() override;
    bool unregisterItem() override;

    // The Exec value for `program` by the Desktop Entry rules, or nothing for a path that common
    // launchers would not read back unchanged (", $, \, %, a backquote, a control character).
    static std::optional<QString> execValue(const QString& program);

private:
    QString folder_;
    QString desktopId_;
    std::optional<QString> program_;
};
