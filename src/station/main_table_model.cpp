/*
 * Shows the controller's MainTable query as a read-only table without keeping a copy: a cell is
 * read from the query at the moment a view asks for it. A static column table ties a column's
 * number to its field, caption, format and width, and data() turns these into text, colours, tips
 * and alignment. The controller's signals drive the changes: one pair encloses a full reset,
 * another encloses rows inserted at the top, and a fifth repaints the label column. Two flags
 * remember which of the pairs is open, so that Qt gets its begin and end calls matched.
 */
#include "main_table_model.h"

#include "row_colours.h"
#include "sql_value.h"
#include "station_controller.h"

#include <QBrush>
#include <QLocale>

namespace {

enum class Format { Text, DateTime, Weight, LabelMark };

struct ColumnInfo {
    const char* caption; // UTF-8
    const char* field;
    Format format;
    int width; // relative; the view shares its width out in these proportions
};

// The rows stand in the order of the Column enum, whose values index this array. A column added to
// the enum alone would leave a zero-filled last row and shift the captions after it. The widths
// add up to 1250, so Registro takes 125/1250, a tenth of the view.
const ColumnInfo kColumns[MainTableModel::ColumnCount] = {
    {"Registro", "data_criacao", Format::DateTime, 125},
    {"Serial", "id_pre_etiqueta", Format::Text, 85},
    {"Produto", "codigo_produto", Format::Text, 60},
    {"Descrição", "descproduto", Format::Text, 190},
    {"Peso Bruto", "peso", Format::Weight, 75},
    {"Tara", "tara", Format::Weight, 60},
    {"Peso Liquido", "peso_liquido", Format::Weight, 80},
    {"Qtd", "qtd_pecas", Format::Text, 40},
    {"OP", "op", Format::Text, 55},
    {"Número", "numero_caixa", Format::Text, 85},
    {"Etiqueta", "", Format::LabelMark, 65},
    {"Mensagem", "mensagem", Format::Text, 330},
};

// ",0.000;-,0.000": thousands grouped, three decimals, Brazilian separators ("1.234,500").
QString formatWeight(const QVariant& value) {
    bool ok = false;
    const double number = sqlvalue::toDouble(value, &ok);
    // A value that is not a number is shown as its own text rather than as a zero weight.
    if (!ok)
        return sqlvalue::toText(value);
    static const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    return brazil.toString(number, 'f', 3);
}

QString formatDateTime(const QVariant& value) {
    bool ok = false;
    const QDateTime when = sqlvalue::toDateTime(value, &ok);
    return ok ? when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : sqlvalue::toText(value);
}

} // namespace

MainTableModel::MainTableModel(StationController& controller, QObject* parent)
    : QAbstractTableModel(parent), m_controller(controller) {
    // The "about to" signals have to arrive before MainTable changes and the others after it,
    // because rowCount() reads the live query.
    connect(&controller, &StationController::listAboutToRefresh, this, &MainTableModel::beginRefresh);
    connect(&controller, &StationController::listRefreshed, this, &MainTableModel::endRefresh);
    connect(&controller, &StationController::listRowsAboutToBeAdded, this, &MainTableModel::beginAddRows);
    connect(&controller, &StationController::listRowsAdded, this, &MainTableModel::endAddRows);
    connect(&controller, &StationController::labelMarksChanged, this, &MainTableModel::labelMarksChanged);
}

void MainTableModel::labelMarksChanged() {
    // Row numbers are not settled while a reset or insertion is open, and with no rows the last
    // index would be row -1, which is invalid.
    if (m_resetting || m_inserting || rowCount() == 0)
        return;
    emit dataChanged(index(0, Etiqueta), index(rowCount() - 1, Etiqueta), {Qt::DisplayRole, Qt::ToolTipRole});
}

const JournalLabel* MainTableModel::labelMark(int row) const {
    const Query& list = m_controller.MainTable;
    return m_controller.labelMarks().find(
        list.valueAt(row, QStringLiteral("id_lote_entrada")).toLongLong(),
        list.valueAt(row, QStringLiteral("id_producao_automatica")).toLongLong());
}

// Newest first: the new records are the top rows.
void MainTableModel::beginAddRows(int count) {
    // Zero rows would ask Qt for the range 0 to -1. During a reset the new rows are picked up by
    // the reset itself.
    if (m_resetting || count <= 0)
        return;
    m_inserting = true;
    // Three new records give the range 0 to 2, and the older rows move down with their selection.
    beginInsertRows(QModelIndex(), 0, count - 1);
}

void MainTableModel::endAddRows() {
    if (!m_inserting)
        return;
    // Cleared before the call, so that a slot run by Qt's signal finds the model settled.
    m_inserting = false;
    endInsertRows();
}

void MainTableModel::beginRefresh() {
    if (m_resetting)
        return;
    m_resetting = true;
    beginResetModel();
}

void MainTableModel::endRefresh() {
    beginRefresh(); // a refresh that did not announce itself
    m_resetting = false;
    endResetModel();
}

QString MainTableModel::fieldName(int column) {
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(kColumns[column].field) : QString();
}

int MainTableModel::relativeWidth(int column) {
    return column >= 0 && column < ColumnCount ? kColumns[column].width : 0;
}

int MainTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_controller.MainTable.recordCount();
}

int MainTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MainTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= ColumnCount)
        return QVariant();
    const ColumnInfo& column = kColumns[index.column()];
    const Query& list = m_controller.MainTable;
    switch (role) {
    case Qt::DisplayRole: {
        // Handled before the field is read, since this column's text comes from the label marks.
        if (column.format == Format::LabelMark) {
            const JournalLabel* mark = labelMark(index.row());
            return mark ? mark->stateText() : QString();
        }
        const QVariant value = list.valueAt(index.row(), QLatin1String(column.field));
        if (sqlvalue::isNull(value))
            return QString();
        switch (column.format) {
        case Format::DateTime:
            return formatDateTime(value);
        case Format::Weight:
            return formatWeight(value);
        case Format::Text:
        case Format::LabelMark:
            break;
        }
        return sqlvalue::toText(value);
    }
    case Qt::BackgroundRole: {
        // The colour depends on the row's message and not on the column, so the whole row looks
        // alike. An invalid colour leaves the background to the view.
        const QColor colour = rowcolours::rowColour(list.valueAt(index.row(), QStringLiteral("mensagem")));
        return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
    }
    case Qt::ToolTipRole: {
        const JournalLabel* mark = column.format == Format::LabelMark ? labelMark(index.row()) : nullptr;
        return mark ? QVariant(LabelMarks::tip(*mark)) : QVariant();
    }
    case Qt::TextAlignmentRole:
        return column.format == Format::Weight ? int(Qt::AlignRight | Qt::AlignVCenter)
                                               : int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant MainTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers go to the base class, which numbers them from 1.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromUtf8(kColumns[section].caption);
    case Qt::TextAlignmentRole:
        // Of the weights, only "Peso Bruto" has its caption on the right.
        return section == PesoBruto ? int(Qt::AlignRight | Qt::AlignVCenter)
                                    : int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

Qt::ItemFlags MainTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
