#include "module_settings.h"

#include <QDir>
#include <QSettings>

QString ModuleSettings::defaultFile(const QString& folder) {
    const QString fromEnvironment = qEnvironmentVariable("PRODUCAO_AUTOMATICA_SETTINGS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(folder).filePath(QStringLiteral("producao_automatica.ini"));
}

ModuleSettings ModuleSettings::load(const QString& file) {
    ModuleSettings s;
    QSettings ini(file, QSettings::IniFormat);
    s.databasePath = ini.value(QStringLiteral("connection/database"), s.databasePath).toString();
    s.serverConnection = ini.value(QStringLiteral("connection/postgres"), s.serverConnection).toString();
    s.user = ini.value(QStringLiteral("connection/user"), s.user).toString();
    s.defaultCompany = ini.value(QStringLiteral("connection/default_company"), s.defaultCompany).toInt();
    s.rolePassword = ini.value(QStringLiteral("connection/role_password"), s.rolePassword).toString();
    s.serverClockOffsetHours =
        ini.value(QStringLiteral("clock/server_offset_hours"), s.serverClockOffsetHours).toDouble();
    s.labelPauseMs = ini.value(QStringLiteral("labels/pause_after_print_ms"), s.labelPauseMs).toInt();
    s.alarmSoundFile = ini.value(QStringLiteral("messages/alarm_sound_file"), s.alarmSoundFile).toString();
    return s;
}

QStringList ModuleSettings::connectionParams() const {
    return {QStringLiteral("SERVER NAME=%1").arg(database()), QStringLiteral("USER NAME=%1").arg(user),
            QStringLiteral("DEFAULT COMPANY=%1").arg(defaultCompany)};
}
