#pragma once

#include "module_settings.h"
#include "session.h"

#include <QString>
#include <QStringList>

// The language dispatcher of the data module: languages numbered from 1. The module's own texts
// stay Portuguese whatever is chosen; the number is kept for the host's translated components.
class LanguageDispatcher {
public:
    const QStringList languages{QStringLiteral("Portuguese"), QStringLiteral("Spanish"),
                                QStringLiteral("English")};

    int activeLanguage() const { return m_active; }
    QString activeLanguageName() const { return m_name; }
    // 1 to 3 selects that language; above 3 is kept as a number and the name stays as it was;
    // 0 or below throws, as there is no language at that position.
    void setActiveLanguage(int language);

private:
    int m_active = 1;
    QString m_name = QStringLiteral("Portuguese");
};

// The data module: the database session `Database1` that every query of the module runs on.
class TDataModule_Library {
public:
    explicit TDataModule_Library(const ModuleSettings& settings);

    Session Database1{QStringLiteral("Data_Base")};
    LanguageDispatcher siLangDispatcher_Main;

    // Creation handler: without a component-library translation file there is nothing to load.
    void DataModuleCreate() {}
    // Connection set-up when the session logs in by itself.
    void Database1AfterConnect();
    void SetEmpresa(double company);

private:
    ModuleSettings m_settings;
};
