#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class Query;

// The rows a search dialog offers: a copy of its query's result, with an optional first column of
// ticks and the colour of inactive rows. Ticks live here only, never in the database; the
// result's column "SEL", when there is one, gives their first values and is shown as the ticks.
class SearchResultModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit SearchResultModel(QObject* parent = nullptr);

    // --- Set-up, before load() --------------------------------------------------------------
    void setTicking(bool on);
    bool ticking() const { return m_ticking; }
    // The result column whose value "1" marks an active row; every other row is drawn red. Empty:
    // every row black.
    void setActiveColumn(const QString& name);
    const QString& activeColumn() const { return m_activeColumn; }

    // --- Rows -------------------------------------------------------------------------------
    // Copies the rows of an open query; ticks from its "SEL" column.
    void load(Query& query);
    void clear();

    const QStringList& resultColumns() const { return m_columns; }
    // The result's columns other than the tick column "SEL": the ones shown as data.
    QStringList dataColumns() const;
    QVariant value(int row, int resultColumn) const; // Null outside the result
    QVector<QVariant> rowValues(int row) const;
    QVariant dataValue(int row, int dataColumn) const; // counted like dataColumns()

    // The model column that shows a result column (-1 for none), and back (-1 for the ticks).
    int columnOfResult(int resultColumn) const;
    int resultColumnOf(int column) const;
    int tickColumn() const { return m_ticking ? 0 : -1; }

    // --- Ticks ------------------------------------------------------------------------------
    bool isTicked(int row) const;
    void setTicked(int row, bool ticked);
    void tickAll();
    void untickAll();
    void invertTicks();
    QVector<int> tickedRows() const;

    // --- Colours ----------------------------------------------------------------------------
    // The plant's colour values are written 0xBBGGRR (blue in the high byte).
    static QColor fromBgr(quint32 bgr);
    // The selected row: white on dark blue (6956042).
    static QColor selectedRowBackground() { return fromBgr(6956042); }
    static QColor selectedRowText() { return Qt::white; }
    static QColor inactiveRowText() { return QColor(255, 0, 0); }
    static QColor rowText() { return QColor(0, 0, 0); }

    // --- QAbstractTableModel ----------------------------------------------------------------
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the value as text; CheckStateRole: the tick; ForegroundRole: the row's colour.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override; // only the ticks can change

private:
    void setTicks(const std::function<bool(bool)>& tickOf);
    void findColumns();

    bool m_ticking = false;
    QString m_activeColumn;
    QStringList m_columns;
    QVector<QVector<QVariant>> m_rows;
    QVector<bool> m_ticks;
    QVector<int> m_shown; // result column of each data column, in order
    int m_selColumn = -1;
    int m_activeIndex = -1;
};
