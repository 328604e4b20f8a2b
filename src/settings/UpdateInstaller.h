#pragma once
// The blocking steps of an installation, run off the main thread: the signature test, the
// unpacking, finding the new tree, and the script that swaps it in once the program has quit.
#include <QByteArray>
#include <QString>

#include <optional>

namespace UpdateInstaller {

// The files of one installation attempt in the private work folder, each name with a random
// part of its own: the archive, the folder it is unpacked in, and the swap script.
struct AttemptFiles {
    QString archive, folder, script;
    static AttemptFiles make(const QString& workFolder);
    // Removes all three, ignoring what is already gone.
    void remove() const;
};
// Removes whatever earlier attempts left in `workFolder` (only names an attempt gives).
void removeLeftovers(const QString& workFolder);

// True when `signature` is the Ed25519 signature of the file's bytes by `publicKeyBase64`
// (base64 of the raw 32-byte key). Any malformed input fails closed.
bool verifySignature(const QString& archive, const QByteArray& signature,
                     const QString& publicKeyBase64);

// Unpacks a zip into `folder` (which must exist). Refuses absolute paths, "..", links at the top
// level, links that lead out of the top-level folder they sit in (through other links too) and
// anything but files, folders and links; clears group/other write and the set-id bits. False
// when anything was refused or could not be read or written.
bool unpack(const QString& archive, const QString& folder);

// The first visible top-level entry, in sorted order, that is a real folder holding a regular,
// executable bin/pellmont (no link on the way).
std::optional<QString> findApplication(const QString& folder);

// The fixed swap script; it takes the old pid, the installed tree, the new tree and the folder
// it was unpacked in as $1..$4, and removes that folder and itself when it ends.
QString scriptText();
// Writes the script atomically (mode 0700); false on failure.
bool writeScript(const QString& path);
// Starts the script in its own session with its output to /dev/null; false when it can't start.
bool launchScript(const QString& script, qint64 pid, const QString& installed,
                  const QString& newTree, const QString& unpacked);

}  // namespace UpdateInstaller
