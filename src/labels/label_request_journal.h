#pragma once

#include "label_request.h"

#include <QString>
#include <QStringList>

class Session;

// What journalling a label request gave.
struct JournalledRequest {
    qint64 lastId = 0;    // the journal id of its last label; 0 when nothing could be made
    QStringList problems; // what the operator is to be told (the label could not be made)
    bool noPrinter = false; // the station has no printer port: the label was kept, not queued
};

// Makes the label of `etq` (numbered already) and journals it for its printer, in the caller's
// unit: one queued row per label made, or one row set aside with why when none could be (or the
// station has no printer). The printer's thread sends it once the unit is committed and the
// printer woken; lastId stays 0 when nothing waits for a printer.
JournalledRequest journalLabelRequest(Session& session, const TEtiqueta& etq, qint64 boxRecordId,
                                      qint64 productionRecordId);
