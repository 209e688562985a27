#pragma once

#include <QString>

// The insert of a box record into VELDA_PCP.LOTE_ENTRADA (`Q_InsereLoteEntrada`). Nothing in the
// station changes a box record after it.
QString boxRecordInsertSql();
