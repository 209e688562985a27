#pragma once

struct sqlite3;

// The Oracle functions that SQLite lacks, registered on a connection with Oracle's meaning
// (nvl, decode, trunc, round, to_char, to_number, to_date, rpad, lpad, instr, substr, ...).
// Dates are day counts (see day_count.h).
namespace oracle {

// Registers every function on the connection. Returns false when SQLite refuses one.
bool registerFunctions(sqlite3* db);

} // namespace oracle
