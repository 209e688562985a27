#pragma once

#include "printer_error.h"

#include <QString>

// Sends one label text to a printer port, as UTF-8 followed by CR LF:
// - a blank text (nothing but blanks and control characters) sends nothing;
// - "GENERIC", in any case: a RAW job on the installed printer whose name contains "Generic";
// - "TSPRN", in exactly this case: the module's current printer as a text device;
// - host:port (127.0.0.1:9100): a network label printer over TCP;
// - anything else: a device or file path, overwritten.
// Any failure throws PrinterError "Problemas ao abrir conexão com a porta <port> da impressora !".
void EnviaPortaImpressora(const QString& text, const QString& portName);
