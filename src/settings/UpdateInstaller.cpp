/*
 * Takes an update from a signed archive to a swapped install tree. The steps are separate
 * functions linked only by the paths passed between them: name the files of one attempt, check the
 * archive's signature, unpack it, find the program's tree in the result, then write and launch a
 * script that makes the swap after the program has exited. Unpacking doesn't look at the
 * signature, so the check has to come first. A failed step returns false or nothing and may leave
 * files behind, which the two removal functions clear.
 */
#include "settings/UpdateInstaller.h"

#include "settings/InstallTree.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace UpdateInstaller {

namespace {
// removeLeftovers finds old files by these prefixes, so files named with an earlier prefix would
// no longer be swept up after a change.
const QString archivePrefix = QStringLiteral("PellmontUpdate-");
const QString scriptPrefix = QStringLiteral("pellmont-update-");
QString randomPart() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void removePath(const QString& path) {
    const QFileInfo info(path);
    // isDir follows links, so the second test is what keeps a link to a folder from having its
    // target emptied; only the link goes.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}
}  // namespace

// Only makes up names; nothing is created on disk.
AttemptFiles AttemptFiles::make(const QString& workFolder) {
    const QDir work(workFolder);
    return {work.filePath(archivePrefix + randomPart() + QStringLiteral(".zip")),
            work.filePath(archivePrefix + randomPart()),
            work.filePath(scriptPrefix + randomPart() + QStringLiteral(".sh"))};
}

// An empty name is skipped, so a partly filled set can be removed too. Once the script is running
// it still needs the unpacked folder, and removes that folder and itself at its end.
void AttemptFiles::remove() const {
    for (const QString& path : {archive, folder, script})
        if (!path.isEmpty()) removePath(path);
}

void removeLeftovers(const QString& workFolder) {
    // The script's side files (QSaveFile) start with the script's name too.
    const QDir work(workFolder);
    // The patterns match every attempt's files, one under way included, so this must run when no
    // attempt is in progress. The Hidden and System filters bring in entries a plain listing would
    // leave out, such as links whose target is gone.
    for (const QString& name :
         work.entryList({archivePrefix + u'*', scriptPrefix + u'*'},
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        removePath(work.filePath(name));
}

bool verifySignature(const QString& archive, const QByteArray& signature,
                     const QString& publicKeyBase64) {
    // Strict decoding refuses a key with stray characters, where the default would skip them and
    // decode the rest.
    const auto decoded = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // An Ed25519 public key is 32 raw bytes and a signature 64. The key call below reads 32 bytes
    // through a bare pointer, so the size must be settled first.
    if (!decoded || decoded.decoded.size() != 32 || signature.size() != 64) return false;
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // An empty file can't be mapped, so it gets a non-null pointer with length zero and still goes
    // through the check.
    const qint64 size = file.size();
    // Ed25519 signs the whole message at once; a mapping keeps a large archive out of the heap.
    const uchar* data = size > 0 ? file.map(0, size) : reinterpret_cast<const uchar*>("");
    if (!data) return false;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char*>(decoded.decoded.constData()), 32),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects null here.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match; 0 and negative results are both refusals. The mapping lasts until
    // `file` is destroyed on return.
    return EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), data, size_t(size)) == 1;
}

namespace {

// The path's components with "." and empty ones dropped; nothing when it is absolute or
// climbs out of its starting folder.
std::optional<QStringList> insideComponents(const QStringList& base, const QString& path) {
    if (path.isEmpty() || path.startsWith(u'/')) return std::nullopt;
    QStringList parts = base;
    // From an empty base, "a/./b//c" gives a, b, c and "a/../b" gives b. In "a/../../b" the second
    // ".." finds nothing left to remove, so there is no result.
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part == u".") continue;
        if (part == u"..") {
            if (parts.isEmpty()) return std::nullopt;
            parts.removeLast();
            continue;
        }
        parts << part;
    }
    return parts;
}

