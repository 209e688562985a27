#pragma once

#include <QStringList>

// `station simulate`: plays the equipment of a line against a running station, box by box, and
// sums up what it heard: the Torfresma conveyor here, the Aplipack host and the direct line's
// reader and scale in peers of their own. Returns the exit status.
int runSimulateCommand(const QStringList& args);
