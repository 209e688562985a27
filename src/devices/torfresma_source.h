#pragma once

#include "reading_source.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class TorfresmaServer;

// A Torfresma conveyor as a reading source: the conveyor connects to the station's server, sends
// one reading per box and hears "200: ..." or "400: ..." on the connection the reading came on.
// A message equal to the last one taken is not taken again.
class TorfresmaSource : public ReadingSource {
public:
    explicit TorfresmaSource(std::shared_ptr<LastConveyorMessage> lastMessage);
    ~TorfresmaSource() override;

    bool open(const LineSettings& line, QString* error) override;
    std::optional<Reading> next() override;
    bool answer(const Reading& reading, const QString& text, int timeoutMs, QString* why) override;
    void stop() override;
    void close() override;

    QString waitingText() const override;
    QString workingText() const override;
    Traits traits() const override;

    // The server the conveyor connects to (null before open); its own thread only.
    TorfresmaServer* server() const { return m_server; }
    // The same for any source: null unless it is a Torfresma link (tests and tools use it).
    static TorfresmaServer* serverOf(ReadingSource& source) {
        auto* torfresma = dynamic_cast<TorfresmaSource*>(&source);
        return torfresma ? torfresma->server() : nullptr;
    }

private:
    // Where the server's thread wakes the reading thread; shared with the server's signal, which
    // may outlive this object by a turn of the event loop.
    struct Wakeup {
        std::mutex mutex;
        std::condition_variable arrived;
        quint64 count = 0;
        bool stopped = false;
    };

    std::shared_ptr<LastConveyorMessage> m_lastMessage;
    std::shared_ptr<Wakeup> m_wakeup = std::make_shared<Wakeup>();
    TorfresmaServer* m_server = nullptr; // made by open() on the main thread, owned here
};
