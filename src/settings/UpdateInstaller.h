#pragma once
// The blocking steps of an installation, run off the main thread: the signature test, the
// unpacking, finding the new tree, and the script that swaps it in once the program has quit.
#include <QByteArray>
#include <QString>

#include <optional>

namespace UpdateInstaller {

// True when `signature` is the Ed25519 signature of the file's bytes by `publicKeyBase64`
// (base64 of the raw 32-byte key). Any malformed input fails closed.
bool verifySignature(const QString& archive, const QByteArray& signature, const QString& publicKeyBase64);

// Unpacks a zip into `folder` (which must exist). Refuses absolute paths, "..", links that
// leave the tree and anything but files, folders and links; clears group/other write and the
// set-id bits. False when anything was refused or could not be read or written.
bool unpack(const QString& archive, const QString& folder);

// The first visible top-level entry, in sorted order, that holds bin/pellmont.
std::optional<QString> findApplication(const QString& folder);

// The fixed swap script; it takes the old pid, the installed tree and the new tree as $1..$3.
QString scriptText();
// Writes the script atomically (mode 0700); false on failure.
bool writeScript(const QString& path);
// Starts the script in its own session with its output to /dev/null; false when it can't start.
bool launchScript(const QString& script, qint64 pid, const QString& installed, const QString& newTree);

}  // namespace UpdateInstaller
