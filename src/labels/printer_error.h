#pragma once

#include <QString>
#include <stdexcept>

// A label that could not reach its printer, or a print file that could not be made. message() is
// the text the operator sees; what() holds the same text in UTF-8. detail() is what the printer
// itself said, when it said something (a network printer out of paper).
class PrinterError : public std::runtime_error {
public:
    explicit PrinterError(const QString& message, const QString& detail = QString())
        : std::runtime_error(message.toStdString()), m_message(message), m_detail(detail) {}

    const QString& message() const { return m_message; }
    const QString& detail() const { return m_detail; }

private:
    QString m_message;
    QString m_detail;
};
