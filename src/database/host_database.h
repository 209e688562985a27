#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class Session;

// The embedded host database: its schemas (one file, flat names), sequences, `dual`, the triggers
// that store date texts as day counts, and the small demo plant.
namespace hostdb {

// Splits a script into statements at ';' outside literals and comments; a BEGIN ... END block
// stays whole.
QStringList splitScript(const QString& script);

// Runs every statement of a script on the session, as one unit.
void runScript(Session& session, const QString& script, const QVector<struct ScriptParam>& params = {});

struct ScriptParam {
    QString name;
    QString value;
};

// Creates the schema in an empty database.
void createSchema(Session& session);

// A reading that the demo plant accepts on one of its lines.
struct DemoReading {
    int lineId = 0;
    QString line;     // the line's description
    QString supplier; // conveyor supplier, empty for a line with a serial scale and reader
    QString reading;
};

// Adds the demo plant for this work station and user; returns one acceptable reading per line.
QVector<DemoReading> addDemoPlant(Session& session, const QString& stationName, const QString& user);

// Creates a database file at `path` (which must not exist yet) with the schema and, when asked,
// the demo plant. Built in a temporary file and moved into place only when complete, so a failure
// leaves nothing behind. Throws DatabaseError.
QVector<DemoReading> createDatabaseFile(const QString& path, const QString& user, bool demo,
                                        const QString& stationName);

} // namespace hostdb
