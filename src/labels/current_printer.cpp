#include "current_printer.h"

#include "print_server.h"

#include <mutex>
#include <string>

namespace {

std::mutex selectionMutex;
// Guarded by selectionMutex. A plain string: no Qt shared data passes from one job's thread to
// another's (the reference counts are invisible to the thread checker in CI).
std::u16string selection;

} // namespace

QString selectedPrinter() {
    const std::lock_guard lock(selectionMutex);
    return QString::fromStdU16String(selection);
}

void selectPrinter(const QString& name) {
    std::u16string copy = name.toStdU16String();
    const std::lock_guard lock(selectionMutex);
    selection.swap(copy);
}

void clearPrinterSelection() {
    selectPrinter(QString());
}

QString currentPrinterName(PrintServer& server) {
    const QString selected = selectedPrinter();
    return selected.isEmpty() ? server.defaultPrinter() : selected;
}