// Compares whole components: "a..b" passes, "a/../b" doesn't.
bool hasDotDot(const QString& path) { return path.split(u'/').contains(QStringLiteral("..")); }

// Where `path` (components below the unpack folder) leads through the links in `links` (each
// link's path and its target text). A link's target is read from the folder the link sits in,
// and each step must stay inside the top-level entry it started in, or the tree would point
// elsewhere once it is copied to another name. Nothing when a step leaves it, a target is
// absolute, or the links go round.
std::optional<QStringList> resolveInside(const QHash<QString, QString>& links,
                                         QStringList pending) {
    if (pending.isEmpty()) return std::nullopt;
    // The first component is the top-level entry. It is never looked up as a link, and ".." may
    // not remove it.
    QStringList resolved{pending.takeFirst()};
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part.isEmpty() || part == u".") continue;
        if (part == u"..") {
            if (resolved.size() <= 1) return std::nullopt;
            resolved.removeLast();
            continue;
        }
        resolved << part;
        // A component with no entry in `links` is taken as it stands, whether or not it exists on
        // disk.
        const auto link = links.constFind(resolved.join(u'/'));
        if (link == links.constEnd()) continue;
        // Two links that point at each other would never end; following a 41st link gives up.
        if (++hops > 40 || link->isEmpty() || link->startsWith(u'/')) return std::nullopt;
        // The target's parts replace the link's own name and go ahead of what is left. With
        // "app/lib" linking to "lib64/v1", the path app, lib, f becomes app, lib64, v1, f.
        resolved.removeLast();
        pending = link->split(u'/') + pending;
    }
    return resolved;
}

// Every link on disk below `root`, by its path relative to it; nothing when one can't be read.
std::optional<QHash<QString, QString>> linksOnDisk(const QString& root) {
    QHash<QString, QString> links;
    // Without the FollowSymlinks flag the iterator reports links but doesn't enter them, so the
    // walk stays below `root`.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink()) continue;
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
        // readlink cuts a long target short without saying so, so a completely filled buffer
        // counts as a failure. It adds no terminating zero either, hence the explicit length
        // below.
        if (n < 0 || size_t(n) >= sizeof target) return std::nullopt;
        // The keys have the same form as the joined components in resolveInside, which looks links
        // up by them.
        links.insert(base.relativeFilePath(path), QFile::decodeName(QByteArray(target, int(n))));
    }
    return links;
}

// The reader and the disk writer share one C type but need different free calls, so each has its
// own deleter, which also covers the early returns.
struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct DiskFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

}  // namespace

