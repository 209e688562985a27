#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class Session;
struct sqlite3;

// The embedded host database: its schemas (one file, flat names), sequences, `dual`, the triggers
// that store date texts as day counts, and the small demo plant.
namespace hostdb {

// Runs every statement of a script on the session, as one unit.
void runScript(Session& session, const QString& script, const QVector<struct ScriptParam>& params = {});

struct ScriptParam {
    QString name;
    QString value;
};

// The version of the schema this program makes and expects, kept in the file's PRAGMA user_version.
// It grows whenever a table or column the station uses changes.
//   1  the first schema
//   2  items' produced totals kept by triggers on the box records
//   3  the label journal (velda_pcp.fila_etiqueta)
//   4  the journal's labels indexed by state and day
constexpr int kSchemaVersion = 4;

// Creates the schema in an empty database, with its version.
void createSchema(Session& session);

// The schema version written in the file (PRAGMA user_version).
int schemaVersion(sqlite3* db);
// The schema version of the session's database, on either engine; 0 when it has no host schema.
int schemaVersion(Session& session);
// Brings a server database made by the previous version of this program up to this one; refuses
// (DatabaseError, naming `server`) one without the host schema or with another version of it.
void checkServerSchema(Session& session, const QString& server);

// Brings a database made by an earlier version of this program up to this one, in one unit, and
// says whether it did. Refuses (DatabaseError) any other version: a file made by another program
// version would otherwise be taken until the first box failed on a missing column.
bool bringSchemaUpToDate(sqlite3* db, const QString& path);

// A reading that the demo plant accepts on one of its lines.
struct DemoReading {
    int lineId = 0;
    QString line;     // the line's description
    QString supplier; // conveyor supplier, empty for a line with a serial scale and reader
    QString reading;
};

// Where the demo plant's devices are: its label printer (a file) and the serial ports of its
// scale and barcode reader (paths, used as they are).
struct DemoDevices {
    QString printerFile;
    QString scalePort;
    QString readerPort;
};

// Adds the demo plant for this work station and user, with its devices at `devices`; returns one
// acceptable reading per line.
QVector<DemoReading> addDemoPlant(Session& session, const QString& stationName, const QString& user,
                                  const DemoDevices& devices);

// The demo plant's label printer: a file beside the database (build/demo.db prints into
// build/demo-etiquetas.zpl), which holds the last label printed.
QString demoPrinterFile(const QString& databasePath);

// The demo plant's scale and reader ports: fixed paths beside the database (build/demo-balanca,
// build/demo-leitor), where `station simulate` links the pseudo-terminals it plays them on.
QString demoScalePort(const QString& databasePath);
QString demoReaderPort(const QString& databasePath);

// The three above for one database file.
DemoDevices demoDevices(const QString& databasePath);

// Creates the schema (and, when asked, the demo plant with its devices at `devices`) in an empty
// database of a PostgreSQL server, in one transaction. Throws DatabaseError, also when the
// database has the schema already.
QVector<DemoReading> createServerDatabase(const QString& connectionText, const QString& user, bool demo,
                                          const QString& stationName, const DemoDevices& devices);

// Creates a database file at `path` (which must not exist yet) with the schema and, when asked,
// the demo plant. Built in a temporary file and moved into place only when complete, so a failure
// leaves nothing behind. Throws DatabaseError.
QVector<DemoReading> createDatabaseFile(const QString& path, const QString& user, bool demo,
                                        const QString& stationName);

} // namespace hostdb
