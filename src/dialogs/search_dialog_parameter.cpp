/*
 * Runs the query held in m_query, lists its rows in a grid and returns one column of the chosen
 * row. The first opening, a search and a title click all go through openText, which sets the text,
 * carries the parameter values over by name and refills m_model. Because m_query keeps the last
 * text, a search after a title click keeps that order. choose() copies the row into Results and
 * accepts; Open then fetches the value before the query is closed and the model cleared.
 */
#include "search_dialog_parameter.h"

#include "dialog_widgets.h"

#include "application_errors.h"
#include "database_error.h"
#include "search_query_text.h"
#include "search_result_model.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Name of the parameter that a word search fills; B_LocalizaClick compares it without regard to
// case.
const QString wordSearchParameter = QStringLiteral("WordSearch");

using dialogwidgets::isEnter;

using dialogwidgets::flatButton;

} // namespace

TF_PesquisaGlobal::TF_PesquisaGlobal(QWidget* parent)
    : QDialog(parent), m_model(new SearchResultModel(this)) {
    setObjectName(QStringLiteral("F_PesquisaGlobal"));
    setWindowTitle(QStringLiteral("Pesquisa "));
    buildWidgets();
}

TF_PesquisaGlobal::~TF_PesquisaGlobal() = default;

void TF_PesquisaGlobal::buildWidgets() {
    auto* layout = new QVBoxLayout(this);

    ToolBar1 = new QFrame(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto* tools = new QHBoxLayout(ToolBar1);
    tools->setContentsMargins(0, 0, 0, 0);
    B_OK = flatButton(ToolBar1, QStringLiteral("B_OK"), QStringLiteral("&OK"));
    B_Cancela = flatButton(ToolBar1, QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"));
    B_Localiza = flatButton(ToolBar1, QStringLiteral("B_Localiza"), QStringLiteral("&Localizar"));
    B_Localiza->setToolTip(QStringLiteral("Localiza um registro"));
    tools->addWidget(B_OK);
    tools->addWidget(B_Cancela);
    tools->addWidget(B_Localiza);
    tools->addStretch();
    layout->addWidget(ToolBar1);

    pnlPesquisa = new QFrame(this);
    pnlPesquisa->setObjectName(QStringLiteral("pnlPesquisa"));
    auto* search = new QHBoxLayout(pnlPesquisa);
    search->setContentsMargins(0, 0, 0, 0);
    Word_Search = new QLineEdit(pnlPesquisa);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    RadioConteudo = new QRadioButton(QStringLiteral("Conteúdo"), pnlPesquisa);
    RadioConteudo->setObjectName(QStringLiteral("RadioConteudo"));
    RadioIniciado = new QRadioButton(QStringLiteral("Iniciado por"), pnlPesquisa);
    RadioIniciado->setObjectName(QStringLiteral("RadioIniciado"));
    RadioFinalizado = new QRadioButton(QStringLiteral("Finalizado por"), pnlPesquisa);
    RadioFinalizado->setObjectName(QStringLiteral("RadioFinalizado"));
    RadioConteudo->setChecked(true);
    search->addWidget(Word_Search, 1);
    search->addWidget(RadioConteudo);
    search->addWidget(RadioIniciado);
    search->addWidget(RadioFinalizado);
    layout->addWidget(pnlPesquisa);

    grd = dialogwidgets::rowGrid(this, m_model);
    grd->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grd->horizontalHeader()->setSectionsClickable(true);
    layout->addWidget(grd, 1);
    resize(640, 420);

    connect(B_OK, &QToolButton::clicked, this, [this] { choose(); });
    connect(B_Cancela, &QToolButton::clicked, this, &QDialog::reject);
    connect(B_Localiza, &QToolButton::clicked, this, &TF_PesquisaGlobal::B_LocalizaClick);
    connect(grd, &QTableView::doubleClicked, this, [this] { choose(); });
    // orderByTitle is guarded here because opening the old text again, after a refusal, may throw
    // too.
    connect(grd->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { apperrors::guard(this, [&] { orderByTitle(section); }); });
    // Lets eventFilter see Enter in the search box before it can reach the dialog.
    Word_Search->installEventFilter(this);
}

QVariant TF_PesquisaGlobal::Open(QVariant& result) {
    result = QVariant();
    Results.clear();
    // Runs on each way out, also when openText or the column check throws. On acceptance `result`
    // already holds its value by then, and Results is not touched.
    struct Close {
        TF_PesquisaGlobal& dialog;
        ~Close() {
            dialog.m_query.close();
            dialog.m_model->clear();
        }
    } const close{*this};

    Word_Search->clear();
    RadioConteudo->setChecked(true);
    pnlPesquisa->setVisible(WordSearch);
    B_Localiza->setVisible(WordSearch);
    if (WordSearch) {
        // The first opening offers every row: the pattern of an empty text.
        const auto escape = searchquery::likeEscapeOf(m_query.sql(), wordSearchParameter);
        // Has to be set before openText, which puts back the values it is handed from m_query.
        m_query.paramByName(wordSearchParameter)
            .setAsString(searchquery::wordPattern(QString(), searchquery::WordMode::Contains, escape));
    }
    openText(m_query.sql(), m_query.params());
    // ResultField counts from 1; the test comes after the opening, when the model has the result's
    // columns.
    if (ResultField < 1 || ResultField > m_model->resultColumns().size())
        throw DatabaseError(DatabaseError::Category::NotFound,
                            QStringLiteral("A consulta não tem a coluna de resultado %1.").arg(ResultField));
    if (WordSearch)
        Word_Search->setFocus();
    else
        grd->setFocus();
    if (exec() == QDialog::Accepted)
        result = GetResults(ResultField);
    return result;
}

// Both arguments are copies, which matters because callers pass m_query's own text and values, and
// setSql drops those values. A parameter with no namesake in `params` gets no value here.
void TF_PesquisaGlobal::openText(QString text, QVector<Param> params) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Puts the cursor back even when open() or load() throws.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } const restore;
    m_query.setSql(text); // a new text forgets the values: put them back by name
    for (Param& param : m_query.params())
        for (const Param& old : params)
            if (old.name.compare(param.name, Qt::CaseInsensitive) == 0)
                param.value = old.value;
    m_query.open();
    m_model->load(m_query);
    // The first row becomes current, so OK or Enter can take it at once.
    if (m_model->rowCount() > 0)
        grd->setCurrentIndex(m_model->index(0, 0));
    emit reopened(m_model->rowCount());
}

