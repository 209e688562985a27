#pragma once

#include <QString>

class PrintServer;

// The module's current printer: one selection for the whole process, shared by every label job.
// Until something selects a printer (or after the selection is cleared) the system's default
// printer is the current one. Safe to call from any thread.

QString selectedPrinter(); // empty: none selected, the default printer is meant
void selectPrinter(const QString& name);
void clearPrinterSelection();

// The selected printer, else the server's default printer; empty when there is neither.
QString currentPrinterName(PrintServer& server);
