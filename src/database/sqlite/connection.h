#pragma once

#include "sqlite_util.h"

#include <QList>
#include <QPair>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// One SQLite connection set up the way the station needs it: WAL with synchronous=FULL, a busy
// timeout so another process can read while the station writes, Oracle's functions and the host's
// routines registered, and the login user kept with the connection (as an Oracle login keeps it).
namespace connection {

// What the registered functions need from their connection.
struct Context {
    QString user;
    double clockOffsetDays = 0; // SYSDATE = local clock + offset
    // The read of the session's state, prepared once: the routines ask for the company inside
    // other statements, as every label does. Finalized by release().
    sqlite3_stmt* stateRead = nullptr;
    // The host routines' statements, kept prepared on the connection. Finalized by release().
    sqlite::StatementCache routineStatements;
};

enum class OpenMode { ExistingOnly, CreateIfMissing };

// Opens a database file as `user`; a file that cannot be written opens for reading only. Throws
// DatabaseError (missing file, not a database...).
sqlite3* open(const QString& path, const QString& user, OpenMode mode, Context* context);

// Whether the connection can only read: the file could not be written where it is (a read-only
// mount, no permission), so it was opened for reading and every write fails.
bool isReadOnly(sqlite3* db);

// Registers the functions on a connection (its own or a host's). The context must outlive it.
void install(sqlite3* db, Context* context);
// Finalizes what the context prepared on its connection; due before the connection closes.
void release(Context* context);

// The user the connection was opened with, as stored in the connection itself; empty if unknown.
QString loginUser(sqlite3* db);

// Current company of the connection (the host routines' session state), 0 when unset. With the
// connection's context, the read is prepared once and kept there.
double currentCompany(sqlite3* db, Context* context = nullptr);
void setCurrentCompany(sqlite3* db, double company);

// The host's side of DBSync: its connection parameters, in order, as the rows of
// velda.velda_session that the module reads ("*BDE*" + name, value, position); earlier rows of the
// host go first.
void writeHostSessionParams(sqlite3* db, const QList<QPair<QString, QString>>& params);

// Local clock plus offset, as a day count.
double now(const Context* context);

} // namespace connection
