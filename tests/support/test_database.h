#pragma once

#include "host_database.h"
#include "session.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QVariantHash>
#include <map>
#include <memory>

// The engine a test runs on: the embedded SQLite file, or, when CTest runs the test's server
// variant (STATION_TEST_ENGINE=postgres), the PostgreSQL server that STATION_POSTGRES names
// (scripts/test.sh starts a throwaway one, with the password in PGPASSFILE).
namespace testengine {

inline bool onServer() {
    return qgetenv("STATION_TEST_ENGINE") == "postgres";
}

// The server's connection text with another database in it.
inline QString serverConnection(const QString& database = QString()) {
    const QString base = QString::fromLocal8Bit(qgetenv("STATION_POSTGRES"));
    if (base.isEmpty())
        throw DatabaseError(DatabaseError::Category::Connection,
                            QStringLiteral("STATION_POSTGRES não definido: rode os testes do servidor com "
                                           "scripts/test.sh, que inicia um PostgreSQL descartável"));
    if (database.isEmpty())
        return base;
    return base.left(base.lastIndexOf(u'/') + 1) + database;
}

// Runs a statement on the server's maintenance database (CREATE and DROP DATABASE).
inline void onMaintenance(const QString& sql) {
    Session maintenance(QStringLiteral("test_maintenance"));
    maintenance.openServer(serverConnection(), QStringLiteral("TESTE"));
    maintenance.executeNative(sql);
}

// A database made from a template built once per process for each kind (schema only, or with the
// demo plant for a station and user): copying a template takes a fraction of building the schema.
inline QString newServerDatabase(bool demo, const QString& user, const QString& station) {
    static std::map<QString, QString> templates;
    static QAtomicInteger<int> made = 0;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString kind = QStringLiteral("%1|%2|%3").arg(demo).arg(user, station);
    auto it = templates.find(kind);
    if (it == templates.end()) {
        const QString name = QStringLiteral("modelo_%1_%2").arg(pid).arg(templates.size());
        onMaintenance(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
        onMaintenance(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0").arg(name));
        {
            Session setup(QStringLiteral("test_template"));
            setup.openServer(serverConnection(name), user);
            setup.executeNative(QStringLiteral("CREATE EXTENSION orafce"));
        }
        // The demo's devices are files in a folder of the test's.
        static QTemporaryDir devices;
        hostdb::createServerDatabase(serverConnection(name), user, demo, station,
                                     hostdb::demoDevices(devices.filePath(name + QStringLiteral(".db"))));
        it = templates.emplace(kind, name).first;
    }
    const QString name = QStringLiteral("teste_%1_%2").arg(pid).arg(made.fetchAndAddOrdered(1));
    onMaintenance(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
    onMaintenance(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name, it->second));
    return name;
}

} // namespace testengine

// A fresh host database (the code of `station db init`) with a session open on it under the
// module's database name "Data_Base": a file in a temporary folder, or a database of its own on the
// test server.
class TestDatabase {
public:
    explicit TestDatabase(bool demo = false, const QString& user = QStringLiteral("OPERADOR"),
                          const QString& station = QStringLiteral("ESTACAO01")) {
        m_session = std::make_unique<Session>(QStringLiteral("Data_Base"));
        if (testengine::onServer()) {
            m_serverDatabase = testengine::newServerDatabase(demo, user, station);
            m_path = testengine::serverConnection(m_serverDatabase);
            m_session->openServer(m_path, user);
            return;
        }
        m_path = m_dir.filePath(QStringLiteral("host.db"));
        hostdb::createDatabaseFile(m_path, user, demo, station);
        m_session->open(m_path, user);
    }
    ~TestDatabase() {
        m_session.reset();
        if (!m_serverDatabase.isEmpty())
            testengine::onMaintenance(
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_serverDatabase));
    }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    Session& session() { return *m_session; }
    // Lets go of the session and keeps the database, for code that opens it itself.
    void closeSession() { m_session.reset(); }
    // The database file, or the server's connection text.
    const QString& path() const { return m_path; }
    QString folder() const { return m_dir.path(); }
    bool onServer() const { return !m_serverDatabase.isEmpty(); }

    ResultSet run(const QString& sql, const QVector<Bind>& binds = {}) { return m_session->run(sql, binds); }
    QVariant scalar(const QString& sql, const QVector<Bind>& binds = {}) {
        const ResultSet r = run(sql, binds);
        return r.rows.isEmpty() ? QVariant() : r.rows.first().value(0);
    }
    // A sequence's last value (the next one drawn is one step on), by its flat name: a row of the
    // file's sequence table, or the server's own sequence.
    void setSequenceLast(const QString& flatName, qint64 last) {
        if (onServer())
            run(QStringLiteral("select setval(:n, :v) v from dual"),
                {{QStringLiteral("n"), flatName}, {QStringLiteral("v"), last}});
        else
            run(QStringLiteral("update ora_sequences set last_value = :v where name = :n"),
                {{QStringLiteral("n"), flatName}, {QStringLiteral("v"), last}});
    }
    qint64 sequenceLast(const QString& flatName) {
        return (onServer() ? scalar(QStringLiteral("select last_value from %1").arg(flatName))
                           : scalar(QStringLiteral("select last_value from ora_sequences where name = :n"),
                                    {{QStringLiteral("n"), flatName}}))
            .toLongLong();
    }

    // The session's company, as the host's routine sets it.
    void setCompany(double company) {
        run(QStringLiteral("BEGIN VELDA.PKG_VELDA.SET_EMPRESA(:empresa); END;"),
            {{QStringLiteral("empresa"), company}});
    }

    // The first row (empty when there is none), its columns by name in lower case.
    QVariantHash row(const QString& sql, const QVector<Bind>& binds = {}) {
        const ResultSet r = run(sql, binds);
        QVariantHash columns;
        if (!r.rows.isEmpty()) {
            for (qsizetype i = 0; i < r.columnNames.size(); ++i)
                columns.insert(r.columnNames[i].toLower(), r.rows.first().value(i));
        }
        return columns;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_serverDatabase;
    std::unique_ptr<Session> m_session;
};
