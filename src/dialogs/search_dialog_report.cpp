#include "search_dialog_report.h"

#include "application_errors.h"
#include "search_query_text.h"
#include "search_result_model.h"
#include "sql_value.h"

#include <QCheckBox>
#include <QFrame>
#include <QMessageBox>
#include <QTimer>
#include <utility>

namespace {

// The flag column a query names without saying so.
const QString defaultActiveColumn = QStringLiteral("ATIVO");
// The grid of this dialog has room for nine data columns; further ones are only searched.
constexpr int gridDataColumns = 9;

} // namespace

TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(QWidget* parent)
    : WordSearchDialog(Behaviour{.operators = searchquery::operatorsStartingWithIniciado(),
                                 .searchCaption = QStringLiteral("&Localizar"),
                                 .oneRowTakesAtOnce = true,
                                 .gridDataColumns = gridDataColumns},
                       parent) {
    setObjectName(QStringLiteral("F_PesquisaGlobal5Report"));
    connect(chkAtivos, &QCheckBox::clicked, this, &TF_PesquisaGlobal5Report::B_LocalizaClick);
    connect(chkInativos, &QCheckBox::clicked, this, &TF_PesquisaGlobal5Report::B_LocalizaClick);
    resetParameters();
}

std::optional<QStringList> TF_PesquisaGlobal5Report::Open() {
    // Whatever the end of this opening, the next caller starts from the defaults.
    struct Reset {
        TF_PesquisaGlobal5Report& dialog;
        ~Reset() {
            dialog.resetParameters();
            dialog.m_initialText.clear();
            dialog.m_searchOnShowing = false;
            dialog.finish();
        }
    } reset{*this};

    m_opened = parametrosPesquisa;
    m_choice.clear();
    const bool ticking = m_opened.utilizaMultiplasSelecao;
    model().setTicking(ticking);
    pnlMultiplasSelecao->setVisible(ticking);

    QString active = m_opened.nomeCampoAtivo.trimmed();
    if (active.isEmpty() && m_opened.Sql.toUpper().contains(defaultActiveColumn))
        active = defaultActiveColumn;
    model().setActiveColumn(QString());
    m_activeColumn.clear();
    openLines(searchquery::reportQueryLines(m_opened.Sql));

    // The filter needs the flag among the result's columns; a name only mentioned elsewhere in
    // the text is no flag.
    const QStringList columns = model().resultColumns();
    for (const QString& column : columns)
        if (!active.isEmpty() && m_activeColumn.isEmpty() && column.compare(active, Qt::CaseInsensitive) == 0)
            m_activeColumn = column;
    model().setActiveColumn(m_activeColumn);
    pnlAtivo->setVisible(!m_activeColumn.isEmpty());
    checkResultField(m_opened.ResultField, int(ticking ? model().dataColumns().size() : columns.size()));

    QStringList leftOut;
    if (!m_activeColumn.isEmpty())
        leftOut << m_activeColumn;
    if (ticking)
        leftOut << QStringLiteral("SEL");
    setUpPanel(m_opened.Style, m_opened.DefaultField, m_opened.DefaultOperator, leftOut, m_initialText);

    m_searchOnShowing = true;
    m_unattendedFailure = nullptr;
    const int answer = exec();
    if (m_unattendedFailure)
        std::rethrow_exception(std::exchange(m_unattendedFailure, nullptr));
    if (answer != QDialog::Accepted)
        return std::nullopt;
    return m_choice;
}

void TF_PesquisaGlobal5Report::showEvent(QShowEvent* event) {
    WordSearchDialog::showEvent(event);
    if (!m_searchOnShowing)
        return;
    m_searchOnShowing = false;
    // Queued: the search may close the dialog, which must not happen while it is being shown.
    QTimer::singleShot(0, this, [this] { searchOnShowing(); });
}

void TF_PesquisaGlobal5Report::searchOnShowing() {
    if (!isVisible())
        return;
    chkInativos->setChecked(false);
    chkAtivos->setChecked(true);
    if (!m_unattended) {
        B_LocalizaClick(); // one row found is taken at once
        return;
    }
    // Nobody is there to read an error box: the caller gets the error from Open.
    try {
        runSearch();
    } catch (...) {
        m_unattendedFailure = std::current_exception();
    }
    if (isVisible())
        reject();
}

bool TF_PesquisaGlobal5Report::maySearch() {
    if (m_activeColumn.isEmpty() || chkAtivos->isChecked() || chkInativos->isChecked())
        return true;
    QMessageBox::information(this, QStringLiteral("Informação"),
                             QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"),
                             QMessageBox::Ok);
    return false;
}

QString TF_PesquisaGlobal5Report::extraCondition() {
    if (m_activeColumn.isEmpty())
        return QString();
    return searchquery::activeFilter(searchquery::quotedColumn(m_activeColumn, model().resultColumns()),
                                     chkAtivos->isChecked(), chkInativos->isChecked());
}

void TF_PesquisaGlobal5Report::rowDoubleClicked(int row) {
    if (model().ticking())
        model().setTicked(row, true);
    chooseCurrent();
}

// Without ticking the current row's column; with ticking the only row's, or every ticked row's.
void TF_PesquisaGlobal5Report::takeChoice() {
    const int field = m_opened.ResultField - 1;
    QStringList choice;
    if (!model().ticking()) {
        const int row = currentRow();
        if (row >= 0)
            choice << sqlvalue::toText(model().value(row, field));
    } else if (model().rowCount() == 1) {
        choice << sqlvalue::toText(model().dataValue(0, field));
    } else {
        for (int row : model().tickedRows())
            choice << sqlvalue::toText(model().dataValue(row, field));
    }
    m_choice = choice;
}
