/*
 * Keeps a copy of a query's rows in memory and serves it to a table view, with the ticks held
 * beside it in a parallel list. load() fills m_columns, m_rows and m_ticks inside one model reset.
 * findColumns() derives m_selColumn, m_activeIndex and m_shown from the column names, so it must
 * run again whenever the names, the ticking or the active column change. Three numberings are in
 * play: result columns, data columns (positions in m_shown) and model columns, which are the data
 * columns shifted by one while ticking is on.
 */
#include "search_result_model.h"

#include "query.h"
#include "sql_value.h"

namespace {
const QString tickColumnName = QStringLiteral("SEL");
}

SearchResultModel::SearchResultModel(QObject* parent) : QAbstractTableModel(parent) {}

// A full reset, because the tick column appears or goes and the model columns shift with it. The
// "SEL" values are not read here; that happens in load(), which is why ticking has to be set
// first.
void SearchResultModel::setTicking(bool on) {
    beginResetModel();
    m_ticking = on;
    findColumns();
    endResetModel();
}

void SearchResultModel::setActiveColumn(const QString& name) {
    beginResetModel();
    m_activeColumn = name;
    findColumns();
    endResetModel();
}

void SearchResultModel::load(Query& query) {
    beginResetModel();
    m_columns.clear();
    m_rows.clear();
    const int columns = query.fieldCount();
    for (int c = 0; c < columns; ++c)
        m_columns << query.field(c).name();
    m_rows.reserve(query.recordCount());
    // By position: a result may name two columns alike.
    for (query.first(); !query.eof(); query.next()) {
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = query.field(c).value();
        m_rows.push_back(std::move(row));
    }
    query.first();
    const int rows = int(m_rows.size());
    // Needs the new m_columns, and must come before the ticks are read, since it sets m_selColumn.
    // The fill then gives m_ticks exactly one entry per row, which data() relies on when it
    // indexes m_ticks by row.
    findColumns();
    m_ticks.fill(false, rows);
    if (m_ticking && m_selColumn >= 0) {
        for (int r = 0; r < rows; ++r)
            m_ticks[r] = sqlvalue::toText(m_rows[r][m_selColumn]) == u"1";
    }
    endResetModel();
}

void SearchResultModel::clear() {
    beginResetModel();
    m_columns.clear();
    m_rows.clear();
    m_ticks.clear();
    findColumns();
    endResetModel();
}

// Only the first "SEL" column becomes the ticks, and only while ticking is on; otherwise it stays
// in m_shown as ordinary data. With ticking on and columns CODE, SEL, NAME, m_selColumn is 1 and
// m_shown is [0, 2].
void SearchResultModel::findColumns() {
    m_selColumn = -1;
    m_activeIndex = -1;
    m_shown.clear();
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_ticking && m_selColumn < 0 && m_columns[c].compare(tickColumnName, Qt::CaseInsensitive) == 0) {
            m_selColumn = c;
            continue;
        }
        m_shown << c;
    }
    if (!m_activeColumn.isEmpty()) {
        for (int c = 0; c < m_columns.size() && m_activeIndex < 0; ++c)
            if (m_columns[c].compare(m_activeColumn, Qt::CaseInsensitive) == 0)
                m_activeIndex = c;
    }
}

QStringList SearchResultModel::dataColumns() const {
    QStringList names;
    for (int c : m_shown)
        names << m_columns[c];
    return names;
}

// Takes result column numbers, so "SEL" can be read here too. The range check also absorbs the -1
// that resultColumnOf() gives for a column without data.
QVariant SearchResultModel::value(int row, int resultColumn) const {
    if (row < 0 || row >= m_rows.size() || resultColumn < 0 || resultColumn >= m_columns.size())
        return QVariant();
    return m_rows[row][resultColumn];
}

QVector<QVariant> SearchResultModel::rowValues(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row] : QVector<QVariant>();
}

QVariant SearchResultModel::dataValue(int row, int dataColumn) const {
    if (dataColumn < 0 || dataColumn >= m_shown.size())
        return QVariant();
    return value(row, m_shown[dataColumn]);
}

// With ticking on and m_shown [0, 2], result column 2 is at position 1 and so in model column 2,
// while result column 1 (the ticks) gives -1. resultColumnOf() does the reverse: model column 2
// becomes position 1 and then result column 2.
int SearchResultModel::columnOfResult(int resultColumn) const {
    const int at = int(m_shown.indexOf(resultColumn));
    return at < 0 ? -1 : at + (m_ticking ? 1 : 0);
}

int SearchResultModel::resultColumnOf(int column) const {
    const int data = column - (m_ticking ? 1 : 0);
    return data >= 0 && data < m_shown.size() ? m_shown[data] : -1;
}

bool SearchResultModel::isTicked(int row) const {
    return row >= 0 && row < m_ticks.size() && m_ticks[row];
}

void SearchResultModel::setTicked(int row, bool ticked) {
    if (!m_ticking || row < 0 || row >= m_ticks.size() || m_ticks[row] == ticked)
        return;
    m_ticks[row] = ticked;
    const QModelIndex cell = index(row, 0);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

// Every row at once, as one change: the view keeps its current row.
void SearchResultModel::setTicks(const std::function<bool(bool)>& tickOf) {
    if (!m_ticking || m_ticks.isEmpty())
        return;
    // The reference writes into the list itself, as QVector<bool> holds real bools, unlike
    // std::vector<bool>.
    for (auto& tick : m_ticks)
        tick = tickOf(tick);
    emit dataChanged(index(0, 0), index(int(m_ticks.size()) - 1, 0), {Qt::CheckStateRole});
}

void SearchResultModel::tickAll() {
    setTicks([](bool) { return true; });
}

void SearchResultModel::untickAll() {
    setTicks([](bool) { return false; });
}

void SearchResultModel::invertTicks() {
    setTicks([](bool ticked) { return !ticked; });
}

QVector<int> SearchResultModel::tickedRows() const {
    QVector<int> rows;
    for (int r = 0; r < m_ticks.size(); ++r)
        if (m_ticks[r])
            rows << r;
    return rows;
}

// For 6956042, which is 0x6A240A, the low byte gives red 10, the next green 36 and the high one
// blue 106.
QColor SearchResultModel::fromBgr(quint32 bgr) {
    return QColor::fromRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

int SearchResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SearchResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size()) + (m_ticking ? 1 : 0);
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const int row = index.row();
    // Answered before the tick column is singled out, so the tick cell gets the row's colour as
    // well. Without an active column in the result, rows stay black.
    if (role == Qt::ForegroundRole) {
        if (m_activeIndex < 0)
            return rowText();
        return sqlvalue::toText(m_rows[row][m_activeIndex]) == u"1" ? rowText() : inactiveRowText();
    }
    // tickColumn() is -1 while ticking is off, which no valid index matches, so column 0 is then
    // treated as data.
    if (index.column() == tickColumn()) {
        if (role == Qt::CheckStateRole)
            return m_ticks[row] ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    }
    if (role == Qt::DisplayRole)
        return sqlvalue::toText(value(row, resultColumnOf(index.column())));
    return QVariant();
}

bool SearchResultModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != tickColumn() || role != Qt::CheckStateRole)
        return false;
    // Anything but Qt::Checked unticks the row. setTicked() emits dataChanged, and does so only if
    // the tick really changes.
    setTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == tickColumn())
        return QString(); // the ticks have no caption
    const int column = resultColumnOf(section);
    return column < 0 ? QVariant() : QVariant(m_columns[column]);
}

Qt::ItemFlags SearchResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == tickColumn())
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}
