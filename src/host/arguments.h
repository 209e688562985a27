#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

// A usage error of the command line: the message is for the person who typed it, and the usage
// of the command follows it when it is known.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message, const QString& usage = QString())
        : std::runtime_error(message.toStdString()), m_message(message), m_usage(usage) {}
    const QString& message() const { return m_message; }
    const QString& usage() const { return m_usage; }

private:
    QString m_message;
    QString m_usage;
};

// --help (or -h) was given: the usage goes to standard output and the program ends well.
class HelpRequested : public std::runtime_error {
public:
    explicit HelpRequested(const QString& usage) : std::runtime_error("help"), m_usage(usage) {}
    const QString& usage() const { return m_usage; }

private:
    QString m_usage;
};

// One command of `station`: its name, its options and the texts of its usage.
struct CommandInfo {
    QString name;       // "db init", "sql", ...
    QString synopsis;   // the options, as the usage line shows them
    QString summary;    // one line on what it does
    QStringList valued; // options that take a value
    QStringList flags;  // options that do not
};
// In the order `station --help` lists them.
const QList<CommandInfo>& stationCommands();
const CommandInfo* findCommand(const QString& name);

// `station --help`: every command with its options.
QString programUsage();
// The usage of one command: its synopsis, what it does and each option.
QString commandUsage(const QString& command);

// The options of one `station` command, parsed with QCommandLineParser: `--name value`, `--flag`,
// and repeatable ones such as `--param`. Throws HelpRequested on --help and UsageError on an
// unknown option, a missing value or an argument that is not an option.
class Arguments {
public:
    // `command` names an entry of stationCommands(), which lists its options; `args` follow the
    // command's name on the command line.
    Arguments(const QString& command, const QStringList& args);
    ~Arguments();

    bool has(const QString& option) const;
    QString value(const QString& option, const QString& fallback = QString()) const;
    QString required(const QString& option) const;
    QStringList values(const QString& option) const;
    // A whole number of at least `minimum`, or `fallback` when the option is absent.
    int number(const QString& option, int fallback, int minimum) const;

    // The plant's database: --db (a file, or a server's postgresql://… or host=… dbname=… text),
    // else the settings' [connection] postgres, else their [connection] database. Throws
    // UsageError when none names one.
    QString database() const;
    // The database user: --user, else the operating-system login in upper case.
    QString user() const;

    // A UsageError about this command's arguments, with its usage.
    UsageError error(const QString& message) const;

private:
    std::unique_ptr<QCommandLineParser> m_parser;
    QString m_usage;
};
