#pragma once

#include <QString>
#include <stdexcept>

// A label that could not reach its printer, or a print file that could not be made. message() is
// the text the operator sees; what() holds the same text in UTF-8.
class PrinterError : public std::runtime_error {
public:
    explicit PrinterError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}

    const QString& message() const { return m_message; }

private:
    QString m_message;
};
