#include "module_state.h"

#include "host_database.h"
#include "postgres_engine.h"

#include "application_errors.h"
#include "data_module.h"
#include "database_error.h"
#include "day_count.h"
#include "error_dialog.h"
#include "host_database.h"
#include "label_job.h"
#include "label_printers.h"
#include "label_messages.h"
#include "module_settings.h"
#include "query_helpers.h"
#include "search_dialog_ordered.h"
#include "search_dialog_parameter.h"
#include "search_dialog_plain.h"
#include "search_dialog_report.h"
#include "standard_message.h"
#include "station_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <dlfcn.h>

TF_PesquisaGlobal* F_PesquisaGlobal = nullptr;
TF_PesquisaGlobal2* F_PesquisaGlobal2 = nullptr;
TF_PesquisaGlobal5* F_PesquisaGlobal5 = nullptr;
TF_PesquisaGlobal5Report* F_PesquisaGlobal5Report = nullptr;
TF_Erro* F_Erro = nullptr;
TDataModule_Library* DataModule_Library = nullptr;
QPointer<TF_ProducaoAutomatizada> F_ProducaoAutomatizada;

namespace module {
namespace {

// The folder this library was loaded from: its settings file lives there.
QString moduleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

template <typename T> T* created(T* object, const char* name) {
    object->setObjectName(QLatin1String(name));
    lifecycleLog() << QStringLiteral("create %1").arg(QLatin1String(name));
    return object;
}

template <typename T> void release(T*& variable, const char* name) {
    T* object = variable;
    variable = nullptr; // the variable is none before the object goes
    delete object;
    lifecycleLog() << QStringLiteral("free %1").arg(QLatin1String(name));
}

} // namespace

QStringList& lifecycleLog() {
    static QStringList log;
    return log;
}

void InitializeModule() {
    // The search dialogs are the module's share of the host's common ones: made here, kept until
    // LibExit, opened only by a host (OpenSearchDialog).
    F_PesquisaGlobal = created(new TF_PesquisaGlobal, "F_PesquisaGlobal");
    F_PesquisaGlobal2 = created(new TF_PesquisaGlobal2, "F_PesquisaGlobal2");
    F_PesquisaGlobal5 = created(new TF_PesquisaGlobal5, "F_PesquisaGlobal5");
    F_PesquisaGlobal5Report = created(new TF_PesquisaGlobal5Report, "F_PesquisaGlobal5Report");
    F_Erro = created(new TF_Erro, "F_Erro");
    const ModuleSettings settings = ModuleSettings::load(ModuleSettings::defaultFile(moduleFolder()));
    TF_MensagemPadrao::setAlarmSoundFile(settings.alarmSoundFile);
    // Label jobs tell the operator in the standard message box, on the main thread.
    TGeraEtiquetaTesteira::setPauseAfterPrintMs(settings.labelPauseMs);
    labelmessages::install(
        [](const QString& text, int fontSize, bool sound) { ExibeMensagemPadrao(text, fontSize, sound); });
    DataModule_Library = new TDataModule_Library(settings);
    lifecycleLog() << QStringLiteral("create DataModule_Library");
    // Conversions between dates and text follow the short date format dd/mm/yyyy from here on.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

namespace {

// From here on an error that escapes a window's handler goes to the error dialog.
void routeErrorsToTheDialog() {
    apperrors::setHandler([](QObject* sender, const QString& message) {
        if (!F_Erro)
            throw std::runtime_error("o diálogo de erro já foi liberado");
        F_Erro->Translate(sender, message);
    });
}

void useHostLanguage(const Session& session) {
    bool ok = false;
    int language = session.param(QStringLiteral("LANGUAGE")).trimmed().toInt(&ok);
    if (!ok)
        language = 1;
    DataModule_Library->siLangDispatcher_Main.setActiveLanguage(language);
}

} // namespace

void DBSyncServer(const QString& connectionText, const QStringList& params) {
    routeErrorsToTheDialog();
    Session& session = DataModule_Library->Database1;
    session.close();
    session.setParams(QStringList{QStringLiteral("SERVER NAME=") + connectionText} + params);
    // The first statement logs in and sets the session up; a refused login or a database without
    // the schema is said now, not at the first box.
    hostdb::checkServerSchema(session, PostgresEngine::describe(connectionText));
    useHostLanguage(session);
}

void DBSync(sqlite3* handle) {
    routeErrorsToTheDialog();
    Session& session = DataModule_Library->Database1;
    session.close();
    session.adopt(handle);
    const QString params = ReadHostSessionParams();
    // The parameter list can only be replaced while the session has no connection.
    session.close();
    session.setParams(params.isEmpty() ? QStringList() : params.split(QStringLiteral("\r\n")));
    session.adopt(handle);
    useHostLanguage(session);
}

bool clocksTooFarApart(double serverDays, double localDays) {
    return serverDays - 0.125 > localDays || serverDays + 0.125 < localDays;
}

void ShowStationWindow(TF_ProducaoAutomatizada* window, bool modal) {
    double server = 0;
    try {
        server = daycount::fromDateTime(GetServerDateTime());
    } catch (...) {
        delete window;
        throw;
    }
    const double local = daycount::fromDateTime(QDateTime::currentDateTime());
    if (!modal) {
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        return;
    }
    if (clocksTooFarApart(server, local)) {
        QMessageBox::warning(nullptr, QStringLiteral(".:: Advertência ::."),
                             QStringLiteral("Data/hora do servidor é muito diferente do computador local."),
                             QMessageBox::Ok);
    } else {
        window->exec();
    }
    delete window;
}

void Ex_F_ProducaoAutomatizada(bool modal) {
    auto* window = new TF_ProducaoAutomatizada;
    F_ProducaoAutomatizada = window;
    ShowStationWindow(window, modal);
}

std::optional<QStringList> OpenSearchDialog(const QString& sql, bool multiple,
                                            const std::optional<QString>& find) {
    if (!F_PesquisaGlobal5Report)
        throw std::runtime_error("a pesquisa já foi liberada");
    TF_PesquisaGlobal5Report& dialog = *F_PesquisaGlobal5Report;
    dialog.parametrosPesquisa.Sql = sql;
    dialog.parametrosPesquisa.utilizaMultiplasSelecao = multiple;
    if (find)
        dialog.setInitialSearchText(*find);
    // Nobody sees an offscreen window: it must not wait for a choice.
    dialog.setUnattended(QGuiApplication::platformName() == u"offscreen");
    return dialog.Open();
}

void LibExit() {
    apperrors::clearHandler(); // it would name the error dialog freed below
    // Label jobs still printing use the session freed below: they finish first (a message they
    // still have to tell goes to standard error, as no box can be shown from here).
    labelmessages::uninstall();
    // The printers' threads end after the label in hand; what still waits stays in the journal and
    // goes at the next start.
    LabelPrinters::module().stopAll();
    TGeraEtiquetaTesteira::waitForAll();
    release(F_PesquisaGlobal, "F_PesquisaGlobal");
    release(F_PesquisaGlobal2, "F_PesquisaGlobal2");
    release(F_PesquisaGlobal5, "F_PesquisaGlobal5");
    release(F_PesquisaGlobal5Report, "F_PesquisaGlobal5Report");
    release(F_Erro, "F_Erro");
    release(DataModule_Library, "DataModule_Library");
}

} // namespace module
