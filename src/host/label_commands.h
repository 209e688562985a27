#pragma once

#include <QStringList>

// `station labels`: the label journal, newest first.
int runLabelsCommand(const QStringList& args);
// `station reprint`: a box's label queued again for its printer, as the user's reprint.
int runReprintCommand(const QStringList& args);
// `station label`: a box's label as its printer prints it, in a PNG picture.
int runLabelCommand(const QStringList& args);
