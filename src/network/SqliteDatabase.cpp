/*
 * Wraps SQLite's C calls and reports failed opens, prepares and steps through return values,
 * leaving the reason for errorText() and errorCode(). open() sets up the connection and prepare()
 * hands out statements that finalize themselves. An invalid statement ignores binds and fails its
 * steps, so a caller may check just the step. visitRows() and visitStep() work as a pair: the
 * first parks a visitor in members, and SQLite calls the second for each row it scans.
 */
#include "network/SqliteDatabase.h"

#include <QFile>

#include <sqlite3.h>

#include <sys/stat.h>

#include <cerrno>

SqliteStatement::~SqliteStatement() {
    if (statement_) sqlite3_finalize(statement_);
}

// Finalizes the held statement before taking the other's, so assigning an empty SqliteStatement is
// enough to release one.
SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        if (statement_) sqlite3_finalize(statement_);
        statement_ = other.statement_;
        other.statement_ = nullptr;
    }
    return *this;
}

// Needed between a step and the next bind, which SQLite refuses on a statement still in progress.
// Bound values survive the reset until they are bound again.
void SqliteStatement::reset() {
    if (statement_) sqlite3_reset(statement_);
}

void SqliteStatement::bind(int index, int64_t value) {
    if (statement_) sqlite3_bind_int64(statement_, index, value);
}

void SqliteStatement::bind(int index, const QString& text) {
    if (!statement_) return;
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; `utf8` is gone once this
    // returns.
    sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
}

void SqliteStatement::bind(int index, std::string_view utf8) {
    if (statement_)
        sqlite3_bind_text(statement_, index, utf8.data(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT);
}

int SqliteStatement::step() { return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE; }

bool SqliteStatement::stepRow() { return statement_ && sqlite3_step(statement_) == SQLITE_ROW; }

bool SqliteStatement::stepDone() { return statement_ && sqlite3_step(statement_) == SQLITE_DONE; }

int64_t SqliteStatement::columnInt64(int column) const {
    return statement_ ? sqlite3_column_int64(statement_, column) : 0;
}

bool SqliteStatement::columnIsNull(int column) const {
    return !statement_ || sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::optional<QString> SqliteStatement::columnText(int column) const {
    if (!statement_) return std::nullopt;
    // Fetched before the length, because fetching may convert the value and change its byte count.
    const unsigned char* text = sqlite3_column_text(statement_, column);
    if (!text) return std::nullopt;
    const int length = sqlite3_column_bytes(statement_, column);
    return QString::fromUtf8(reinterpret_cast<const char*>(text), length);
}

bool SqliteDatabase::open(const QString& path, int busyTimeoutMs) {
    close();
    sqlite3* handle = nullptr;
    // One thread owns the connection, so SQLite's own per-call locking is not needed.
    const int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which carries the message and has to be
        // closed after it is read.
        openError_ = QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
        if (handle) sqlite3_close(handle);
        return false;
    }
    openError_.clear();
    db_ = handle;
    path_ = QFile::encodeName(path);
    // The file SQLite has just opened, or created, is the one at the path now.
    struct stat st {};
    // When this fails, `opened_` stays empty and namesOpenFile() answers true.
    if (::stat(path_.constData(), &st) == 0)
        opened_ = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    // The final callback gives NULL because results leave through the visitor. SQLite runs it even
    // when no row matched, so an empty scan still delivers one row and counts as a success with 0
    // taken.
    sqlite3_create_function_v2(
        db_, "visit_row", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, nullptr, &visitStep,
        [](sqlite3_context* context) { sqlite3_result_null(context); }, nullptr);
    return true;
}

void SqliteDatabase::visitStep(sqlite3_context* context, int count, sqlite3_value** values) {
    auto* self = static_cast<SqliteDatabase*>(sqlite3_user_data(context));
    if (!self->visitCall_) {
        sqlite3_result_error(context, "visit_row outside visitRows", -1);
        return;
    }
    try {
        if (self->visitCall_(self->visitContext_, SqliteRowValues(count, values))) ++self->taken_;
    } catch (...) {
        // Nothing may unwind through SQLite's frames; the statement fails instead.
        sqlite3_result_error_nomem(context);
    }
}

// The aggregate folds the scan into a single result row, so one step visits every row. A visitor
// must not start another visit on this database: the inner call would clear `visitCall_` and the
// outer scan would fail at its next row.
std::optional<int64_t> SqliteDatabase::visitRows(SqliteStatement& statement, void* context,
                                                 VisitCall call) {
    if (!db_ || !statement.isValid()) return std::nullopt;
    visitContext_ = context;
    visitCall_ = call;
    taken_ = 0;
    const bool ok = statement.stepRow();
    visitCall_ = nullptr;
    visitContext_ = nullptr;
    statement.reset();
    if (!ok) return std::nullopt;
    return taken_;
}

// SQLite refuses to close a connection that still has unfinalized statements, so their owners must
// release them first.
void SqliteDatabase::close() {
    if (!db_) return;
    sqlite3_close(db_);
    db_ = nullptr;
    opened_.reset();
}

bool SqliteDatabase::namesOpenFile() const {
    if (!db_ || !opened_) return true;
    struct stat st {};
    // Only a path that names no file, or another one, tells; a folder that cannot be searched
    // for a moment does not.
    if (::stat(path_.constData(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
    // Inode numbers are unique only within one device, so both must match.
    return static_cast<uint64_t>(st.st_dev) == opened_->device &&
           static_cast<uint64_t>(st.st_ino) == opened_->inode;
}

QString SqliteDatabase::errorText() const {
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : openError_;
}

int SqliteDatabase::errorCode() const {
    // The low byte is the primary code: an extended 266 (10 + 256) becomes 10, SQLITE_IOERR.
    return db_ ? (sqlite3_errcode(db_) & 0xff) : SQLITE_CANTOPEN;
}

bool SqliteDatabase::exec(const char* sql) {
    return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Rows changed by triggers are not counted: a prune that deletes 3 minutes gives 3, although a
// trigger also updates the roll-up state.
int64_t SqliteDatabase::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

// Belongs to the current connection, so it must be defined again after each open() and before
// preparing SQL that uses it.
bool SqliteDatabase::defineFunction(const char* name, int args,
                                    void (*function)(sqlite3_context*, int, sqlite3_value**)) {
    return db_ && sqlite3_create_function_v2(
                      db_, name, args, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                      nullptr, function, nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteStatement SqliteDatabase::prepare(const char* sql) {
    if (!db_) return {};
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
        if (statement) sqlite3_finalize(statement);
        return {};
    }
    return SqliteStatement(statement);
}
