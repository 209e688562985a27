#pragma once

#include "connection.h"
#include "session_engine.h"
#include "sql_value.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;
namespace dialect {
struct Translation;
}

// The database session every query of the module runs on (the data module's `Database1`).
// One connection, shared by every thread: statements are serialised by a recursive mutex, and a
// unit of work (Transaction) holds it from its start to its commit. Queries find their session
// by database name, without regard to case ("Data_Base" and "data_base" are the same). The
// connection is an engine's (SessionEngine): a SQLite file, a host's SQLite handle or a
// PostgreSQL server.
class Session {
public:
    explicit Session(const QString& databaseName = QStringLiteral("Data_Base"));
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The session registered under a database name, or nullptr.
    static Session* find(const QString& databaseName);

    const QString& databaseName() const { return m_databaseName; }

    // The parameter list: lines "NAME=value". It can only be replaced while disconnected.
    QStringList params() const;
    void setParams(const QStringList& lines);
    QString param(const QString& name) const;

    // Opens its own connection to a database file as `user`.
    void open(const QString& path, const QString& user,
              connection::OpenMode mode = connection::OpenMode::ExistingOnly);
    // Works on a connection that someone else opened; never closes it.
    void adopt(sqlite3* handle);
    // Whether a database name is a PostgreSQL server's connection text (a libpq URI or key=value
    // text) rather than a file.
    static bool isServerConnection(const QString& database);
    // Connects to the plant's PostgreSQL server (a libpq connection text) for `user`. When the
    // connection breaks later, the statement that meets it fails and a later one connects again.
    void openServer(const QString& connectionText, const QString& user);
    // Runs SQL written for the session's own engine as it stands, without translation or
    // parameters (an engine's schema scripts). Throws DatabaseError.
    void executeNative(const QString& sql);
    // Closes its own connection, or lets go of an adopted one.
    void close();
    // Logs in now with the session's parameters, when it has no connection yet (as the first
    // statement would). Throws DatabaseError.
    void connect();

    bool isConnected() const { return m_engine != nullptr; }
    bool ownsConnection() const;
    // The database file could not be written, so it was opened for reading only.
    bool isReadOnly() const { return m_engine && m_engine->isReadOnly(); }
    // The SQLite connection, when the session is on one; nullptr otherwise.
    sqlite3* handle() const;
    QString user() const { return m_engine ? m_engine->user() : QString(); }
    // The SQL the session's engine is written in.
    dialect::Target target() const { return m_target.load(); }

    // What its connections have done since the session was made (every engine it has had).
    EngineCounters counters();

    // SYSDATE runs this many days away from the local clock (a test moves the server's clock).
    void setClockOffsetDays(double days);
    double clockOffsetDays() const { return m_clockOffsetDays; }

    // Runs when the session logs in by itself, with its own parameter list ("SERVER NAME" is the
    // database file, "USER NAME" the login): the connection set-up of the data module.
    std::function<void(Session&)> afterConnect;

    // Runs an Oracle-dialect statement (or BEGIN ... END block) with its binds. Throws DatabaseError.
    ResultSet run(const QString& oracleSql, const QVector<Bind>& binds = {});
    // The same for a statement already translated (a query keeps the translation of its text).
    ResultSet run(const dialect::Translation& translation, const QString& oracleSql,
                  const QVector<Bind>& binds);

    // Units of work; prefer the Transaction object.
    void begin();
    void commit();
    void rollback();
    std::recursive_mutex& mutex() { return m_mutex; }

private:
    void ensureConnected();
    void connectToServer(const QString& connectionText, const QString& user);
    void useEngine(std::unique_ptr<SessionEngine> engine);
    // Lets go of the engine, keeping what it had done in the counters.
    void dropEngine();
    // Runs work on the engine; when its connection broke, the engine is let go (its unit is lost
    // with it) so that the next statement connects again. The error goes on to the caller.
    template <typename Work> auto onEngine(Work work) -> decltype(work());
    DatabaseError unitLostError() const;

    QString m_databaseName;
    QStringList m_params;
    std::unique_ptr<SessionEngine> m_engine;
    std::atomic<dialect::Target> m_target{dialect::Target::SQLite}; // read by queries without the lock
    double m_clockOffsetDays = 0;
    std::recursive_mutex m_mutex;
    int m_depth = 0;
    bool m_nestedOnly = false; // the outermost unit is a savepoint in the host's transaction
    // A server connection, kept to connect again after it broke: at once the first time, then
    // no sooner than the back-off, which doubles up to 30 s while the server stays away.
    QString m_serverText;
    QString m_serverUser;
    std::chrono::steady_clock::time_point m_nextAttempt{};
    std::chrono::seconds m_backOff{0};
    bool m_unitLost = false;         // the connection broke inside a unit that is not rolled back yet
    EngineCounters m_earlierEngines; // what the engines let go of had done
};

// A unit of work: holds the session (other threads' statements wait) until it is committed or,
// when it goes out of scope uncommitted, rolled back. Units nest as savepoints.
class Transaction {
public:
    explicit Transaction(Session& session);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Session& m_session;
    std::unique_lock<std::recursive_mutex> m_lock;
    bool m_done = false;
};
