#pragma once
// Runs the pellmont-nettop helper, installed beside the executable, with the nettop arguments.
#include "platform/FlowCounterTool.h"

#include <QString>
#include <QStringList>

class HelperFlowCounterTool : public FlowCounterTool {
public:
    explicit HelperFlowCounterTool(QString program);
    // The helper in the running executable's own folder.
    static QString besideExecutable();
    static const QStringList& arguments();

    std::optional<QByteArray> runOnce() override;

private:
    QString program_;
};
