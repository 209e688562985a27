#pragma once

#include "reading_source.h"

#include <condition_variable>
#include <mutex>

// A link whose devices the station does not drive yet: the cycle shows the link's texts and waits
// for its stop without taking a box.
class WaitingSource : public ReadingSource {
public:
    WaitingSource(QString waitingText, QString workingText, Traits traits);

    bool open(const LineSettings& line, QString* error) override;
    std::optional<Reading> next() override;
    bool answer(const Reading& reading, const QString& text, int timeoutMs, QString* why) override;
    void stop() override;
    void close() override {}

    QString waitingText() const override { return m_waitingText; }
    QString workingText() const override { return m_workingText; }
    Traits traits() const override { return m_traits; }

private:
    const QString m_waitingText;
    const QString m_workingText;
    const Traits m_traits;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
};
