/*
 * Supplies fixed English wording and looks up the root mount's file system type in the mount table
 * below a configurable root.
 */
#include "platform/linux/LinuxPlatformTexts.h"

#include "platform/linux/ProcFile.h"

#include <QFile>

LinuxPlatformTexts::LinuxPlatformTexts(QString root) : root_(std::move(root)) {
    // The later path is built by plain appending, so "/fixture" must become "/fixture/".
    if (!root_.endsWith(QLatin1Char('/'))) root_ += QLatin1Char('/');
}

QString LinuxPlatformTexts::thisComputer() const { return QStringLiteral("This computer"); }

QString LinuxPlatformTexts::batteryHealthNote() const {
    return QStringLiteral(
        "Live estimate from current battery data. The desktop's power settings update their own "
        "figure periodically, so it may differ by a few percent.");
}

QString LinuxPlatformTexts::rootFileSystemType() const {
    const auto mounts = procfs::readFile(
        QFile::encodeName(root_ + QStringLiteral("proc/self/mounts")).toStdString());
    if (!mounts) return {};
    // Later mounts cover earlier ones on the same point, so the last "/" entry is the one seen.
    QString type;
    const QList<QByteArray> lines = QByteArray::fromStdString(*mounts).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // Fields are device, mount point and type: "/dev/sda1 / ext4 rw 0 0" gives "ext4". The
        // empty piece after the last newline has one field and is skipped.
        if (fields.size() >= 3 && fields[1] == "/") type = QString::fromUtf8(fields[2]);
    }
    return type;
}
