#pragma once

#include "database_error.h"
#include "session_engine.h"

#include <QHash>
#include <QString>

struct pg_conn;

// The session's engine on a PostgreSQL server, the plant's database that many stations share.
// Statements are prepared once per text and parameter types; parameters are always sent apart
// from the text, never spliced into it. Values come back as the session's types: whole numbers as
// integers, measures as doubles, Oracle dates as date-times.
class PostgresEngine : public SessionEngine {
public:
    // Connects with a libpq connection text ("postgresql://user@host:port/db" or "host=... dbname=...");
    // the server login's password comes from the environment or a password file, never from the
    // station. `user` is the station's user (USER in SQL). Throws DatabaseError with a message that
    // names the server but never the password.
    PostgresEngine(const QString& connectionText, const QString& user);
    ~PostgresEngine() override;
    PostgresEngine(const PostgresEngine&) = delete;
    PostgresEngine& operator=(const PostgresEngine&) = delete;

    // The server as messages name it: host, port and database, without credentials.
    static QString describe(const QString& connectionText);

    dialect::Target target() const override { return dialect::Target::Postgres; }
    ResultSet runStep(const dialect::Step& step, const QVector<Bind>& binds,
                      const QString& oracleSql) override;
    bool inOuterTransaction() override;
    void begin() override;
    void execute(const QString& sql) override;
    void rollbackQuietly(const QString& sql) override;
    QString user() const override { return m_user; }
    void setClockOffsetDays(double days) override;
    double clockOffsetDays() const override { return m_clockOffsetDays; }
    bool isReadOnly() const override { return false; }
    bool connectionLost() const override;
    EngineCounters counters() const override { return m_counters; }

    // Runs SQL written for the server as it stands (the schema's functions and triggers), without
    // parameters. Throws DatabaseError.
    void executeScript(const QString& sql);

private:
    struct Result;
    // `typedByValue`: per value, whether a number there must go as a number (see dialect::Step).
    Result exec(const QString& sql, const QVector<QVariant>& values, const QString& oracleSql,
                const QVector<bool>& typedByValue = {});
    DatabaseError failure(const QString& what) const;

    pg_conn* m_conn = nullptr;
    QString m_server; // for messages
    QString m_user;
    double m_clockOffsetDays = 0;
    QHash<QString, QString> m_prepared; // text + parameter types -> statement name
    bool m_replanning = false;
    quint64 m_statementsMade = 0; // names prepared statements
    QHash<QString, int> m_typing; // texts whose parameters need firmer types (see the .cpp)
    EngineCounters m_counters;
};
