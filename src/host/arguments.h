#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

// A usage error of the command line: the message is for the person who typed it.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The options of one `station` command: `--name value`, `--flag`, and repeatable `--param`.
class Arguments {
public:
    // `valued` names the options that take a value; every other `--x` is a flag.
    Arguments(const QStringList& args, const QStringList& valued, const QStringList& flags);

    bool has(const QString& option) const;
    QString value(const QString& option, const QString& fallback = QString()) const;
    QString required(const QString& option) const;
    QStringList values(const QString& option) const;

    // The database user: --user, else the operating-system login in upper case.
    QString user() const;

private:
    QList<QPair<QString, QString>> m_options;
};
