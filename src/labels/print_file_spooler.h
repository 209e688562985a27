#pragma once

#include "message_step.h"

#include <QString>

// Hands a print file, unchanged, to the print server as a RAW job of the module's current printer:
// the printer is looked up, a job created, the file sent as its document, and the job scheduled.
// Returns 0 when the job was scheduled, else the print server's status code of the failed step
// (an IPP status, e.g. 1030 for a printer that does not exist). Each failure shows its message
// through `show`, font 9, and ends the routine; a job left unscheduled is cancelled.
int ImprimeArquivoSpooler(const QString& fileName, const MessageStep& show);
