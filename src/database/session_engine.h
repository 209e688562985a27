#pragma once

#include "oracle_dialect.h"
#include "sql_value.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The result of one statement, fetched whole: no lock is held while its rows are read.
struct ResultSet {
    QStringList columnNames;
    QVector<FieldType> columnTypes;
    QVector<QVector<QVariant>> rows;
    qint64 rowsAffected = 0;
};

// A named value bound to a statement.
struct Bind {
    QString name; // matched without regard to case
    QVariant value;
};

// What a connection has done since it was opened, for the benchmarks and a run's summary.
struct EngineCounters {
    qint64 statements = 0;   // statements run (a unit's BEGIN, COMMIT and savepoints not counted)
    qint64 roundTrips = 0;   // requests sent to a server and waited for; 0 on a file
    qint64 commits = 0;      // units committed
    qint64 pagesWritten = 0; // database pages written to the file (its log); 0 on a server

    EngineCounters& operator+=(const EngineCounters& more) {
        statements += more.statements;
        roundTrips += more.roundTrips;
        commits += more.commits;
        pagesWritten += more.pagesWritten;
        return *this;
    }
    // What was done since `earlier` was read.
    EngineCounters operator-(const EngineCounters& earlier) const {
        return {statements - earlier.statements, roundTrips - earlier.roundTrips, commits - earlier.commits,
                pagesWritten - earlier.pagesWritten};
    }
};

// What one database engine does for the session: run a translated step on its connection and
// open, end and nest units of work. The session holds its lock around every call.
class SessionEngine {
public:
    virtual ~SessionEngine() = default;

    // The SQL the dialect writes for this engine.
    virtual dialect::Target target() const = 0;

    // Runs one step of a translated statement; `oracleSql` names it in messages. Throws
    // DatabaseError.
    virtual ResultSet runStep(const dialect::Step& step, const QVector<Bind>& binds,
                              const QString& oracleSql) = 0;

    // A transaction that the session did not open is running on the connection (a host's).
    virtual bool inOuterTransaction() = 0;
    // Starts the outermost unit: on its first write it holds what other writers need.
    virtual void begin() = 0;
    // COMMIT, ROLLBACK and the savepoints of nested units. Throws DatabaseError, except rollback.
    virtual void execute(const QString& sql) = 0;
    virtual void rollbackQuietly(const QString& sql) = 0;

    // The login the connection was opened with (USER in SQL).
    virtual QString user() const = 0;
    // SYSDATE runs this many days away from the local clock.
    virtual void setClockOffsetDays(double days) = 0;
    virtual double clockOffsetDays() const = 0;
    virtual bool isReadOnly() const = 0;
    // The connection broke (a server gone away): nothing more can run on it.
    virtual bool connectionLost() const { return false; }
    virtual EngineCounters counters() const = 0;
};

// Statements name the role password after IDENTIFIED BY; it never reaches a message.
QString statementForMessage(const QString& sql);

// The values of a step's parameters, in order, from the binds (names matched without regard to
// case); a parameter without a bind is NULL.
QVector<QVariant> parameterValues(const dialect::Step& step, const QVector<Bind>& binds);
