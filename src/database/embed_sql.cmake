# Writes the database scripts into a C++ source as string constants: the host schema and the demo
# plant (shared), and each engine's own script.
set(scripts
  kHostSchemaSql ${SOURCE_DIR}/sql/host_schema.sql
  kLabelJournalSql ${SOURCE_DIR}/sql/label_journal.sql
  kLabelStatesSql ${SOURCE_DIR}/sql/label_states.sql
  kDemoPlantSql ${SOURCE_DIR}/sql/demo_plant.sql
  kProducedTotalsSql ${SOURCE_DIR}/sqlite/produced_totals.sql
  kServerSupportSql ${SOURCE_DIR}/postgres/server_support.sql)
file(WRITE ${OUTPUT} "// Generated from the scripts under src/database; do not edit.\n")
list(LENGTH scripts count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET scripts ${i} name)
  list(GET scripts ${j} path)
  file(READ ${path} text)
  file(APPEND ${OUTPUT} "extern const char* const ${name};\nconst char* const ${name} = R\"sql__(${text})sql__\";\n")
endforeach()
