#pragma once

#include <QAbstractTableModel>

class StationController;
struct JournalLabel;

// The station's list of readings: the rows of the controller's MainTable with the window's
// columns, formats and row colours. It follows the controller's list refreshes: a full read resets
// it, the records of each box are inserted at the top.
class MainTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        Registro,
        Serial,
        Produto,
        Descricao,
        PesoBruto,
        Tara,
        PesoLiquido,
        Qtd,
        OP,
        Numero,
        Etiqueta, // the box's label, when it has not reached its printer: "na fila", "falhou"
        Mensagem,
        ColumnCount
    };

    explicit MainTableModel(StationController& controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the formatted value; BackgroundRole: the row's colour; TextAlignmentRole;
    // ToolTipRole of Etiqueta: why the label waits or failed.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // DisplayRole: the caption; TextAlignmentRole.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override; // never editable

    // The MainTable field behind a column ("data_criacao" for Registro...); none for Etiqueta.
    static QString fieldName(int column);
    // The column's share of the list's width: views fit the columns to their width in these
    // proportions, Mensagem the widest.
    static int relativeWidth(int column);

private:
    void beginRefresh();
    void endRefresh();
    void beginAddRows(int count);
    void endAddRows();
    void labelMarksChanged();

    // The mark of the row's label, if it has one.
    const JournalLabel* labelMark(int row) const;

    StationController& m_controller;
    bool m_resetting = false;
    bool m_inserting = false;
};
