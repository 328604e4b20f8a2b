#pragma once
// A thin owner of one SQLite connection and its prepared statements. Values go into statements
// only through bound parameters.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class SqliteStatement {
public:
    SqliteStatement() = default;
    explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept : statement_(other.statement_) { other.statement_ = nullptr; }
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return statement_ != nullptr; }
    void reset();
    void bind(int index, int64_t value);
    void bind(int index, const QString& text);
    // True while the step delivers a row; false when the rows are done or the step failed.
    bool stepRow();
    // True when the step completed without error.
    bool stepDone();
    int64_t columnInt64(int column) const;
    // Absent for NULL; ill-formed UTF-8 becomes U+FFFD.
    std::optional<QString> columnText(int column) const;
    // The column's raw UTF-8 bytes, valid until the next step; absent for NULL.
    std::optional<std::string_view> columnBytes(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
};

class SqliteDatabase {
public:
    SqliteDatabase() = default;
    ~SqliteDatabase() { close(); }
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens (creating when missing) read-write; false leaves no connection.
    bool open(const QString& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Runs statements without parameters; false on any error.
    bool exec(const char* sql);
    // An invalid statement when it does not prepare (or there is no connection).
    SqliteStatement prepare(const char* sql);

private:
    sqlite3* db_ = nullptr;
};
