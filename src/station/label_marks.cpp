/*
 * Holds copies of the unsent labels in two maps, one keyed by box record and one by production
 * record. refresh() builds both anew and swaps them in only when something differs, so its result
 * tells the caller whether the marks need drawing again. A label with a box record goes by that
 * alone, and find() picks its map by the same rule.
 */
#include "label_marks.h"

namespace {

// With equal sizes, finding each key of one map in the other proves the keys equal. Only the id,
// state, attempts and last error count as a change.
bool sameMarks(const QHash<qint64, JournalLabel>& a, const QHash<qint64, JournalLabel>& b) {
    if (a.size() != b.size())
        return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.end() || other->id != it->id || other->state != it->state ||
            other->attempts != it->attempts || other->lastError != it->lastError)
            return false;
    }
    return true;
}

} // namespace

bool LabelMarks::refresh(Session& session, const QDateTime& from) {
    QHash<qint64, JournalLabel> boxes;
    QHash<qint64, JournalLabel> records;
    // Oldest first: a box's newest label (a reprint waiting after one that failed) is its mark.
    for (const JournalLabel& label : LabelJournal(session).unsentSince(from)) {
        if (label.boxRecordId > 0)
            boxes.insert(label.boxRecordId, label);
        else if (label.productionRecordId > 0)
            records.insert(label.productionRecordId, label);
    }
    if (sameMarks(boxes, m_boxes) && sameMarks(records, m_records))
        return false;
    m_boxes.swap(boxes);
    m_records.swap(records);
    return true;
}

const JournalLabel* LabelMarks::find(qint64 boxRecordId, qint64 productionRecordId) const {
    const QHash<qint64, JournalLabel>& labels = boxRecordId > 0 ? m_boxes : m_records;
    const auto found = labels.constFind(boxRecordId > 0 ? boxRecordId : productionRecordId);
    // Points into the map, so it must not be kept across a refresh().
    return found == labels.end() ? nullptr : &*found;
}

QString LabelMarks::tip(const JournalLabel& label) {
    QString tip =
        label.state == JournalLabel::State::Failed
            ? QStringLiteral("A etiqueta não pôde ser feita e não foi enviada.")
            : QStringLiteral("A etiqueta espera a impressora (%1 tentativa(s)).").arg(label.attempts);
    if (!label.lastError.isEmpty())
        tip += QStringLiteral("\nÚltimo erro: ") + label.lastError;
    return tip;
}
