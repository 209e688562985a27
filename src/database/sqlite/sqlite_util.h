#pragma once

#include "database_error.h"

#include <QString>

#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

// Small conveniences over the SQLite C API for code that talks to a connection directly
// (connection set-up, the host routines). Everything else goes through Session and Query.
namespace sqlite {

// The DatabaseError for a failed SQLite call: category from the result code, a Portuguese message
// with the flat names written back as schema.object, and what was being run.
DatabaseError error(sqlite3* db, int rc, const QString& what = QString());

// Runs a statement without results; throws DatabaseError.
void exec(sqlite3* db, const char* sql);

// Statements a connection keeps prepared, by the address of their fixed text: the host routines run
// theirs once or twice in every box, and preparing a join costs more than running it. Used under
// the connection's own mutex (a routine runs inside a statement's step); finalizeAll() is due
// before the connection closes.
class StatementCache {
public:
    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { finalizeAll(); }

    // The kept statement of `sql`, prepared on first use; nullptr when it is in use already.
    sqlite3_stmt* take(sqlite3* db, const char* sql);
    void finalizeAll();

private:
    std::vector<std::pair<const char*, sqlite3_stmt*>> m_kept;
};

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    // A statement of the cache when it has one free, else one of its own; either way ready to bind.
    Statement(sqlite3* db, const char* sql, StatementCache* cache);
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bindText(int index, const QString& text);
    void bindDouble(int index, double value);
    void bindInt64(int index, qint64 value);
    void bindNull(int index);
    void bindValue(int index, sqlite3_value* value);

    // True while there is a row; throws on error.
    bool step();

    bool isNull(int column) const;
    QString columnText(int column) const;
    double columnDouble(int column) const;
    qint64 columnInt64(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_kept = false;
};

// The text Oracle makes of a value when it needs one (`||`, implicit conversion): numbers in
// their shortest form, `.5` rather than `0.5` (the text of to_char(n)).
QString oracleText(sqlite3_value* value);

} // namespace sqlite
