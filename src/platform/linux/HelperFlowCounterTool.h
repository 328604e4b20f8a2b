#pragma once
// Runs the pellmont-nettop helper, installed beside the executable, with the nettop arguments.
#include "platform/FlowCounterTool.h"

#include <QString>
#include <QStringList>

class HelperFlowCounterTool : public FlowCounterTool {
public:
    // With a cache path, the helper keeps its process-to-socket mapping there between runs.
    explicit HelperFlowCounterTool(QString program, QString cachePath = {});
    // The helper in the running executable's own folder.
    static QString besideExecutable();
    static const QStringList& arguments();

    std::optional<QByteArray> runOnce() override;

private:
    QString program_;
    QStringList environment_;
};
