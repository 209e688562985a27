#pragma once

// Start-up choices the station program and its tools make the same way, so that a picture taken
// by a tool shows the station as the operator's login and display would.

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QtGlobal>

// The database user when none is given: the operating-system login in upper case.
inline QString defaultDatabaseUser() {
    QString login = qEnvironmentVariable("USER");
    if (login.isEmpty())
        login = qEnvironmentVariable("LOGNAME", QStringLiteral("STATION"));
    return login.toUpper();
}

// Without a display (and without a platform chosen by the caller) windows are drawn offscreen.
// Must run before the application object reads the platform.
// Returns true when it chose offscreen.
inline bool useOffscreenWithoutDisplay() {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

// Why a command line cannot be taken, in one line for the user (empty when it can): an unknown
// option, a malformed one, or an argument left over. `parsed` is what parser.parse() returned.
inline QString commandLineProblem(const QCommandLineParser& parser, bool parsed) {
    const auto dashed = [](const QString& name) {
        return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    };
    if (!parsed) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return QStringLiteral("opção desconhecida: %1").arg(dashed(unknown.first()));
        return QStringLiteral("argumento inválido: %1").arg(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("argumento a mais: %1").arg(parser.positionalArguments().first());
    return QString();
}
