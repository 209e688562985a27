#include "current_printer.h"

#include "print_server.h"

#include <mutex>

namespace {

std::mutex selectionMutex;
QString selection; // guarded by selectionMutex

} // namespace

QString selectedPrinter() {
    const std::lock_guard lock(selectionMutex);
    // A deep copy: the caller's string shares no data with the one other threads replace.
    return QString(selection.constData(), selection.size());
}

void selectPrinter(const QString& name) {
    const QString copy(name.constData(), name.size());
    const std::lock_guard lock(selectionMutex);
    selection = copy;
}

void clearPrinterSelection() {
    selectPrinter(QString());
}

QString currentPrinterName(PrintServer& server) {
    const QString selected = selectedPrinter();
    return selected.isEmpty() ? server.defaultPrinter() : selected;
}
