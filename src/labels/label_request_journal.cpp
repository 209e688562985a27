#include "label_request_journal.h"

#include "label_job.h"
#include "label_journal.h"
#include "label_printers.h"

JournalledRequest journalLabelRequest(Session& session, const TEtiqueta& etq, qint64 boxRecordId,
                                      qint64 productionRecordId) {
    const RenderedLabel rendered = TGeraEtiquetaTesteira::render(etq);
    LabelJournal journal(session);
    JournalLabel label;
    label.station = LabelPrinters::module().station();
    label.port = etq.portaImpressora.trimmed();
    label.boxRecordId = boxRecordId;
    label.productionRecordId = productionRecordId;
    label.boxNumber = etq.numeroCaixa;
    label.layoutId = qint64(etq.idLayoutImpressao);
    JournalledRequest journalled;
    journalled.problems = rendered.messages;
    if (label.port.isEmpty()) {
        // Nowhere to send it: kept as a label that could not go, so the box shows without one.
        label.state = JournalLabel::State::Failed;
        label.lastError = QStringLiteral("a estação não tem impressora (PORTA_IMPRESSORA_1 dos parâmetros da "
                                         "balança)");
        label.content = rendered.pieces.isEmpty() ? QString() : rendered.pieces.first().content;
        journal.add(label);
        journalled.noPrinter = true;
        return journalled;
    }
    for (const RenderedLabel::Piece& piece : rendered.pieces) {
        label.via = piece.via;
        label.content = piece.content;
        journalled.lastId = journal.add(label);
    }
    if (rendered.pieces.isEmpty()) {
        // Kept all the same, so the day's list and `station labels` show the box without a label.
        label.state = JournalLabel::State::Failed;
        label.lastError = rendered.messages.isEmpty() ? QStringLiteral("a etiqueta não foi gerada")
                                                      : rendered.messages.join(u' ');
        journal.add(label);
    }
    return journalled;
}
