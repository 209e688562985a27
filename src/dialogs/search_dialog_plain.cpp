/*
 * Opens the caller's query within the marked search text, checks the wanted column against the
 * opened result, then sets up the panel and waits; an accepted dialog returns what takeChoice kept
 * from the current row.
 */
#include "search_dialog_plain.h"

#include "search_query_text.h"
#include "search_result_model.h"

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget* parent)
    : WordSearchDialog(Behaviour{.operators = searchquery::operatorsStartingWithContendo(),
                                 .searchCaption = QStringLiteral("&Pesquisar"),
                                 .ordersByTitleClick = true},
                       parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal2"));
}

QVariant TF_PesquisaGlobal2::Open(const QString& sql, int resultField, QVariant& result, SearchStyle style,
                                  int defaultOperator, int defaultField) {
    struct Finish {
        TF_PesquisaGlobal2& dialog;
        ~Finish() { dialog.finish(); }
    };
    result = QVariant();
    m_choice = QVariant();
    m_resultField = resultField;
    // Its destructor calls finish() on every way out, including a throw from openLines or
    // checkResultField.
    const Finish finish{*this};
    openLines(searchquery::wordSearchQueryLines(sql));
    checkResultField(resultField, int(model().resultColumns().size()));
    setUpPanel(style, defaultField, defaultOperator, {});
    if (exec() == QDialog::Accepted)
        result = m_choice;
    return result;
}

void TF_PesquisaGlobal2::takeChoice() {
    const int row = currentRow();
    // The caller's column 1 is the model's column 0; without a current row the choice is Null.
    m_choice = row < 0 ? QVariant() : model().value(row, m_resultField - 1);
}
