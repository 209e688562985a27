#pragma once

#include <QStringList>

// `station open` and `station run`: the host's start-up of the module, as the plant's ERP does it.
// They need the application object, which main creates first. Each returns the exit status.
int runOpenCommand(const QStringList& args);
int runRunCommand(const QStringList& args);
