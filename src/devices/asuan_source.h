#pragma once

#include "link_supervisor.h"
#include "reading_source.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class OpcClient;

// The Asuan conveyor link: the line's PLC presents each box in 32 tags (one character code each,
// tag 0 first) and raises an identifier tag when they hold the next box; the station writes "1"
// to the ERP-available tag when it is free for a box and "0" while it handles one. The tags are
// reached through the OPC client library, loaded from the station's folder.
//
// A tag server that does not answer, at start or later, is connected to again (with its 34 tags)
// from the reading thread, with the supervisor's back-off; meanwhile no box is read.
//
// Threads: made and opened on the main thread (the set-up: the library, the tag names, the
// connection and the 34 tags); the reading thread polls the identifier, reads the box and brings
// the connection back; the handshake writes come on the main thread, and close() may come from
// either. The client makes the calls one at a time; the connection's handles are under a lock.
class AsuanSource : public ReadingSource {
public:
    // `client` outlives the source; `libraryFolder` is where the client library is loaded from.
    AsuanSource(OpcClient& client, QString libraryFolder);
    ~AsuanSource() override;

    bool open(const LineSettings& line, QString* error) override;
    std::optional<Reading> next() override;
    bool answer(const Reading& reading, const QString& text, int timeoutMs, QString* why) override;
    void stop() override;
    void close() override;
    void handshake(bool stationFree) override;

    QString waitingText() const override { return QString(); }
    QString workingText() const override { return QString(); }
    Traits traits() const override;

    // The slots of the tags: 0 to 31 the box's characters, these two the handshake's.
    static constexpr int kLastReadSlot = 31;
    static constexpr int kWriteSlot = 98;
    static constexpr int kIdentifierSlot = 99;
    // How often the identifier tag is looked at while the station waits for a box.
    static constexpr int kPollMs = 50;

private:
    struct TagNames {
        QString server, identifier, read, write;
    };
    TagNames tagNames(const LineSettings& line);
    // Connects and registers the 34 tags; false, with the link down, when the server does not
    // answer. A tag the server does not know is a start-up failure at the set-up, and said in
    // the log when the connection comes back.
    bool connectAndRegister(bool settingUp);
    void registerItems(bool settingUp); // the write tag, the identifier and the 32 read tags
    void addItem(const QString& name, int slot, bool settingUp);
    // Drops the connection, its group and tags (under m_handlesMutex).
    void disconnectLocked();
    // On the reading thread: brings the connection back when an attempt is due.
    void reconnectWhenDue();
    // The 32 read tags of a box, on the given handles.
    Reading readBox(int connection, int group, const std::array<int, kIdentifierSlot + 1>& items);
    void write(const QString& value);
    // Waits `ms` unless stopped first; false when stopped.
    bool pause(int ms);
    void say(const QString& line);
    void fail(StartUpFailure failure, const QString& detail);

    OpcClient& m_client;
    const QString m_libraryFolder;
    TagNames m_tags; // set by open(), then only read
    std::unique_ptr<LinkSupervisor> m_link;
    // The connection's handles, replaced when the connection comes back.
    std::mutex m_handlesMutex;
    int m_connection = -1;
    int m_group = -1;
    std::array<int, kIdentifierSlot + 1> m_items; // by slot; -1 when not registered
    int m_handshake = -1;                         // the last value written to the write tag; -1 none
    bool m_closed = false;
    QString m_previousIdentifier;     // the identifier at the poll before (reading thread)
    QString m_lastPollSaid;           // the identifier whose poll lines were last written
    bool m_identifierFailing = false; // the identifier's last read failed (reading thread)

    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    bool m_stopped = false;
};
