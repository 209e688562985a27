#pragma once

#include "device_field.h"
#include "reading_source.h"

#include <memory>

class TcpClientLink;

// An Aplipack conveyor as a reading source: the station connects to the conveyor's host, which
// sends one message per box; the station finds the box's pre-label by the message's alphanumeric
// code and rebuilds the reading string from it. Nothing goes back to the host. A message equal to
// the last one taken is not taken again.
class AplipackSource : public ReadingSource {
public:
    explicit AplipackSource(std::shared_ptr<LastConveyorMessage> lastMessage);
    ~AplipackSource() override;

    bool open(const LineSettings& line, QString* error) override;
    std::optional<Reading> next() override;
    bool answer(const Reading&, const QString&, int, QString*) override { return true; }
    void stop() override;
    void close() override;

    QString waitingText() const override;
    QString workingText() const override;
    Traits traits() const override { return {}; }

    // The reading a message makes, with the pre-label and line looked up through the source's
    // lookups (reading thread).
    Reading readingOf(const QString& message) const;

private:
    std::shared_ptr<LastConveyorMessage> m_lastMessage;
    std::shared_ptr<DeviceField> m_received = std::make_shared<DeviceField>();
    TcpClientLink* m_link = nullptr; // made by open() on the main thread, owned here
    std::uint64_t m_lookedAt = 0;   // the version of the last message taken or left
};
