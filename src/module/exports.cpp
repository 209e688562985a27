// The module's exported entry points. The host calls them with C linkage; no C++ exception ever
// crosses this boundary: a failure is kept for LastErrorMessage.
#include "module_state.h"

#include "database_error.h"

#include <QApplication>
#include <QStringList>
#include <cstdint>
#include <string>

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string& lastError() {
    static std::string message;
    return message;
}

// The host creates its application object before it loads the module; a host without one gets
// the module's own.
int applicationArgc = 1;
char applicationName[] = "producao_automatica";
char* applicationArgv[] = {applicationName, nullptr};
QApplication* ownApplication = nullptr;

__attribute__((constructor)) void loadModule() {
    if (!QCoreApplication::instance())
        ownApplication = new QApplication(applicationArgc, applicationArgv);
}

// The start-up routine runs once, before the body of the first export the host calls. The loader
// would run it before the module's own static objects are made (they come later in link order),
// and the module-wide windows use them as they are built.
void startModule() {
    static bool started = false;
    if (started)
        return;
    started = true;
    module::InitializeModule();
}

template <typename Body> void guarded(Body body) {
    lastError().clear();
    try {
        startModule();
        body();
    } catch (const DatabaseError& e) {
        lastError() = e.message().toStdString();
    } catch (const std::exception& e) {
        lastError() = e.what();
    } catch (...) {
        lastError() = "erro desconhecido";
    }
}

} // namespace

MODULE_EXPORT void DBSync(int32_t, void* handle, int32_t) {
    guarded([handle] { module::DBSync(static_cast<sqlite3*>(handle)); });
}

// Beside DBSync, for a host on a PostgreSQL server: its connection text and its session's user,
// language and company (see module::DBSyncServer).
MODULE_EXPORT void DBSyncServer(const char* connectionText, const char* user, int32_t language,
                                int32_t company) {
    guarded([=] {
        module::DBSyncServer(QString::fromUtf8(connectionText),
                             {QStringLiteral("USER NAME=") + QString::fromUtf8(user),
                              QStringLiteral("LANGUAGE=") + QString::number(language),
                              QStringLiteral("DEFAULT COMPANY=") + QString::number(company)});
    });
}

MODULE_EXPORT void Ex_F_ProducaoAutomatizada(int32_t, uint8_t modal) {
    guarded([modal] { module::Ex_F_ProducaoAutomatizada(modal != 0); });
}

MODULE_EXPORT void LibExit() {
    guarded([] { module::LibExit(); });
}

MODULE_EXPORT int RunStationHeadless(int32_t line) {
    int status = 2;
    guarded([&] { status = module::RunStationHeadless(line); });
    return status;
}

// The values chosen, UTF-8, one per line; they stay valid until the next call. NULL when the user
// cancelled or the call failed (LastErrorMessage then says why).
MODULE_EXPORT const char* OpenSearchDialog(const char* sql, uint8_t multiple, const char* find) {
    static std::string chosen;
    const char* result = nullptr;
    guarded([&] {
        const std::optional<QString> text =
            find ? std::optional<QString>(QString::fromUtf8(find)) : std::nullopt;
        const auto values = module::OpenSearchDialog(QString::fromUtf8(sql ? sql : ""), multiple != 0, text);
        if (values) {
            chosen = values->join(u'\n').toStdString();
            result = chosen.c_str();
        }
    });
    return result;
}

MODULE_EXPORT const char* LastErrorMessage() {
    return lastError().c_str();
}
