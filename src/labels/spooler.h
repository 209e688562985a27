#pragma once

#include <QString>

// Sends `text` as UTF-8 bytes in a RAW job named "Spooler Document Name" to an installed printer.
// The first installed printer, in the order the system lists them, whose upper-cased name contains
// the upper-cased `word` becomes the module's current printer and gets the job; when none does (or
// the word is empty) the current printer gets it. Returns false when there is no printer, the print
// server cannot be reached or the job cannot be created or written; `failure` then says why, so that
// the caller counts the label as not printed.
bool EnviaSpoolerRaw(const QString& word, const QString& text, QString* failure = nullptr);
