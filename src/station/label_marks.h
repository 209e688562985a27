#pragma once

#include "label_journal.h"

#include <QDateTime>
#include <QHash>

class Session;

// The rows of the day's list whose label has not reached its printer: waiting behind others or for
// a printer that is away, or set aside because it could not be made. A box's row finds its label by
// its box record, a rejected reading's row its error label by its production record.
class LabelMarks {
public:
    // Reads again the marks of the labels made since `from`; true when they changed.
    bool refresh(Session& session, const QDateTime& from);
    bool isEmpty() const { return m_boxes.isEmpty() && m_records.isEmpty(); }

    // The label behind a row's mark; null when the row has none.
    const JournalLabel* find(qint64 boxRecordId, qint64 productionRecordId) const;

    // What the mark's tip says: why the label waits or failed, with the printer's last error.
    static QString tip(const JournalLabel& label);

private:
    QHash<qint64, JournalLabel> m_boxes;   // by id_lote_entrada
    QHash<qint64, JournalLabel> m_records; // error labels, by id_producao_automatica
};
