#pragma once

#include "connection.h"

struct sqlite3;

// The stored routines of the host's schemas, as functions of the embedded database under their
// flat names (velda__pkg_velda__get_empresa ...). Procedures are functions that return NULL.
namespace hostroutines {

void install(sqlite3* db, connection::Context* context);

} // namespace hostroutines
