#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

// The last text a device event handed over (a reader packet, a scale frame, a conveyor message):
// each event replaces it whole, and the reading thread reads, clears or waits for a newer one.
// The text crosses threads as a plain copy, never as shared Qt data.
class DeviceField {
public:
    using Clock = std::chrono::steady_clock;

    // Any thread: the new text, and whoever waits is woken.
    void replace(const QString& text);
    // Any thread: the text is added to what is there (a stream read in pieces). Past `keepAtMost`
    // characters only the newest are kept: nobody may be taking them for a long while.
    void append(const QString& text, qsizetype keepAtMost = -1);
    void clear();
    // The text, which the field then forgets.
    QString take();
    QString value() const;
    // How many texts were handed over so far: a waiter tells a new one by it.
    std::uint64_t version() const;

    // Waits until a text newer than `seen` arrives (true), the deadline passes or the field is
    // stopped (false).
    bool waitForNewer(std::uint64_t seen, Clock::time_point deadline) const;
    // Ends every wait for good.
    void stop();
    bool stopped() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::u16string m_text;
    std::uint64_t m_version = 0;
    bool m_stopped = false;
};
