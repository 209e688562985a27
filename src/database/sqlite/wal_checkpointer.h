#pragma once

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

// Copies a WAL database's log back into the database file on a thread and a connection of its own,
// so that units of the station's connection do not pay for it. Left to itself, SQLite copies the
// log inside the commit that takes it past 1000 pages (every 40 to 60 boxes), syncing the file
// while the box waits. Installed on a connection, it takes the place of SQLite's automatic
// checkpoint there.
//
// The log starts again from its beginning only when a unit begins with all of it copied. Boxes that
// come a second apart find it so; boxes sent back to back may always find the thread a few pages
// behind, and the log would grow. Past kFramesToRestart pages the connection therefore copies,
// after its commit, the pages the thread has not, so that a unit soon starts the log again:
// that keeps the log bounded (about 16 MB) at the cost of one small copy every couple of hundred
// boxes, and it is also the bound should the thread ever stop keeping up.
class WalCheckpointer {
public:
    static constexpr int kFramesToCheckpoint = 256; // pages in the log that wake the thread: a dozen boxes
    static constexpr int kFramesToRestart = 4096;   // pages past which the connection copies the rest

    // Installs itself on `connection` when it is a file in WAL mode that it may write; otherwise
    // does nothing (active() is false).
    explicit WalCheckpointer(sqlite3* connection);
    // Stops the thread and gives the connection back its automatic checkpoint.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    bool active() const { return m_own != nullptr; }
    // Checkpoints the thread has run, and those the connection had to run itself.
    int checkpointsRun() const { return m_runs.load(); }
    int inlineCheckpoints() const { return m_inlineRuns.load(); }
    // Nothing is due and the thread's last copy took the whole log.
    bool caughtUp();

private:
    static int onCommit(void* self, sqlite3* connection, const char* schema, int frames);
    void run();

    sqlite3* m_connection;
    sqlite3* m_own = nullptr; // the thread's connection to the same file
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_due = false;
    bool m_stop = false;
    bool m_copying = false;
    bool m_copiedAll = true; // at the thread's last copy
    std::atomic<int> m_runs{0};
    std::atomic<int> m_inlineRuns{0};
};
