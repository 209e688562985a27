/*
 * Opens the caller's query in a chosen order in a word search dialog and returns one column of the
 * row taken. Open prepares the query and runs the dialog; takeChoice stores the value in m_choice,
 * which Open copies into the result only on acceptance.
 */
#include "search_dialog_ordered.h"

#include "search_query_text.h"
#include "search_result_model.h"

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget* parent)
    : WordSearchDialog(Behaviour{.operators = searchquery::operatorsStartingWithIniciado(),
                                 .searchCaption = QStringLiteral("&Localizar"),
                                 .hidesRowId = true,
                                 .oneRowTakesAtOnce = true,
                                 .ordersByTitleClick = true},
                       parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal5"));
}

QVariant TF_PesquisaGlobal5::Open(const QString& sql, int resultField, QVariant& result,
                                  const QString& orderField, SearchStyle style, int defaultOperator,
                                  int defaultField) {
    struct Finish {
        TF_PesquisaGlobal5& dialog;
        ~Finish() { dialog.finish(); }
    };
    result = QVariant();
    m_choice = QVariant();
    m_resultField = resultField;
    // Calls finish() on each way out from here, also when opening the query or a check throws.
    const Finish finish{*this};
    // The order column goes into the text only as one of the result's own columns.
    QString order;
    if (!orderField.trimmed().isEmpty())
        order =
            searchquery::quotedColumn(orderField, resultColumnsOf(searchquery::wordSearchQueryLines(sql)));
    openLines(searchquery::wordSearchQueryLines(sql, order));
    checkResultField(resultField, int(model().resultColumns().size()));
    setUpPanel(style, defaultField, defaultOperator, {});
    if (exec() == QDialog::Accepted)
        result = m_choice;
    return result;
}

void TF_PesquisaGlobal5::takeChoice() {
    const int row = currentRow();
    // m_resultField counts from 1 and the model from 0, so field 3 reads column 2; without a
    // current row the choice is Null.
    m_choice = row < 0 ? QVariant() : model().value(row, m_resultField - 1);
}
