#pragma once

#include <QStringList>

// `station simulate`: plays the conveyor of a line against a running station, reading by reading,
// and sums up the answers. Returns the exit status.
int runSimulateCommand(const QStringList& args);
