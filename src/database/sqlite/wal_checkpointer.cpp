#include "wal_checkpointer.h"

#include <sqlite3.h>

namespace {

// A file in WAL mode that this connection may write, by its name; empty otherwise.
QByteArray walFileOf(sqlite3* connection) {
    if (!connection || sqlite3_db_readonly(connection, "main") != 0)
        return {};
    const char* name = sqlite3_db_filename(connection, "main");
    if (!name || !*name)
        return {}; // in memory, or a temporary database
    sqlite3_stmt* mode = nullptr;
    QByteArray journal;
    if (sqlite3_prepare_v2(connection, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK &&
        sqlite3_step(mode) == SQLITE_ROW)
        journal = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)));
    sqlite3_finalize(mode);
    return journal.toLower() == "wal" ? QByteArray(name) : QByteArray();
}

} // namespace

WalCheckpointer::WalCheckpointer(sqlite3* connection) : m_connection(connection) {
    const QByteArray file = walFileOf(connection);
    if (file.isEmpty())
        return;
    if (sqlite3_open_v2(file.constData(), &m_own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(m_own);
        m_own = nullptr;
        return; // the connection keeps its automatic checkpoint
    }
    // A connection finds the log when it first reads; until then a checkpoint does nothing.
    sqlite3_exec(m_own, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    m_thread = std::thread([this] { run(); });
    sqlite3_wal_hook(m_connection, &WalCheckpointer::onCommit, this);
}

WalCheckpointer::~WalCheckpointer() {
    if (!m_own)
        return;
    sqlite3_wal_autocheckpoint(m_connection, 1000); // SQLite's own again (its default mark)
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    sqlite3_close_v2(m_own);
}

// After each commit on the connection, with the pages now in its log.
int WalCheckpointer::onCommit(void* self, sqlite3* connection, const char* schema, int frames) {
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    if (frames >= kFramesToRestart) {
        sqlite3_wal_checkpoint_v2(connection, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        ++checkpointer->m_inlineRuns;
    } else if (frames >= kFramesToCheckpoint) {
        {
            std::lock_guard lock(checkpointer->m_mutex);
            checkpointer->m_due = true;
        }
        checkpointer->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_due || m_stop; });
        if (m_stop)
            return;
        m_due = false;
        m_copying = true;
        lock.unlock();
        // Passive: it copies what no reader still needs and never makes a writer wait. Once the
        // whole log is copied, the next unit starts it again from its beginning.
        int logPages = 0;
        int copiedPages = 0;
        const int rc =
            sqlite3_wal_checkpoint_v2(m_own, "main", SQLITE_CHECKPOINT_PASSIVE, &logPages, &copiedPages);
        ++m_runs;
        lock.lock();
        m_copying = false;
        m_copiedAll = rc == SQLITE_OK && logPages == copiedPages;
    }
}

bool WalCheckpointer::caughtUp() {
    std::lock_guard lock(m_mutex);
    return !m_due && !m_copying && m_copiedAll;
}
