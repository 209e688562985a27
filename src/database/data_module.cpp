#include "data_module.h"

#include "database_error.h"
#include "query.h"

void LanguageDispatcher::setActiveLanguage(int language) {
    if (language <= 0)
        throw DatabaseError(DatabaseError::Category::Other,
                            QStringLiteral("Idioma %1 inexistente no despachante de idiomas").arg(language));
    m_active = language;
    if (language <= languages.size())
        m_name = languages[language - 1];
}

TDataModule_Library::TDataModule_Library(const ModuleSettings& settings) : m_settings(settings) {
    Database1.setParams(settings.connectionParams());
    Database1.setClockOffsetDays(settings.serverClockOffsetHours / 24.0);
    Database1.afterConnect = [this](Session&) { Database1AfterConnect(); };
    DataModuleCreate();
}

void TDataModule_Library::Database1AfterConnect() {
    Query q;
    q.setSql(QStringLiteral("SET ROLE VELDA_USER IDENTIFIED BY ") + m_settings.rolePassword);
    q.execSQL();
    q.setSql(QStringLiteral("BEGIN VELDA.SET_NLS_PARAMETERS; END;"));
    q.execSQL();
    bool ok = false;
    double company = Database1.param(QStringLiteral("DEFAULT COMPANY")).trimmed().toDouble(&ok);
    if (!ok)
        company = 1;
    q.setSql(QStringLiteral("BEGIN VELDA.PKG_VELDA.SET_EMPRESA(:empresa); END;"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(company);
    q.execSQL();
}

void TDataModule_Library::SetEmpresa(double company) {
    Query q(QStringLiteral("BEGIN VELDA.PKG_VELDA.SET_EMPRESA(:empresa); END;"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(company);
    q.execSQL();
}
