#pragma once

#include <QAbstractTableModel>
#include <QStringList>

class Query;

// A read-only grid over the rows of an open query: the columns named, with their captions.
// Dates are shown as dd/mm/yyyy (with the time when there is one).
class QueryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString field;
        QString caption;
    };

    QueryTableModel(const Query& query, QVector<Column> columns, QObject* parent = nullptr);

    // The query was opened again: its rows are shown anew.
    void reload();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The text a cell shows.
    QString text(int row, int column) const;

private:
    const Query& m_query;
    QVector<Column> m_columns;
};
