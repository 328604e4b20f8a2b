/*
 * Prepares the inputs of an update test on disk, from install trees with their manifests to signed
 * zips, and serves them from a child process. Archives and signatures are written to plain paths,
 * so a test can put them straight into HttpsServer::root(). start() has to succeed before host(),
 * url() or tls() are of use, since it makes the certificates and learns the port. Helpers that
 * write files or run programs report failure by returning false, so a caller has to check the
 * result.
 */
#pragma once
// A local HTTPS update server for tests: a CA and a server certificate made with the openssl
// tool in a temporary folder, python's http.server on 127.0.0.1 serving that folder (a path never
// answers while a file of its name plus ".stall" exists, and redirects to the address that a file of its
// name plus ".redirect" holds, or sends the number of zero bytes that one plus ".stream" holds with
// no length given; start(false) speaks plain HTTP instead), a throwaway Ed25519 signing key, and
// zips written with libarchive.
#include "../support/TestSupport.h"
#include "settings/InstallTree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <vector>

// Kept outside UpdateFixture because GoogleTest looks for PrintTo in the namespace of the printed
// type, and QString's is the global one.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace UpdateFixture {

// Blocks for up to 60 seconds. A program that cannot be started, runs too long or exits with a
// code other than 0 counts as failed, and one still running is killed when p is destroyed.
inline bool run(const QString& program, const QStringList& arguments, const QString& dir = {}) {
    QProcess p;
    p.setWorkingDirectory(dir);
    // Joins error output to normal output, so the warning below includes what the tool complained
    // about.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

// Creates missing parent folders and replaces existing content. A write that stores fewer bytes
// than given counts as a failure.
inline bool writeFile(const QString& path, const QByteArray& bytes,
                      QFileDevice::Permissions perms = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    // Applied after writing, so a file can be made read-only without blocking its own write. An
    // empty value keeps the permissions the system chose.
    if (perms) f.setPermissions(perms);
    return true;
}

// A file that cannot be opened gives the same empty result as an empty file.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry below `dir` (links not followed) with a hash of its bytes, so a test can show that a failure touched nothing.
inline QStringList snapshot(const QString& dir) {
    QStringList files;
    // Hidden adds dot files, and System adds broken links and special files on Unix, which would
    // otherwise be left out.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Anything that is not a file gets the hash of the same fixed text, so folders are
        // compared by path alone.
        const QByteArray bytes = QFileInfo(path).isFile() ? readFile(path) : QByteArray("<dir>");
        files << path + u' ' +
                     QString::fromLatin1(
                         QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    }
    files.sort();
    return files;
}

// Writes the tree's manifest as `cmake --install` would: every entry below `root` as it stands
// (links not followed), folders ending in "/", the manifest itself included.
inline bool writeManifest(const QString& root) {
    const QString manifest = InstallTree::manifestFile(root);
    // Done before the walk, so the folder that holds the manifest is listed as well.
    if (!QDir().mkpath(QFileInfo(manifest).absolutePath())) return false;
    // The manifest is listed by hand because the walk finds it only if an earlier one exists. In
    // that case it is named twice, and removeDuplicates() drops the second mention.
    QStringList entries{QDir(root).relativeFilePath(manifest)};
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo& info = it.fileInfo();
        // isDir() follows links, so the second test is needed: a folder "lib" becomes "lib/",
        // while a link to that folder keeps its name without a slash.
        entries << QDir(root).relativeFilePath(path) +
                       (info.isDir() && !info.isSymLink() ? QStringLiteral("/") : QString());
    }
    entries.removeDuplicates();
    return writeFile(manifest, QFile::encodeName(entries.join(u'\n') + u'\n'));
}

// One zip entry: a file (with mode), a folder, or a symbolic link to `data`.
struct ZipEntry {
    enum Kind { file, folder, link } kind;
    QByteArray name;
    QByteArray data;
    // Used for files only: writeZip() gives folders 0755 and links 0777.
    int mode = 0644;
};

// Stops at the first entry that fails, but still closes and frees the archive. The result is true
// only if opening, every entry and closing succeeded.
inline bool writeZip(const QString& path, const std::vector<ZipEntry>& entries) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const ZipEntry& e : entries) {
        if (!ok) break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        archive_entry_set_mtime(entry, 1700000000, 0);
        if (e.kind == ZipEntry::folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (e.kind == ZipEntry::link) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.data.constData());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, e.mode);
            // The size belongs to the header, so it is set before any data is written. A link
            // needs no data step, because its target is part of the entry.
            archive_entry_set_size(entry, e.data.size());
        }
        ok = archive_write_header(a, entry) == ARCHIVE_OK;
        if (ok && e.kind == ZipEntry::file && !e.data.isEmpty())
            ok = archive_write_data(a, e.data.constData(), size_t(e.data.size())) == e.data.size();
        archive_entry_free(entry);
    }
    // Closing stands first so that && cannot skip it after an earlier failure. It also writes the
    // zip's central directory, without which the archive is incomplete.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// A throwaway Ed25519 key: signs files into <file>.sig; publicKey is base64 of the raw key.
struct SigningKey {
    QString keyFile;
    QString publicKey;

