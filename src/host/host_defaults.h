#pragma once

// Start-up choices the station program and its tools make the same way, so that a picture taken
// by a tool shows the station as the operator's login and display would.

#include <QByteArray>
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
