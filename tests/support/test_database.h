#pragma once

#include "host_database.h"
#include "session.h"

#include <QTemporaryDir>
#include <QVariantHash>
#include <memory>

// A fresh host database in a temporary folder (the code of `station db init`), with a session
// open on it under the module's database name "Data_Base".
class TestDatabase {
public:
    explicit TestDatabase(bool demo = false, const QString& user = QStringLiteral("OPERADOR"),
                          const QString& station = QStringLiteral("ESTACAO01")) {
        m_path = m_dir.filePath(QStringLiteral("host.db"));
        hostdb::createDatabaseFile(m_path, user, demo, station);
        m_session = std::make_unique<Session>(QStringLiteral("Data_Base"));
        m_session->open(m_path, user);
    }

    Session& session() { return *m_session; }
    // Lets go of the session and keeps the file, for code that opens the database itself.
    void closeSession() { m_session.reset(); }
    const QString& path() const { return m_path; }
    QString folder() const { return m_dir.path(); }

    ResultSet run(const QString& sql, const QVector<Bind>& binds = {}) { return m_session->run(sql, binds); }
    QVariant scalar(const QString& sql, const QVector<Bind>& binds = {}) {
        const ResultSet r = run(sql, binds);
        return r.rows.isEmpty() ? QVariant() : r.rows.first().value(0);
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
    std::unique_ptr<Session> m_session;
};
