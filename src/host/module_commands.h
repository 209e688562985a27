#pragma once

#include <QStringList>

// `station open`, `station run` and `station search`: the host's start-up of the module, as the plant's ERP
// does it. They need the application object, which main creates first. Each returns the exit status.
int runOpenCommand(const QStringList& args);
int runRunCommand(const QStringList& args);
// Prints the values chosen in the search dialog, one per line; 1 when it was cancelled.
int runSearchCommand(const QStringList& args);
