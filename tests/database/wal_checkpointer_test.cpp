// The log of a WAL database copied back into the file on a thread of its own, instead of inside a
// commit of the connection: on real files, with a second connection looking at the log.
#include "wal_checkpointer.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

namespace {

sqlite3* openFile(const QString& path, const char* journalMode) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    sqlite3_exec(db, QByteArray("PRAGMA journal_mode = ").append(journalMode).constData(), nullptr, nullptr,
                 nullptr);
    // Commits that do not wait for the disk: the log's pages are the same, the test quicker.
    sqlite3_exec(db, "PRAGMA synchronous = OFF; CREATE TABLE IF NOT EXISTS t (k INTEGER PRIMARY KEY, v TEXT)",
                 nullptr, nullptr, nullptr);
    return db;
}

// Commits `units` units of a few pages each.
void commit(sqlite3* db, int units) {
    for (int u = 0; u < units; ++u)
        sqlite3_exec(
            db, "BEGIN; INSERT INTO t (v) SELECT zeroblob(3000) FROM (SELECT 1 UNION ALL SELECT 2); COMMIT",
            nullptr, nullptr, nullptr);
}

// The most pages the log ever held: its file never shrinks.
qint64 mostPagesInLog(const QString& path) {
    return (QFileInfo(path + "-wal").size() - 32) / (4096 + 24);
}

int autocheckpointOf(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA wal_autocheckpoint", -1, &stmt, nullptr);
    const int pages = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return pages;
}

} // namespace

class WalCheckpointerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Units a moment apart: the thread copies the log past its mark, never a commit, and the log
    // starts again from its beginning, so it stays short however many units follow.
    void copiesTheLogOffTheCommits() {
        const QString path = m_dir.filePath("paced.db");
        sqlite3* db = openFile(path, "WAL");
        {
            WalCheckpointer checkpointer(db);
            QVERIFY(checkpointer.active());
            for (int round = 1; round <= 10; ++round) {
                commit(db, 100); // about three pages a unit: past the mark
                QTRY_VERIFY_WITH_TIMEOUT(checkpointer.caughtUp(), 10000);
            }
            QVERIFY(checkpointer.checkpointsRun() >= 10);
            QCOMPARE(checkpointer.inlineCheckpoints(), 0);
            // The log file never shrinks: its size is the most pages it ever held. A round writes
            // some 300 to 500 pages; without a new start the log would hold all ten rounds.
            QVERIFY2(mostPagesInLog(path) < 4 * WalCheckpointer::kFramesToCheckpoint,
                     qPrintable(QString::number(mostPagesInLog(path))));
            QCOMPARE(autocheckpointOf(db), 0); // SQLite's own does not run meanwhile
        }
        QCOMPARE(autocheckpointOf(db), 1000); // and is back once the checkpointer goes
        sqlite3_close_v2(db);
    }

    // Units back to back: the log stays bounded, the connection copying what the thread has not.
    void boundsTheLogOfUnitsBackToBack() {
        const QString path = m_dir.filePath("busy.db");
        sqlite3* db = openFile(path, "WAL");
        {
            WalCheckpointer checkpointer(db);
            commit(db, 4000); // some 12 000 pages: 48 MB of log uncopied
            QVERIFY(checkpointer.checkpointsRun() + checkpointer.inlineCheckpoints() > 0);
            QVERIFY2(mostPagesInLog(path) < 2 * WalCheckpointer::kFramesToRestart,
                     qPrintable(QString::number(mostPagesInLog(path))));
        }
        sqlite3_close_v2(db);
    }

    // A file that is not in WAL mode, or one in memory, is left to SQLite.
    void notInstalledWithoutALog_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mode");
        QTest::newRow("rollback journal") << "journal.db"
                                          << "DELETE";
        QTest::newRow("in memory") << ":memory:"
                                   << "WAL";
    }
    void notInstalledWithoutALog() {
        QFETCH(QString, file);
        QFETCH(QString, mode);
        sqlite3* db = openFile(file == ":memory:" ? file : m_dir.filePath(file), mode.toLatin1().constData());
        {
            WalCheckpointer checkpointer(db);
            QVERIFY(!checkpointer.active());
        }
        sqlite3_close_v2(db);
    }
};

QTEST_GUILESS_MAIN(WalCheckpointerTest)
#include "wal_checkpointer_test.moc"
