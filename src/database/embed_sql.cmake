# Writes the host database scripts into a C++ source as string constants.
file(READ ${SQL_DIR}/host_schema.sql SCHEMA)
file(READ ${SQL_DIR}/demo_plant.sql DEMO)
file(READ ${SQL_DIR}/produced_totals.sql TOTALS)
file(WRITE ${OUTPUT} "// Generated from src/database/sql; do not edit.\n")
file(APPEND ${OUTPUT} "extern const char* const kHostSchemaSql;\nextern const char* const kDemoPlantSql;\nextern const char* const kProducedTotalsSql;\n")
file(APPEND ${OUTPUT} "const char* const kHostSchemaSql = R\"sql__(${SCHEMA})sql__\";\n")
file(APPEND ${OUTPUT} "const char* const kDemoPlantSql = R\"sql__(${DEMO})sql__\";\n")
file(APPEND ${OUTPUT} "const char* const kProducedTotalsSql = R\"sql__(${TOTALS})sql__\";\n")
