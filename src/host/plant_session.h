#pragma once

#include "module_settings.h"

#include <QString>

class Session;

// The module's settings file beside the program: the host's own connection serves the same
// database, so both sides agree on SYSDATE, and the host logs in to its default company.
ModuleSettings hostSettings();

// Opens `session` on the plant's database as the host's own commands do: a file, or a server's
// connection text; the settings' clock offset; the settings' default company as the session's.
// Throws DatabaseError.
void openPlantSession(Session& session, const QString& database, const QString& user,
                      const ModuleSettings& settings);
