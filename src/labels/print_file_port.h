#pragma once

#include "message_step.h"

#include <QString>

// Sends a print file to a printer port; returns true when the label was not sent.
// The file is read whole in the ANSI code page (Windows-1252) and its lines joined without line ends:
// a missing file fails without a message; a file that cannot be read whole shows its message and
// nothing of it is sent; an empty file sends nothing and does not fail. The text then goes:
// - "GENERIC", in any case: to EnviaSpoolerRaw with the port name as the word;
// - "TSPRN" or "PRN", in exactly this case: to the module's current printer as a text device;
// - host:port: to a network label printer;
// - anything else: to a device or file path, overwritten;
// in Windows-1252, followed by CR LF. Each failure shows its own message through `show`, font 20,
// and the routine goes on (a failed write is still followed by the closing).
bool ImprimeArquivoPorta(const QString& fileName, const QString& portName, const MessageStep& show);
