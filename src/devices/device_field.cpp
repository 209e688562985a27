#include "device_field.h"

void DeviceField::replace(const QString& text) {
    {
        std::lock_guard lock(m_mutex);
        m_text = text.toStdU16String();
        ++m_version;
    }
    m_changed.notify_all();
}

void DeviceField::append(const QString& text, qsizetype keepAtMost) {
    {
        std::lock_guard lock(m_mutex);
        m_text += text.toStdU16String();
        if (keepAtMost >= 0 && m_text.size() > size_t(keepAtMost))
            m_text.erase(0, m_text.size() - size_t(keepAtMost));
        ++m_version;
    }
    m_changed.notify_all();
}

QString DeviceField::take() {
    std::lock_guard lock(m_mutex);
    QString text = QString::fromStdU16String(m_text);
    m_text.clear();
    return text;
}

void DeviceField::clear() {
    std::lock_guard lock(m_mutex);
    m_text.clear();
}

QString DeviceField::value() const {
    std::lock_guard lock(m_mutex);
    return QString::fromStdU16String(m_text);
}

std::uint64_t DeviceField::version() const {
    std::lock_guard lock(m_mutex);
    return m_version;
}

bool DeviceField::waitForNewer(std::uint64_t seen, Clock::time_point deadline) const {
    std::unique_lock lock(m_mutex);
    m_changed.wait_until(lock, deadline, [&] { return m_stopped || m_version != seen; });
    return !m_stopped && m_version != seen;
}

void DeviceField::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

bool DeviceField::stopped() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
}
