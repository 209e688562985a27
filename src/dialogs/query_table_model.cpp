/*
 * Shows a query's rows as a table by asking the query for each cell when a view needs it, with no
 * copy of the data. The query is held by reference, so it must outlive the model, and reload()
 * must follow each reopening so that views fetch the new rows.
 */
#include "query_table_model.h"

#include "query.h"
#include "sql_value.h"

#include <QDateTime>

QueryTableModel::QueryTableModel(const Query& query, QVector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_query(query), m_columns(std::move(columns)) {}

void QueryTableModel::reload() {
    // Nothing happens between the two calls because the data lives in the query; the reset makes
    // attached views drop their state and read again.
    beginResetModel();
    endResetModel();
}

int QueryTableModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, and a query that is not active counts as empty.
    return parent.isValid() || !m_query.isActive() ? 0 : m_query.recordCount();
}

int QueryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString QueryTableModel::text(int row, int column) const {
    const QVariant value = m_query.valueAt(row, m_columns.value(column).field);
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime at = value.toDateTime();
        // Midnight is taken as a date without a time, so 00:00:00 is not displayed.
        return at.time() == QTime(0, 0) ? at.toString(QStringLiteral("dd/MM/yyyy"))
                                        : at.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    }
    return sqlvalue::toText(value);
}

QVariant QueryTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return text(index.row(), index.column());
}

QVariant QueryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // value() yields an empty caption for a section beyond the columns instead of failing.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_columns.value(section).caption;
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return QAbstractTableModel::headerData(section, orientation, role);
}