    // The folder has to exist already, as openssl writes both files into it.
    bool make(const QString& dir, const QString& name) {
        keyFile = dir + QLatin1Char('/') + name + QStringLiteral(".pem");
        const QString der = dir + QLatin1Char('/') + name + QStringLiteral(".pub.der");
        if (!run(QStringLiteral("openssl"), {"genpkey", "-algorithm", "ed25519", "-out", keyFile}))
            return false;
        if (!run(QStringLiteral("openssl"),
                 {"pkey", "-in", keyFile, "-pubout", "-outform", "DER", "-out", der}))
            return false;
        // The DER form of an Ed25519 public key is 44 bytes: a 12-byte header, then the 32 bytes
        // of the key itself, which right(32) cuts out.
        publicKey = QString::fromLatin1(readFile(der).right(32).toBase64());
        return true;
    }
    // Needs the key file from make(). With -rawin, openssl signs the file's own bytes and does not
    // expect a digest made beforehand.
    bool sign(const QString& file) const {
        return run(QStringLiteral("openssl"), {"pkeyutl", "-sign", "-inkey", keyFile, "-rawin",
                                               "-in", file, "-out", file + ".sig"});
    }
};

class HttpsServer {
public:
    // The folder served at "/".
    QString root() const { return dir_.path() + QStringLiteral("/www"); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // The scheme is https even after start(false), so a plain HTTP address has to be put together
    // from host().
    QString url(const QString& path) const { return QStringLiteral("https://") + host() + path; }
    // Replaces the list of authorities, so a client using this configuration accepts only chains
    // that end in the test CA. The file exists only after start().
    QSslConfiguration tls() const {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.setCaCertificates(QSslCertificate::fromPath(dir_.path() + QStringLiteral("/ca.pem")));
        return c;
    }

    bool start(bool secure = true) {
        const QString d = dir_.path();
        QDir().mkpath(root());
        const QString ext = d + QStringLiteral("/ext.cnf");
        writeFile(ext,
                  "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n");
        const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
        // Makes the CA, then the server's key and request, then the certificate signed by the CA.
        // Each later step reads files from an earlier one, and || stops at the first failure.
        if (!run("openssl", {"req",      "-x509",
                             "-new",     "-nodes",
                             "-newkey",  "ec",
                             "-pkeyopt", ec,
                             "-keyout",  "ca.key",
                             "-out",     "ca.pem",
                             "-days",    "2",
                             "-subj",    "/CN=Pellmont Test CA",
                             "-addext",  "basicConstraints=critical,CA:TRUE",
                             "-addext",  "keyUsage=keyCertSign,cRLSign"},
                 d) ||
            !run("openssl",
                 {"req", "-new", "-nodes", "-newkey", "ec", "-pkeyopt", ec, "-keyout", "server.key",
                  "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
                 d) ||
            !run("openssl",
                 {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                  "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", ext},
                 d))
            return false;
        // The script binds port 0, so the system picks a free port, and prints that number as its
        // first line. It looks for ".stall" first, then ".redirect", then ".stream", and serves
        // the plain file last. A ".stream" file holding 100000 sends 65536 and then 34464 bytes,
        // and the end of the connection marks the end of the data.
        writeFile(d + QStringLiteral("/serve.py"), R"PY(
import http.server, os, ssl, sys, threading, time
root, cert, key, tls = sys.argv[1:5]
parent = os.getppid()
def watch():
    # Gone with the test, even when the test dies.
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)
threading.Thread(target=watch, daemon=True).start()
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def log_message(self, *a):
        pass
    def do_GET(self):
        if os.path.exists(os.path.join(root, self.path.split('?')[0].lstrip('/') + '.stall')):
            time.sleep(600)
            return
        target = os.path.join(root, self.path.split('?')[0].lstrip('/') + '.redirect')
        if os.path.exists(target):
            self.send_response(302)
            self.send_header('Location', open(target).read().strip())
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        stream = os.path.join(root, self.path.split('?')[0].lstrip('/') + '.stream')
        if os.path.exists(stream):
            with open(stream) as f:
                left = int(f.read())
            self.send_response(200)
            self.send_header('Content-Type', 'application/zip')
            self.end_headers()
            chunk = bytes(1 << 16)
            try:
                while left > 0:
                    n = min(left, len(chunk))
                    self.wfile.write(chunk[:n])
                    left -= n
            except OSError:
                pass
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
if tls == '1':
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY");
        server_.start(
            QStringLiteral("/usr/bin/python3"),
            {d + "/serve.py", root(), d + "/server.pem", d + "/server.key", secure ? "1" : "0"});
        if (!server_.waitForStarted(30000)) return false;
        // Also ends when the process is gone, so a script that fails at once does not use up the
        // 30 seconds.
        if (!TestSupport::waitUntil(
                [this] { return server_.canReadLine() || server_.state() != QProcess::Running; },
                std::chrono::seconds(30)))
            return false;
        // With no line to read, toInt() gives 0 and start() returns false.
        port_ = server_.readLine().trimmed().toInt();
        return port_ > 0;
    }

    ~HttpsServer() {
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            // Waits for the process to end before its folder is removed.
            server_.waitForFinished(10000);
        }
    }

private:
    // Declared before server_ and so destroyed after it: the folder outlasts the process that
    // reads from it.
    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
};

}  // namespace UpdateFixture
