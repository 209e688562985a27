#pragma once

#include "connection.h"
#include "session_engine.h"
#include "wal_checkpointer.h"

#include <QHash>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// The session's engine on a SQLite connection: its own file, or a host's handle. Statements are
// kept prepared by their text; a date column is known by its declared type and, for expressions,
// by the dialect's hints.
class SqliteEngine : public SessionEngine {
public:
    // Opens a database file as `user`. Throws DatabaseError.
    SqliteEngine(const QString& path, const QString& user, connection::OpenMode mode);
    // Works on a host's connection; never closes it.
    explicit SqliteEngine(sqlite3* hostHandle);
    ~SqliteEngine() override;
    SqliteEngine(const SqliteEngine&) = delete;
    SqliteEngine& operator=(const SqliteEngine&) = delete;

    sqlite3* handle() const { return m_db; }
    bool ownsConnection() const { return m_owned; }

    dialect::Target target() const override { return dialect::Target::SQLite; }
    ResultSet runStep(const dialect::Step& step, const QVector<Bind>& binds,
                      const QString& oracleSql) override;
    bool inOuterTransaction() override;
    void begin() override;
    void execute(const QString& sql) override;
    void rollbackQuietly(const QString& sql) override;
    QString user() const override { return m_context.user; }
    void setClockOffsetDays(double days) override { m_context.clockOffsetDays = days; }
    double clockOffsetDays() const override { return m_context.clockOffsetDays; }
    bool isReadOnly() const override { return connection::isReadOnly(m_db); }
    EngineCounters counters() const override;

private:
    void finalizeStatements();
    sqlite3_stmt* prepare(const QString& sql);
    const QVector<FieldType>& declaredTypes(sqlite3_stmt* stmt);

    connection::Context m_context; // before the connection: opening it fills the context
    sqlite3* m_db = nullptr;
    bool m_owned = false;
    std::unique_ptr<WalCheckpointer> m_checkpointer; // the log copied back off the units' path
    qint64 m_statementsRun = 0;
    qint64 m_commits = 0;
    QHash<QString, sqlite3_stmt*> m_statements;
    QHash<QString, QVector<bool>> m_dateProbes;
    // The declared types of a kept statement's columns, and how often SQLite had prepared it anew
    // (after a change of schema) when they were read.
    struct DeclaredTypes {
        int reprepared = -1;
        QVector<FieldType> types;
    };
    QHash<sqlite3_stmt*, DeclaredTypes> m_declaredTypes;
};
