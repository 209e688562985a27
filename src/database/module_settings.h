#pragma once

#include <QString>
#include <QStringList>

// The module's own settings, read from an INI file: the connection the session makes when no host
// has handed it one, the password of the database role, and the database clock's offset.
// Defaults live here and nowhere else. The role password is never logged or shown.
struct ModuleSettings {
    QString databasePath;     // [connection] database: a database file
    QString serverConnection; // [connection] postgres: a plant's server, host=… dbname=… user=…
    QString user;             // [connection] user
    int defaultCompany = 1;   // [connection] default_company
    QString rolePassword;     // [connection] role_password
    double serverClockOffsetHours = 0; // [clock] server_offset_hours
    // The standard message box's alarm (a WAV file); the system beep when it does not exist.
    QString alarmSoundFile = QStringLiteral("c:\\work\\Erro.wav"); // [messages] alarm_sound_file
    // The pause after a printed label before the printer takes the next one.
    int labelPauseMs = 800; // [labels] pause_after_print_ms

    // The file named by PRODUCAO_AUTOMATICA_SETTINGS, else `producao_automatica.ini` in `folder`.
    static QString defaultFile(const QString& folder);
    // Missing file or keys keep the defaults.
    static ModuleSettings load(const QString& file);

    // The plant's database: the server when one is named, else the file.
    QString database() const { return serverConnection.isEmpty() ? databasePath : serverConnection; }

    // The session's own parameter list (no password in it).
    QStringList connectionParams() const;
};
