#pragma once

#include <QString>

class Session;
struct ModuleSettings;

// Opens `session` on the plant's database as the host's own commands do: a file, or a server's
// connection text; the settings' clock offset; the settings' default company as the session's.
// Throws DatabaseError.
void openPlantSession(Session& session, const QString& database, const QString& user,
                      const ModuleSettings& settings);
