#include "aplipack_source.h"

#include "device_messages.h"
#include "device_thread.h"
#include "last_conveyor_message.h"
#include "reading_string.h"
#include "tcp_client_link.h"
#include "windows1252.h"

#include <QStringList>
#include <stdexcept>

AplipackSource::AplipackSource(std::shared_ptr<LastConveyorMessage> lastMessage)
    : m_lastMessage(std::move(lastMessage)) {}

AplipackSource::~AplipackSource() {
    m_received->stop();
    if (m_link)
        m_link->supervisor().changed = nullptr; // the link may go after the source
    devicethread::release(m_link);
}

bool AplipackSource::open(const LineSettings& line, QString*) {
    m_link = new TcpClientLink(QStringLiteral("Host Aplipack"));
    // Each message the host sends replaces the last one (trimmed, Windows-1252 text).
    m_link->received = [field = m_received](const QByteArray& bytes) {
        field->replace(fromWindows1252(bytes).trimmed());
    };
    reportChangesOf(m_link->supervisor());
    // A host that does not answer now is only said: it is tried again while the cycle waits for
    // its messages.
    if (!m_link->open(line.host, line.port) && warn)
        warn(devicemessages::portMissing(m_link->address()));
    return true;
}

std::optional<ReadingSource::Reading> AplipackSource::next() {
    if (log)
        log(QStringLiteral("Aplipack"));
    for (;;) {
        const std::uint64_t seen = m_received->version();
        const QString message = m_received->value();
        if (log)
            log(QStringLiteral("Aguardando Valor"));
        if (m_received->stopped())
            return std::nullopt;
        // A message is looked at once: the one taken stays in the field until the next arrives.
        if (!message.isEmpty() && seen != m_lookedAt) {
            m_lookedAt = seen;
            if (m_lastMessage->takeIfNew(message))
                return readingOf(message);
            if (ignored)
                ignored(message);
        }
        m_received->waitForNewer(seen, DeviceField::Clock::time_point::max());
    }
}

ReadingSource::Reading AplipackSource::readingOf(const QString& message) const {
    using readingstring::AplipackMessage;
    Reading reading{message};
    if (AplipackMessage::isNotRead(message)) {
        reading.error = ReadingError::NotRead;
        return reading;
    }
    const AplipackMessage fields = AplipackMessage::cut(message);
    // The weight is converted first: a message whose weight is no number is a fault, whatever
    // its code.
    QString grams;
    try {
        grams = readingstring::aplipackGrams(fields.weight);
    } catch (const std::invalid_argument& e) {
        reading.fault = QString::fromStdString(e.what());
        return reading;
    }
    if (fields.alphanumericCode.isEmpty() || fields.alphanumericCode == u"000000") {
        reading.error = ReadingError::NoSerial;
        return reading;
    }
    const PreLabel preLabel = findPreLabelByCode ? findPreLabelByCode(fields.alphanumericCode) : PreLabel{};
    if (databaseUnavailable(reading, preLabel.unavailable))
        return reading;
    if (!preLabel.found) {
        reading.error = ReadingError::PreLabelNotFound;
        return reading;
    }
    reading.lineId = preLabel.lineId;
    const Line line = findLine ? findLine(preLabel.lineId) : Line{};
    if (databaseUnavailable(reading, line.unavailable))
        return reading;
    if (!line.found) {
        reading.error = ReadingError::LineNotFound;
        return reading;
    }
    try {
        reading.text = readingstring::aplipackReading(fields, QString::number(preLabel.serial), grams);
    } catch (const std::invalid_argument& e) {
        reading.fault = QString::fromStdString(e.what());
    }
    return reading;
}

void AplipackSource::stop() {
    m_received->stop();
}

void AplipackSource::close() {
    devicethread::call(m_link, "close");
}

QString AplipackSource::waitingText() const {
    return QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack...");
}

QString AplipackSource::workingText() const {
    return QStringLiteral("Executando Processo...");
}
