// The module's exported entry points. The host calls them with C linkage; no C++ exception ever
// crosses this boundary: a failure is kept for LastErrorMessage.
#include "module_state.h"

#include "database_error.h"

#include <QApplication>
#include <cstdint>
#include <string>

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string& lastError() {
    static std::string message;
    return message;
}

template <typename Body> void guarded(Body body) {
    lastError().clear();
    try {
        body();
    } catch (const DatabaseError& e) {
        lastError() = e.message().toStdString();
    } catch (const std::exception& e) {
        lastError() = e.what();
    } catch (...) {
        lastError() = "erro desconhecido";
    }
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
    guarded([] { module::InitializeModule(); });
}

} // namespace

MODULE_EXPORT void DBSync(int32_t, void* handle, int32_t) {
    guarded([handle] { module::DBSync(static_cast<sqlite3*>(handle)); });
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

MODULE_EXPORT const char* LastErrorMessage() {
    return lastError().c_str();
}
