#pragma once

#include <QString>

// Stamps a label layout's last use (its data_utilizacao) when a label printed with it. The stamp
// is a durable write of its own; on a line that prints a label every second or two it would double
// the station's disk syncs and hold the shared session from the next box. So a layout is stamped at
// most once a minute from this process: the date stays the last use to the minute.
void stampLayoutUse(const QString& databaseName, double layoutId);

// Forgets the stamps made (a test starts from none).
void forgetLayoutStamps();
