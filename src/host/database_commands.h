#pragma once

#include <QStringList>

// `station db init` and `station sql`. Each returns the process exit status.
int runDbCommand(const QStringList& args);
int runSqlCommand(const QStringList& args);