void TF_PesquisaGlobal::B_LocalizaClick() {
    apperrors::guard(this, [&] {
        const auto mode = RadioIniciado->isChecked()     ? searchquery::WordMode::StartsWith
                          : RadioFinalizado->isChecked() ? searchquery::WordMode::EndsWith
                                                         : searchquery::WordMode::Contains;
        const auto escape = searchquery::likeEscapeOf(m_query.sql(), wordSearchParameter);
        // A copy is changed, so the values in m_query stay as they were if a step before openText
        // throws. Each parameter with the search name gets the pattern, should the list hold it
        // more than once.
        QVector<Param> params = m_query.params();
        for (Param& param : params)
            if (param.name.compare(wordSearchParameter, Qt::CaseInsensitive) == 0)
                param.setAsString(searchquery::wordPattern(Word_Search->text(), mode, escape));
        m_query.paramByName(wordSearchParameter); // a query without the parameter cannot be searched
        openText(m_query.sql(), params);
    });
}

// The text is rewritten to order by the column; when the database refuses it, the old text is
// opened again as it was.
void TF_PesquisaGlobal::orderByTitle(int section) {
    const int column = m_model->resultColumnOf(section);
    // A negative number means that the title belongs to no result column; the click is then
    // ignored.
    if (column < 0)
        return;
    // Copied before openText replaces the text and drops the values, so that the catch block can
    // bring both back.
    const QString oldText = m_query.sql();
    const QVector<Param> params = m_query.params();
    try {
        const QString quoted =
            searchquery::quotedColumn(m_model->resultColumns()[column], m_model->resultColumns());
        openText(searchquery::orderedByColumn(oldText, quoted), params);
    } catch (const std::exception&) {
        QMessageBox::warning(this, QStringLiteral("Atenção"), QStringLiteral("Erro no filtro!"),
                             QMessageBox::Ok);
        // The refused text may already be in m_query, so the old one has to be set and run again
        // to fill the grid. An exception from this call leaves the method.
        openText(oldText, params);
    }
}

void TF_PesquisaGlobal::choose() {
    const QModelIndex current = grd->currentIndex();
    // Filled before accept(), as Open fetches the result once exec() returns. Without a current
    // row Results is empty and the dialog is still accepted.
    Results = current.isValid() ? m_model->rowValues(current.row()) : QVector<QVariant>();
    accept();
}

void TF_PesquisaGlobal::keyPressEvent(QKeyEvent* event) {
    if (isEnter(event))
        choose();
    else
        QDialog::keyPressEvent(event); // Esc cancels
}

bool TF_PesquisaGlobal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Word_Search && event->type() == QEvent::KeyPress &&
        isEnter(static_cast<QKeyEvent*>(event))) {
        if (WordSearch)
            B_LocalizaClick();
        // Enter is used up here even without a word search; passed on, it could reach
        // keyPressEvent, which would choose a row and close the dialog.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
