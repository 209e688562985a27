#pragma once

#include "query.h"

#include <QDialog>
#include <QVariant>
#include <QVector>

class QFrame;
class QKeyEvent;
class QLineEdit;
class QRadioButton;
class QTableView;
class QToolButton;
class SearchResultModel;

// The search dialog over a query its caller writes: the search text goes, as a pattern, into the
// query's parameter WordSearch ("Conteúdo", "Iniciado por" or "Finalizado por"); a click on a
// column's title orders the rows by it, ascending then descending. All the columns of the chosen
// row are kept for GetResults.
//
// A caller that writes `LIKE :WordSearch ESCAPE '\'` has the text's own % and _ searched as they
// stand; without an ESCAPE they remain wildcards.
class TF_PesquisaGlobal : public QDialog {
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal(QWidget* parent = nullptr);
    ~TF_PesquisaGlobal() override;

    // --- What the caller sets before Open ---------------------------------------------------
    int ResultField = 1;     // the column returned, from 1
    bool WordSearch = false; // show the search panel; the query has the parameter WordSearch
    Query& query() { return m_query; }

    // Opens the query and waits for the user. The value of the result column of the chosen row
    // is returned and put in `result`; Null (an invalid QVariant) on cancel. Throws when the
    // query cannot be opened or has no such column.
    QVariant Open(QVariant& result);

    // The columns of the chosen row, from 1; Null outside them or after a cancel.
    QVector<QVariant> Results;
    QVariant GetResults(int column) const { return Results.value(column - 1); }

    // --- Components, by their names ---------------------------------------------------------
    QFrame* ToolBar1 = nullptr;
    QToolButton* B_OK = nullptr;
    QToolButton* B_Cancela = nullptr;
    QToolButton* B_Localiza = nullptr;
    QFrame* pnlPesquisa = nullptr;
    QLineEdit* Word_Search = nullptr;
    QRadioButton* RadioConteudo = nullptr;
    QRadioButton* RadioIniciado = nullptr;
    QRadioButton* RadioFinalizado = nullptr;
    QTableView* grd = nullptr;

    SearchResultModel& model() { return *m_model; }

public slots:
    // Puts the search text's pattern into WordSearch and reopens the query.
    void B_LocalizaClick();

signals:
    // The query was reopened and its rows are shown.
    void reopened(int rowCount);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWidgets();
    // Opens `text` with the parameter values of `params` (by name) and shows its rows.
    void openText(QString text, QVector<Param> params);
    void orderByTitle(int section);
    void choose();

    Query m_query;
    SearchResultModel* m_model = nullptr;
};
