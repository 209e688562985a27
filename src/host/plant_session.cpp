#include "plant_session.h"

#include "module_settings.h"
#include "session.h"

#include <QCoreApplication>

ModuleSettings hostSettings() {
    return ModuleSettings::load(ModuleSettings::defaultFile(QCoreApplication::applicationDirPath()));
}

void openPlantSession(Session& session, const QString& database, const QString& user,
                      const ModuleSettings& settings) {
    session.setClockOffsetDays(settings.serverClockOffsetHours / 24.0);
    if (Session::isServerConnection(database))
        session.openServer(database, user);
    else
        session.open(database, user);
    session.run(QStringLiteral("BEGIN VELDA.PKG_VELDA.SET_EMPRESA(:empresa); END;"),
                {Bind{QStringLiteral("empresa"), settings.defaultCompany}});
}
