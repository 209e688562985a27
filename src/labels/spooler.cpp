#include "spooler.h"

#include "current_printer.h"
#include "print_server.h"
#include "raw_print_job.h"

bool EnviaSpoolerRaw(const QString& word, const QString& text, QString* failure) {
    const auto fail = [failure](const QString& why) {
        if (failure)
            *failure = why;
        return false;
    };
    PrintServer server;
    if (!server.connected())
        return fail(server.error());

    // The job goes to the printer chosen here even when another job changes the selection meanwhile.
    QString printer;
    const QString wanted = word.toUpper();
    if (!wanted.isEmpty()) {
        for (const QString& name : server.printers()) {
            if (name.toUpper().contains(wanted)) {
                printer = name;
                selectPrinter(name);
                break;
            }
        }
    }
    if (printer.isEmpty())
        printer = currentPrinterName(server);
    if (printer.isEmpty())
        return fail(QStringLiteral("Nenhuma impressora instalada"));

    RawPrintJob job(server, printer);
    if (!job.send(QStringLiteral("Spooler Document Name"), text.toUtf8()))
        return fail(job.error());
    return true;
}
