#pragma once

#include <QString>
#include <stdexcept>

// An error of the database layer. The category says what kind of trouble it is, so a caller can
// react (a lost connection, a broken constraint, a construct the embedded database does not run);
// the message is Portuguese and is what the operator or the engineer reads.
class DatabaseError : public std::runtime_error {
public:
    enum class Category { Connection, Constraint, Syntax, Unsupported, NotFound, Busy, Conversion, Other };

    DatabaseError(Category category, const QString& message, int backendCode = 0)
        : std::runtime_error(message.toStdString()), m_category(category), m_message(message),
          m_backendCode(backendCode) {}

    Category category() const { return m_category; }
    // Whether `e` says the database could not be reached now (busy past the wait, or its server
    // away), rather than that a statement was wrong: the same work may succeed later.
    static bool isUnavailability(const std::exception& e) {
        const auto* error = dynamic_cast<const DatabaseError*>(&e);
        return error && (error->m_category == Category::Busy || error->m_category == Category::Connection);
    }
    const QString& message() const { return m_message; }
    int backendCode() const { return m_backendCode; }

private:
    Category m_category;
    QString m_message;
    int m_backendCode;
};