// `folder` must exist already. A false result can leave part of the archive unpacked there, for
// the caller to remove.
bool unpack(const QString& archivePath, const QString& folder) {
    std::unique_ptr<archive, ArchiveFree> in(archive_read_new());
    std::unique_ptr<archive, DiskFree> out(archive_write_disk_new());
    if (!in || !out) return false;
    archive_read_support_format_zip(in.get());
    // Entry names are rewritten to absolute paths below, so libarchive's option that refuses
    // absolute paths can't be added here: every entry would fail. PERM applies the modes set below
    // exactly, without the umask.
    archive_write_disk_set_options(
        out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                       ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 1 << 16) !=
        ARCHIVE_OK)
        return false;
    // Entries are written at absolute paths under the folder, so its own path holds no link.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) return false;
    const QByteArray root = QFile::encodeName(canonical);

    // The links written so far, by path: each new one is resolved through them.
    QHash<QString, QString> links;
    for (;;) {
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(in.get(), &entry);
        if (next == ARCHIVE_EOF) break;
        // Warnings stop the unpacking as well as errors.
        if (next != ARCHIVE_OK) return false;

        const char* rawPath = archive_entry_pathname(entry);
        const QString path = rawPath ? QFile::decodeName(rawPath) : QString();
        if (hasDotDot(path)) return false;
        const auto components = insideComponents({}, path);
        // An entry named "./" leaves no components, as it means the unpack folder itself, and is
        // refused. A missing name became an empty path and fails here too.
        if (!components || components->isEmpty()) return false;

        const mode_t type = archive_entry_filetype(entry);
        if (const char* link = archive_entry_hardlink(entry)) {
            const QString target = QFile::decodeName(link);
            if (hasDotDot(target) || !insideComponents({}, target)) return false;
            // The target is made absolute like the entry names; left relative, it would be looked
            // up from the process's working folder.
            archive_entry_set_hardlink(entry, (root + '/' + link).constData());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            // A top-level link would stand for the application folder itself.
            if (!target || components->size() < 2) return false;
            const QString text = QFile::decodeName(target);
            // A link's target is read from the link's folder, so its own name is dropped. For
            // "app/lib/a" with target "../b" the path is app, lib, .., b, which resolves to app/b;
            // "../../b" would leave app and is refused.
            QStringList from = *components;
            from.removeLast();
            if (text.isEmpty() || text.startsWith(u'/') ||
                !resolveInside(links, from + text.split(u'/')))
                return false;
            links.insert(components->join(u'/'), text);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            // Devices, pipes and sockets have no place in an install tree.
            return false;
        }

        // No set-id bits and no write for others; the owner can always enter and read.
        mode_t perm = archive_entry_perm(entry) & 0755;
        // 04777 becomes 0755, a file with 0444 becomes 0644, and a folder with no bits gets 0700,
        // without which nothing could be written inside it.
        perm |= type == AE_IFDIR ? 0700 : 0600;
        archive_entry_set_perm(entry, perm);
        // The name is rebuilt from the checked components, so what was checked is what gets
        // written. It must be set before the header is written.
        archive_entry_set_pathname(
            entry, (root + '/' + QFile::encodeName(components->join(u'/'))).constData());

        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return false;
        // A streamed zip may not know an entry's size up front: every file is copied to its end.
        if (type == AE_IFREG && !archive_entry_hardlink(entry)) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int r;
            while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK)
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                    return false;
            // The loop ends on anything but OK, and only EOF means the entry was read to its end.
            if (r != ARCHIVE_EOF) return false;
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return false;
    }
    // Closing applies folder permissions and times that were held back until the contents were
    // written. Leaving it to the deleter would lose its result.
    if (archive_write_close(out.get()) != ARCHIVE_OK) return false;
    // A link written early may lead out through one written after it: every link on disk
    // is resolved again against the whole tree.
    const auto written = linksOnDisk(canonical);
    if (!written) return false;
    // Say "app/d/x" points to "e/../../y" and is written first: it resolves to app/y. If "app/d/e"
    // then arrives as a link to "..", e leads to app, and the next ".." would leave it, so x now
    // fails.
    for (auto it = written->constBegin(); it != written->constEnd(); ++it) {
        QStringList from = it.key().split(u'/');
        from.removeLast();
        if (from.isEmpty() || !resolveInside(*written, from + it.value().split(u'/'))) return false;
    }
    return true;
}

std::optional<QString> findApplication(const QString& folder) {
    const QDir dir(folder);
    // Hidden entries are skipped: QDir lists them only when asked to.
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString tree = dir.absoluteFilePath(name);
        if (InstallTree::holdsProgram(tree)) return tree;
    }
    return std::nullopt;
}

