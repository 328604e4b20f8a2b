#pragma once
// A thin owner of one SQLite connection and its prepared statements. Values go into statements
// only through bound parameters.
#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class SqliteStatement {
public:
    SqliteStatement() = default;
    explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept : statement_(other.statement_) {
        other.statement_ = nullptr;
    }
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return statement_ != nullptr; }
    void reset();
    void bind(int index, int64_t value);
    void bind(int index, const QString& text);
    void bind(int index, std::string_view utf8);  // as text
    // True while the step delivers a row; false when the rows are done or the step failed.
    bool stepRow();
    // True when the step completed without error.
    bool stepDone();
    // SQLite's own result of one step: SQLITE_ROW, SQLITE_DONE or an error.
    int step();
    int64_t columnInt64(int column) const;
    bool columnIsNull(int column) const;
    // Absent for NULL; ill-formed UTF-8 becomes U+FFFD.
    std::optional<QString> columnText(int column) const;
    // The column's raw UTF-8 bytes, valid until the next step; absent for NULL.

private:
    sqlite3_stmt* statement_ = nullptr;
};

// The arguments of one visit_row(...) call: the values of one scanned row. Inline, since it is
// read once per row of a month.
class SqliteRowValues {
public:
    SqliteRowValues(int count, sqlite3_value** values) : count_(count), values_(values) {}
    int size() const { return count_; }
    int64_t int64(int index) const {
        return index < count_ ? sqlite3_value_int64(values_[index]) : 0;
    }
    // The raw bytes of a text (or blob) value, valid only during the visit; absent for NULL. The
    // blob form hands out the stored bytes as they are; the text form would first copy them to
    // add a terminating zero.
    std::optional<std::string_view> bytes(int index) const {
        if (index >= count_) return std::nullopt;
        const void* data = sqlite3_value_blob(values_[index]);
        if (!data) {
            if (sqlite3_value_type(values_[index]) == SQLITE_NULL) return std::nullopt;
            return std::string_view();
        }
        return std::string_view(static_cast<const char*>(data),
                                static_cast<size_t>(sqlite3_value_bytes(values_[index])));
    }

private:
    int count_;
    sqlite3_value** values_;
};

class SqliteDatabase {
public:
    SqliteDatabase() = default;
    ~SqliteDatabase() { close(); }
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens (creating when missing) read-write, waiting up to `busyTimeoutMs` for another
    // connection's lock at every statement; false leaves no connection.
    bool open(const QString& path, int busyTimeoutMs = 0);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    // SQLite's own text for the last failure (of the open, when there is no connection).
    QString errorText() const;
    // SQLite's primary result code of the last failure; SQLITE_CANTOPEN without a connection.
    int errorCode() const;
    // False once the path it was opened with names another file or none (the file was moved
    // away or replaced); true when that cannot be told.
    bool namesOpenFile() const;

    // Runs statements without parameters; false on any error.
    bool exec(const char* sql);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int64_t changes() const;
    // A deterministic SQL function of `args` arguments, for this connection's own statements only.
    bool defineFunction(const char* name, int args,
                        void (*function)(sqlite3_context*, int, sqlite3_value**));
    // An invalid statement when it does not prepare (or there is no connection).
    SqliteStatement prepare(const char* sql);

    // Runs a statement whose only result is the aggregate visit_row(...): SQLite calls `visitor`
    // (bool(const SqliteRowValues&), true when it took the row) for every row it scans, inside
    // its own loop, so no row is stepped out one by one. The number of rows the visitor took, or
    // nothing when the statement failed.
    template <class Visitor>
    std::optional<int64_t> visitRows(SqliteStatement& statement, Visitor& visitor) {
        return visitRows(statement, &visitor, [](void* context, const SqliteRowValues& row) {
            return (*static_cast<Visitor*>(context))(row);
        });
    }

private:
    using VisitCall = bool (*)(void*, const SqliteRowValues&);
    std::optional<int64_t> visitRows(SqliteStatement& statement, void* context, VisitCall call);
    static void visitStep(sqlite3_context* context, int count, sqlite3_value** values);

    sqlite3* db_ = nullptr;
    QString openError_;
    QByteArray path_;
    struct FileIdentity {
        uint64_t device;
        uint64_t inode;
    };
    std::optional<FileIdentity> opened_;
    void* visitContext_ = nullptr;
    VisitCall visitCall_ = nullptr;
    int64_t taken_ = 0;
};