// holds_program and own_tree repeat in shell what InstallTree::holdsProgram and
// InstallTree::contentsProblem check, because the tree can change between the two. A change to
// either rule, or to the manifest's format, has to be made in both places.
QString scriptText() {
    // For "/home/u/app" the new tree is first copied to "/home/u/app.new", so the slow part
    // happens while the old tree is still in place. Two renames within the parent folder then make
    // the swap, by way of "/home/u/app.old". Anything already at those two names is deleted. mv
    // needs -T, or it would move a tree into an existing folder of that name. The raw string
    // passes "$" and backslashes through unchanged.
    return QStringLiteral(R"SH(#!/bin/bash
# Swaps in a new Pellmont tree once the old process has gone, then starts the program.
# Arguments: the old process id, the installed tree, the new tree, and the folder the new tree
# was unpacked in. An installed tree that holds anything its manifest doesn't list is never
# moved. Any failure puts the installed tree back and starts it again. The unpacked folder and
# this script are removed at the end, whatever happened.
pid="$1"
installed="$2"
new="$3"
unpacked="$4"
staged="$installed.new"
backup="$installed.old"

# A real folder holding a regular, executable bin/pellmont, with no link on the way.
holds_program() {
    [ -d "$1" ] && [ ! -L "$1" ] && [ -d "$1/bin" ] && [ ! -L "$1/bin" ] &&
        [ -f "$1/bin/pellmont" ] && [ ! -L "$1/bin/pellmont" ] && [ -x "$1/bin/pellmont" ]
}

# True when the tree holds nothing but what its manifest lists (folders end in "/"), so it is
# no prefix shared with other programs. find never follows a link, and the read stops at the
# first entry the manifest doesn't list.
own_tree() {
    local manifest="$1/share/pellmont/manifest" entry
    local -A listed=()
    [ -f "$manifest" ] && [ ! -L "$manifest" ] || return 1
    while IFS= read -r entry || [ -n "$entry" ]; do
        if [ -n "$entry" ]; then
            listed["$entry"]=1
        fi
    done <"$manifest"
    while IFS= read -r -d '' entry; do
        if [ "${entry:0:1}" = d ]; then
            entry="${entry:2}/"
        else
            entry="${entry:2}"
        fi
        [ -n "${listed["$entry"]+x}" ] || return 1
    done < <(/usr/bin/find "$1" -mindepth 1 -printf '%y %P\0')
    # find fails on a folder it can't read, which would hide what that folder holds.
    wait "$!"
}

finish() {
    if [ -n "$unpacked" ]; then
        /bin/rm -rf -- "$unpacked"
    fi
    /bin/rm -f -- "$0"
    /usr/bin/setsid -f "$installed/bin/pellmont" </dev/null >/dev/null 2>&1
    exit "$1"
}

while /bin/kill -0 "$pid" 2>/dev/null; do
    sleep 0.2
done

# The tree may have taken in other files since the program checked it.
if ! holds_program "$new" || ! own_tree "$installed" || ! /bin/rm -rf -- "$staged" "$backup"; then
    finish 1
fi
if ! /bin/cp -R -- "$new" "$staged" || ! holds_program "$staged"; then
    /bin/rm -rf -- "$staged"
    finish 1
fi
if ! own_tree "$installed" || ! /bin/mv -T -- "$installed" "$backup"; then
    /bin/rm -rf -- "$staged"
    finish 1
fi
# The old tree goes only once the new one's program is in place.
if ! /bin/mv -T -- "$staged" "$installed" || ! holds_program "$installed"; then
    /bin/rm -rf -- "$installed"
    /bin/mv -T -- "$backup" "$installed"
    /bin/rm -rf -- "$staged"
    finish 1
fi
/bin/rm -rf -- "$backup"
finish 0
)SH");
}

bool writeScript(const QString& path) {
    // QSaveFile writes to a side file and renames it on commit, so `path` never holds half a
    // script. A short write skips the commit and leaves `path` as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray text = scriptText().toUtf8();
    return file.write(text) == text.size() && file.commit();
}

// The order must match the script's $1 to $4; `script` itself becomes $0, which it deletes at the
// end. True means only that the process started: the script then waits for `pid` to go, so nothing
// is swapped until that process exits.
bool launchScript(const QString& script, qint64 pid, const QString& installed,
                  const QString& newTree, const QString& unpacked) {
    QProcess process;
    // setsid gives the script a session of its own, so it isn't tied to the program's terminal and
    // can outlive the program it replaces.
    process.setProgram(QStringLiteral("/usr/bin/setsid"));
    process.setArguments(
        {QStringLiteral("/bin/bash"), script, QString::number(pid), installed, newTree, unpacked});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

}  // namespace UpdateInstaller
