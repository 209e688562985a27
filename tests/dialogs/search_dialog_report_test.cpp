// The report search dialog over the demo plant and the search table: what it shows, what each
// search finds, the active filter, ticking, the keys and menus, the one-row rule, the unattended
// opening and the parameters going back to their defaults. Widgets offscreen; each opening is
// driven from inside its exec loop.
#include "application_errors.h"
#include "database_error.h"
#include "search_dialog_report.h"
#include "search_fixture.h"
#include "search_result_model.h"
#include "sql_value.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <algorithm>

namespace {

// Two columns are enough for the defaults to work: ResultField 1 is codigo and DefaultField 2 is
// descricao. activeSql adds the ativo column, and that column is what brings up the
// "Ativos"/"Inativos" panel.
const QString plainSql = QStringLiteral("SELECT codigo, descricao FROM pesquisa_teste");
const QString activeSql = QStringLiteral("SELECT codigo, descricao, ativo FROM pesquisa_teste");

// Looks codigo up by name because its place varies: it comes first in plainSql but second where a
// sel column leads. The query must return a column of exactly that name, so the test that aliases
// its columns as c1 to c11 cannot use this helper.
QStringList codesOf(SearchResultModel& model) {
    const int column = int(model.resultColumns().indexOf(QStringLiteral("codigo")));
    QStringList codes;
    for (int row = 0; row < model.rowCount(); ++row)
        codes << sqlvalue::toText(model.value(row, column));
    return codes;
}

// Most queries here have no ORDER BY, so the row order is not promised and the codes are put in
// order before comparing. The comparison is numeric: as text "10" would come before "2".
QStringList sorted(QStringList codes) {
    std::sort(codes.begin(), codes.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    return codes;
}

// Both ends are included: range(2, 12) gives the eleven codes "2" to "12".
QStringList range(int from, int to) {
    QStringList codes;
    for (int code = from; code <= to; ++code)
        codes << QString::number(code);
    return codes;
}

// The text must match an entry of the box exactly. A missing entry marks the test as failed, but
// the QVERIFY2 returns from this helper only: the box keeps its selection and the caller runs on.
void pick(QComboBox* box, const QString& text) {
    const int at = box->findText(text);
    QVERIFY2(at >= 0, qPrintable(text));
    box->setCurrentIndex(at);
}

// A person's double click: the press of the first click, then the second.
void doubleClick(QTableView* grid, const QModelIndex& cell) {
    // visualRect answers in viewport coordinates, so the clicks go to the viewport and not to the
    // grid itself.
    const QPoint at = grid->visualRect(cell).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
}

// Gives the expected side of a QCOMPARE the same type as the result of Open. It also keeps two
// endings apart: chosen({}) is an OK with nothing ticked, while std::nullopt is a cancelled
// dialog.
std::optional<QStringList> chosen(const QStringList& values) {
    return values;
}

// Reads one cell for the whole row, the last one, through the foreground role that the grid paints
// its text with.
QColor textColour(SearchResultModel& model, int row) {
    return model.data(model.index(row, model.columnCount() - 1), Qt::ForegroundRole).value<QColor>();
}

} // namespace

// Each test sets the parameters, opens the dialog and passes a lambda that acts while Open blocks.
// The lambda mostly copies what it sees into locals, and the checks run after Open has returned,
// because a failing QVERIFY inside a lambda leaves only the lambda. Those locals tend to start
// with a value the checks reject, so a lambda that was cut short shows up as a failure.
class SearchDialogReportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    // Declared after db, so that even without cleanup() the dialog would be destroyed before the
    // database.
    std::unique_ptr<TF_PesquisaGlobal5Report> dialog;
    // Counts the dialog's searched signal. The search on showing is the first, so a test that
    // makes one search of its own expects 2.
    int searches = 0;
    // Messages that reached the application's error handler. An exception that Open throws to its
    // caller does not land here.
    QStringList reported;

    // The search on showing has run.
    bool searchedOnShowing() {
        // Keeps events running until the counter moves, and returns at once if it already has. A
        // test that opens the dialog twice must therefore set searches back to 0 in between, or
        // the second wait would be satisfied by the first opening's search.
        if (QTest::qWaitFor([this] { return searches >= 1; }))
            return true;
        // QFAIL contains a bare return, which does not compile in a function returning bool, hence
        // the direct call.
        QTest::qFail("the search on showing never ran", __FILE__, __LINE__);
        return false;
    }

    // Sets only Sql; the other parameters must be in place before the call, and they last for one
    // opening. The driver is created before Open because Open does not return until the dialog has
    // closed. If act leaves the dialog open, the tests expect std::nullopt back.
    std::optional<QStringList> openWith(const QString& sql, const std::function<void()>& act) {
        dialog->parametrosPesquisa.Sql = sql;
        WhileOpen drive(*dialog, act);
        auto result = dialog->Open();
        // Only a warning: the failure itself comes from the caller's checks on what act should
        // have collected.
        if (!drive.seen())
            qWarning("the dialog was never driven");
        return result;
    }

    // ResultField, DefaultField and DefaultOperator count from 1, so the defaults return the first
    // column, search the second and use the third comparison, "Contendo". A failed QCOMPARE here
    // returns from this helper only, and the calling test goes on.
    void expectDefaults() {
        const TParametrosPesquisa& p = dialog->parametrosPesquisa;
        QCOMPARE(p.Sql, QString());
        QCOMPARE(p.ResultField, 1);
        QCOMPARE(p.DefaultField, 2);
        QCOMPARE(p.DefaultOperator, 3);
        QCOMPARE(p.nomeCampoAtivo, QString());
        QVERIFY(p.Style == SearchStyle::WordSearch);
        QCOMPARE(p.utilizaMultiplasSelecao, false);
    }

private slots:
    // Runs before every test and every data row, so each starts from twelve untouched rows and
    // default parameters, and a test may drop the table. The database and its table come first,
    // then the dialog that queries them.
    void init() {
        db = std::make_unique<TestDatabase>(true);
        addSearchTable(*db);
        dialog = std::make_unique<TF_PesquisaGlobal5Report>();
        searches = 0;
        reported.clear();
        connect(dialog.get(), &WordSearchDialog::searched, this, [this] { ++searches; });
        // The handler captures this test object and stays installed until cleanup() clears it.
        apperrors::setHandler([this](QObject*, const QString& message) { reported << message; });
    }
    void cleanup() {
        // The dialog goes while its database still exists, since it holds a query on it.
        dialog.reset();
        apperrors::clearHandler();
        db.reset();
    }

    void showsItsComponents() {
        TF_PesquisaGlobal5Report& d = *dialog;
        QCOMPARE(d.windowTitle(), QStringLiteral("Pesquisa "));
        // Looks the widgets up by object name, not through the members. Later tests rely on these
        // names when they find a radio button or a tool button from a data row.
        for (const char* name :
             {"ComboBox1", "ComboBox2", "Word_Search", "RadioMaiuscula", "RadioMinuscula", "RadioIdentico",
              "pnlAtivo", "chkAtivos", "chkInativos", "B_OK", "B_Cancela", "B_Localiza",
              "pnlMultiplasSelecao", "b_SelecionarTodos", "b_DesmarcarTodos", "b_InverterSelecao", "grd"})
            QVERIFY2(d.findChild<QWidget*>(QLatin1String(name)), name);
        QStringList operators;
        for (int i = 0; i < d.ComboBox2->count(); ++i)
            operators << d.ComboBox2->itemText(i);
        // The order matters as much as the texts: DefaultOperator is a place in this list counted
        // from 1, so 1 is "Iniciado", 3 is "Contendo" and 4 is "=".
        QCOMPARE(operators,
                 (QStringList{"Iniciado", "Finalizado", "Contendo", "=", "<", "<=", ">", ">=", "<>"}));
        QCOMPARE(d.RadioMaiuscula->text(), QStringLiteral("&Maiúsculas"));
        QCOMPARE(d.RadioMinuscula->text(), QStringLiteral("Mi&núsculas"));
        QCOMPARE(d.RadioIdentico->text(), QStringLiteral("&Idêntico"));
        QVERIFY(d.RadioMaiuscula->isChecked());
        QCOMPARE(d.chkAtivos->text(), QStringLiteral("Ativos"));
        QCOMPARE(d.chkInativos->text(), QStringLiteral("Inativos"));
        QCOMPARE(d.B_OK->text(), QStringLiteral("&OK"));
        QCOMPARE(d.B_Cancela->text(), QStringLiteral("&Cancela"));
        QCOMPARE(d.B_Localiza->text(), QStringLiteral("&Localizar"));
        QCOMPARE(d.B_Localiza->toolTip(), QStringLiteral("Localiza um registro"));
        QCOMPARE(d.b_SelecionarTodos->toolTip(), QStringLiteral("Selecionar Todos"));
        QCOMPARE(d.b_DesmarcarTodos->toolTip(), QStringLiteral("Desmarcar Todos"));
        QCOMPARE(d.b_InverterSelecao->toolTip(), QStringLiteral("Inverter Seleção"));

        // Joins each caption and its shortcut with a space, so one string checks both:
        // "&Localizar" with F3 becomes "&Localizar F3".
        auto menu = [](QMenu* popup) {
            QStringList items;
            for (QAction* action : popup->actions())
                items << action->text() + " " + action->shortcut().toString();
            return items;
        };
        QCOMPARE(menu(d.PopupMenu1), (QStringList{"&Localizar F3", "OK Return", "Cancela Esc"}));
        // Return stands in both menus, as OK in the first and as the search in this one. Which of
        // them acts depends on the focused widget, as searchesByKey checks.
        QCOMPARE(menu(d.PopupMenu2), (QStringList{"Localizar Return"}));
        // These are the defaults of a new dialog; the other tests check that an opening brings
        // them back.
        expectDefaults();
    }

    // The dialog opens the five lines, then on showing searches with "Ativos" alone.
    void opensTheFiveLinesThenSearchesOnShowing() {
        // An event filter sees the Show event before the dialog handles it, so it catches the SQL
        // as it stood before the search on showing replaced it. Only the first non-empty text is
        // kept, and returning false lets the event go on to the dialog.
        struct ShowWatch : QObject {
            TF_PesquisaGlobal5Report* dialog;
            QString sqlWhenShown;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Show && sqlWhenShown.isEmpty())
                    sqlWhenShown = dialog->query().sql();
                return false;
            }
        } watch;
        watch.dialog = dialog.get();
        dialog->installEventFilter(&watch);

        QString sqlAfterSearch;
        QVariant bound;
        // Each flag starts as the opposite of what is expected below.
        bool focusInText = false, ativos = false, inativos = true;
        openWith(activeSql, [&] {
            if (!searchedOnShowing())
                return;
            sqlAfterSearch = dialog->query().sql();
            bound = dialog->query().paramByName("pesquisa_valor").value;
            // Asks the dialog for its own focus widget, which is known even when the offscreen
            // window is not the active one.
            focusInText = dialog->focusWidget() == dialog->Word_Search;
            ativos = dialog->chkAtivos->isChecked();
            inativos = dialog->chkInativos->isChecked();
        });
        dialog->removeEventFilter(&watch);

        // The caller's SELECT is wrapped as T, and both clause markers stand empty: the query is
        // opened once without any condition before the dialog shows.
        QCOMPARE(watch.sqlWhenShown, "SELECT T.*  FROM (\n" + activeSql +
                                         "\n) T \n/* Clausula WHERE */\n/* Clausula ORDER BY */");
        // The condition goes in after the WHERE marker. DefaultField 2 gives "descricao", the
        // checked "Maiúsculas" gives Upper(), "Contendo" gives LIKE, and "Ativos" alone adds the
        // test for 1. The text travels as a parameter and not inside the SQL.
        QCOMPARE(sqlAfterSearch,
                 "SELECT T.*  FROM (\n" + activeSql +
                     "\n) T \n/* Clausula WHERE */\n"
                     "WHERE Upper(\"descricao\") LIKE :pesquisa_valor ESCAPE '\\' AND \"ativo\" = 1 \n"
                     "/* Clausula ORDER BY */");
        // "Contendo" puts a percent sign on each side of the text, so an empty text becomes "%%"
        // and matches any description that is not null. That is how the search on showing lists
        // all active rows.
        QCOMPARE(bound.toString(), QStringLiteral("%%"));
        QVERIFY(focusInText);
        QVERIFY(ativos);
        QVERIFY(!inativos);
    }

    // Each comparison and letter case through the widgets; one row found closes the dialog with it.
    void searchesThroughItsWidgets_data() {
        // The codes are written in numeric order, because the test sorts what it finds before
        // comparing. The length of the list also decides the expected ending: exactly one code
        // means that the dialog closes by itself.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("letterCase");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("codes");

        QTest::newRow("Contendo Maiúsculas") << "descricao"
                                             << "RadioMaiuscula"
                                             << "Contendo"
                                             << "picanha" << QStringList{"1", "2", "12"};
        QTest::newRow("Iniciado Minúsculas") << "descricao"
                                             << "RadioMinuscula"
                                             << "Iniciado"
                                             << "PICANHA" << QStringList{"1", "2", "12"};
        // The same word finds three rows with the case folded but only one as typed, so this row
        // checks the closing as well as the letter case.
        QTest::newRow("Contendo Idêntico, one row") << "descricao"
                                                    << "RadioIdentico"
                                                    << "Contendo"
                                                    << "Picanha" << QStringList{"1"};
        QTest::newRow("Finalizado Idêntico") << "descricao"
                                             << "RadioIdentico"
                                             << "Finalizado"
                                             << "magro" << QStringList{"4", "5"};
        // The percent sign must count as a typed character. As a wildcard it would add nothing to
        // "Contendo", and the search would find any description containing 50.
        QTest::newRow("a percent sign") << "descricao"
                                        << "RadioMaiuscula"
                                        << "Contendo"
                                        << "50%" << QStringList{"4"};
        // Unescaped, the underscore would stand for any one character after "corte".
        QTest::newRow("an underscore") << "descricao"
                                       << "RadioMaiuscula"
                                       << "Iniciado"
                                       << "corte_" << QStringList{"6"};
        // The C++ literal holds a single backslash. That is the ESCAPE character of the LIKE
        // condition, so it has to be escaped itself to be found.
        QTest::newRow("a backslash") << "descricao"
                                     << "RadioIdentico"
                                     << "Contendo"
                                     << "c:\\carnes" << QStringList{"8"};
        // Typed in capitals but searched with "Minúsculas", so the lowering has to reach the
        // accented Á too, and the quote must not end a string in the SQL.
        QTest::newRow("a quote") << "descricao"
                                 << "RadioMinuscula"
                                 << "Contendo"
                                 << "D'ÁGUA" << QStringList{"3"};
        // Row 10 has this whole text as its description. It must be compared as plain data, and
        // the row count at the end of the test shows that the table is still there.
        QTest::newRow("SQL words") << "descricao"
                                   << "RadioIdentico"
                                   << "="
                                   << "SELECT * FROM dual; DROP TABLE pesquisa_teste --" << QStringList{"10"};
        // With "Idêntico" the codes compare as numbers. As text, "10", "11" and "12" would also
        // come before "3" and be found.
        QTest::newRow("<") << "codigo"
                           << "RadioIdentico"
                           << "<"
                           << "3" << QStringList{"1", "2"};
        // As text "10" sorts after "1", because the longer string follows its own prefix, so only
        // code 1 qualifies.
        QTest::newRow("<=, as text") << "codigo"
                                     << "RadioMaiuscula"
                                     << "<="
                                     << "1" << QStringList{"1"};
        // A text comparison would also let in 2 to 9, since "2" sorts after "10".
        QTest::newRow(">") << "codigo"
                           << "RadioIdentico"
                           << ">"
                           << "10" << QStringList{"11", "12"};
        QTest::newRow(">=") << "codigo"
                            << "RadioIdentico"
                            << ">="
                            << "12" << QStringList{"12"};
        QTest::newRow("<>") << "codigo"
                            << "RadioIdentico"
                            << "<>"
                            << "1" << range(2, 12);
        // An empty result does not close the dialog: it stays open with no current row.
        QTest::newRow("nothing found") << "codigo"
                                       << "RadioIdentico"
                                       << "="
                                       << "99" << QStringList{};
    }
    void searchesThroughItsWidgets() {
        QFETCH(QString, column);
        QFETCH(QString, letterCase);
        QFETCH(QString, op);
        QFETCH(QString, text);
        QFETCH(QStringList, codes);

        QStringList shown;
        // Starts at -2 because -1 is a real answer here, the row of an invalid index when the grid
        // is empty.
        int currentRow = -2;
        bool stillOpen = false;
        const auto result = openWith(plainSql, [&] {
            if (!searchedOnShowing())
                return;
            pick(dialog->ComboBox1, column);
            pick(dialog->ComboBox2, op);
            dialog->findChild<QRadioButton*>(letterCase)->click();
            dialog->Word_Search->setText(text);
            dialog->B_Localiza->click();
            // When one row is found, the click on B_Localiza has already closed the dialog by this
            // point, so the grid is read only if it is still visible.
            stillOpen = dialog->isVisible();
            if (stillOpen) {
                shown = codesOf(dialog->model());
                currentRow = dialog->grd->currentIndex().row();
            }
        });
        // One search on showing and one from the button. Choosing the column, the comparison or
        // the letter case must not search by itself.
        QCOMPARE(searches, 2);
        QVERIFY(reported.isEmpty());
        if (codes.size() == 1) {
            QVERIFY(!stillOpen); // taken at once, as OK
            QCOMPARE(result, chosen(codes));
        } else {
            QVERIFY(stillOpen);
            QCOMPARE(sorted(shown), codes);
            // After a search with several rows the first one is current, so OK has a row to
            // return.
            QCOMPARE(currentRow, codes.isEmpty() ? -1 : 0);
            // Nobody chose a row, so the opening ends as cancelled even though rows were shown.
            QCOMPARE(result, std::nullopt);
        }
        // Whatever was typed, the table still has its twelve rows.
        QCOMPARE(searchTableRows(*db), 12);
    }

    // "Ativos", "Inativos", both, and neither (which asks and keeps what was shown).
    void filtersBySituation() {
        QStringList onShowing, both, inactiveOnly, afterNeither, columns;
        QVector<QColor> colours;
        QString boxText, sqlInactive;
        bool panelShown = false;
        int searchesBeforeNeither = 0, searchesAfterNeither = 0;
        openWith(activeSql, [&] {
            if (!searchedOnShowing())
                return;
            panelShown = dialog->pnlAtivo->isVisible();
            onShowing = codesOf(dialog->model());
            for (int i = 0; i < dialog->ComboBox1->count(); ++i)
                columns << dialog->ComboBox1->itemText(i);
            // Clicking a check box searches at once, without B_Localiza, so the rows can be read
            // straight after the click.
            dialog->chkInativos->click();
            both = codesOf(dialog->model());
            // The colours are taken now, while active and inactive rows are shown together; the
            // next click changes the model.
            for (int row = 0; row < dialog->model().rowCount(); ++row)
                colours << textColour(dialog->model(), row);
            dialog->chkAtivos->click();
            inactiveOnly = codesOf(dialog->model());
            sqlInactive = dialog->query().sql();
            searchesBeforeNeither = searches;
            // Must exist before the click that unticks the last box: the message box is modal and
            // blocks inside that click until the watch closes it.
            ModalWatch box([&](QWidget* modal) {
                auto* message = qobject_cast<QMessageBox*>(modal);
                if (message)
                    boxText = message->text();
                modal->close();
            });
            dialog->chkInativos->click();
            QVERIFY(box.seen());
            searchesAfterNeither = searches;
            afterNeither = codesOf(dialog->model());
        });
        QVERIFY(panelShown);
        QCOMPARE(columns, (QStringList{"codigo", "descricao"})); // the flag is not searched
        QCOMPARE(sorted(onShowing), range(1, 10));
        QCOMPARE(sorted(both), range(1, 12));
        QCOMPARE(sorted(inactiveOnly), (QStringList{"11", "12"}));
        // Only the inactive rows are wanted, so the flag is compared with 0 where the search on
        // showing compared it with 1.
        QVERIFY(sqlInactive.contains(" AND \"ativo\" = 0 "));
        QCOMPARE(boxText, QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"));
        // With neither box ticked no search runs, which is why the inactive rows are still in the
        // grid.
        QCOMPARE(searchesAfterNeither, searchesBeforeNeither);
        QCOMPARE(afterNeither, inactiveOnly);
        // Inactive rows in red, the others in black.
        QCOMPARE(colours.size(), 12);
        // The colour is judged by the code in the row and not by its position, since the row order
        // is not promised. Codes 11 and 12 are the inactive ones.
        for (int row = 0; row < both.size(); ++row)
            QCOMPARE(colours[row], both[row].toInt() >= 11 ? QColor(255, 0, 0) : QColor(0, 0, 0));
    }

    void findsTheFlagColumn_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("panelShown");
        QTest::addColumn<QStringList>("codes");

        // With no name given, a result column called ativo is taken as the flag, and the search on
        // showing then leaves out 11 and 12.
        QTest::newRow("ATIVO by itself") << activeSql << "" << true << range(1, 10);
        // The name is given in capitals while the alias is in small letters, so the match must
        // ignore case.
        QTest::newRow("named by the caller")
            << "SELECT codigo, descricao, ativo AS situacao FROM pesquisa_teste"
            << "SITUACAO" << true << range(1, 10);
        // The flag is looked for among the result columns and not in the SQL text. Here ativo
        // stands only in the WHERE, so no panel shows and no filter is added; the caller's own
        // condition leaves the two inactive rows.
        QTest::newRow("mentioned, not a column")
            << "SELECT codigo, descricao FROM pesquisa_teste WHERE ativo = 0"
            << "" << false << QStringList{"11", "12"};
        // A name that is not in the result is passed over without an error, and all twelve rows
        // appear.
        QTest::newRow("named, not a column") << plainSql << "situacao" << false << range(1, 12);
    }
    void findsTheFlagColumn() {
        QFETCH(QString, sql);
        QFETCH(QString, flag);
        QFETCH(bool, panelShown);
        QFETCH(QStringList, codes);
        dialog->parametrosPesquisa.nomeCampoAtivo = flag;
        // Starts as the opposite of the expected answer, so the comparison fails if the lambda
        // stops early.
        bool shown = !panelShown;
        QStringList found;
        openWith(sql, [&] {
            if (!searchedOnShowing())
                return;
            shown = dialog->pnlAtivo->isVisible();
            found = codesOf(dialog->model());
        });
        QCOMPARE(shown, panelShown);
        QCOMPARE(sorted(found), codes);
        QVERIFY(reported.isEmpty());
    }

    void drawsTheSelectedRowWhiteOnDarkBlue() {
        const QPalette palette = dialog->grd->palette();
        // Both groups are checked so that the selected row looks the same when the window is not
        // the active one. The number noted below holds blue in its high byte and red in its low
        // byte, hence red 0A, green 24 and blue 6A.
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            QCOMPARE(palette.color(group, QPalette::Highlight),
                     QColor(0x0A, 0x24, 0x6A)); // 6956042 = 0x6A240A
            QCOMPARE(palette.color(group, QPalette::HighlightedText), QColor(Qt::white));
        }
        QVERIFY(dialog->grd->selectionBehavior() == QAbstractItemView::SelectRows);
    }

    // Enter in the search text searches; F3 searches; elsewhere Enter is OK and Esc cancels.
    void searchesByKey() {
        bool openAfterEnter = false;
        int searchesAfterEnter = 0;
        const auto result = openWith(plainSql, [&] {
            if (!searchedOnShowing())
                return;
            dialog->Word_Search->setText("picanha");
            // "picanha" finds three rows, so the dialog must still be open. Had Enter counted as
            // OK here, it would have closed with the first row.
            QTest::keyClick(dialog->Word_Search, Qt::Key_Return);
            openAfterEnter = dialog->isVisible();
            searchesAfterEnter = searches;
            dialog->Word_Search->setText("bovina");
            QTest::keyClick(dialog->grd, Qt::Key_F3); // one row: taken
        });
        QVERIFY(openAfterEnter);
        QCOMPARE(searchesAfterEnter, 2);
        // The three searches are the one on showing, the one by Enter and the one by F3.
        QCOMPARE(searches, 3);
        QCOMPARE(result, chosen({"1"}));
    }

    void closesByKeyButtonAndMenu_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("confirmed");

        QTest::newRow("Enter on the grid") << "enter" << true;
        QTest::newRow("Esc") << "esc" << false;
        QTest::newRow("B_OK") << "B_OK" << true;
        QTest::newRow("B_Cancela") << "B_Cancela" << false;
        QTest::newRow("menu OK") << "OK" << true;
        QTest::newRow("menu Cancela") << "Cancela" << false;
        QTest::newRow("double click") << "double" << true;
    }
    void closesByKeyButtonAndMenu() {
        QFETCH(QString, how);
        QFETCH(bool, confirmed);
        QString current;
        const auto result = openWith(plainSql, [&] {
            if (!searchedOnShowing())
                return;
            // Takes the fifth row and not the first, which is already current after a search, so
            // the result proves that the chosen row is returned.
            const QModelIndex row = dialog->model().index(4, 1);
            dialog->grd->setCurrentIndex(row);
            // The code is read before the dialog closes; the result is compared with it because
            // the order of the rows is not fixed.
            current = dialog->model().data(dialog->model().index(4, 0)).toString();
            if (how == "enter")
                QTest::keyClick(dialog->grd, Qt::Key_Return);
            else if (how == "esc")
                QTest::keyClick(dialog->grd, Qt::Key_Escape);
            else if (how.startsWith("B_"))
                dialog->findChild<QToolButton*>(how)->click();
            else if (how == "double")
                doubleClick(dialog->grd, row);
            else
                for (QAction* action : dialog->PopupMenu1->actions())
                    if (action->text() == how)
                        action->trigger();
        });
        QVERIFY(!current.isEmpty());
        // The parameters are back at their defaults after a cancel as well as after an OK, which
        // the next line checks for all seven ways of closing.
        QCOMPARE(result, confirmed ? chosen({current}) : std::nullopt);
        expectDefaults();
    }

    void searchButtonFollowsTheText() {
        bool emptyAtStart = true, withText = false, emptyAgain = true;
        int searchesAfterF3 = 0;
        openWith(plainSql, [&] {
            if (!searchedOnShowing())
                return;
            emptyAtStart = dialog->B_Localiza->isEnabled();
            // With no text, F3 must do nothing, just as the button is disabled: the counter stays
            // at the one search made on showing.
            QTest::keyClick(dialog->grd, Qt::Key_F3);
            searchesAfterF3 = searches;
            QTest::keyClicks(dialog->Word_Search, "pi");
            withText = dialog->B_Localiza->isEnabled();
            dialog->Word_Search->clear();
            emptyAgain = dialog->B_Localiza->isEnabled();
        });
        QVERIFY(!emptyAtStart);
        QCOMPARE(searchesAfterF3, 1);
        QVERIFY(withText);
        QVERIFY(!emptyAgain);
    }

    // For a caller without a person at the screen: the text is searched on showing, one row is
    // returned at once, and anything else cancels without waiting.
    void startsWithATextUnattended_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("rows");

        // found says whether Open returns a value, and rows is what lastRowCount must report. The
        // count is the only thing that tells "no row" (0) from "several rows" (3), since both come
        // back as std::nullopt.
        QTest::newRow("one row") << "d'água" << true << 1;
        QTest::newRow("one row, wildcard as it stands") << "50%" << true << 1;
        QTest::newRow("several rows") << "picanha" << false << 3;
        QTest::newRow("no row") << "nada disso" << false << 0;
        // Without a text the search on showing still runs and finds all twelve rows, which is not
        // one, so the opening is cancelled.
        QTest::newRow("no text") << "" << false << 12;
    }
    void startsWithATextUnattended() {
        QFETCH(QString, text);
        QFETCH(bool, found);
        QFETCH(int, rows);
        // Sets the parameters and calls Open directly: openWith would drive the dialog, and here
        // it must finish by itself.
        dialog->parametrosPesquisa.Sql = plainSql;
        dialog->setInitialSearchText(text);
        dialog->setUnattended(true);
        // A bound on a dialog that would wait for a person: it would be cancelled here and fail.
        bool waited = false;
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, dialog.get(), [&] {
            waited = dialog->isVisible();
            dialog->reject();
        });
        // The timer can only fire while the dialog's event loop is still running after 20 seconds.
        // It then notes that the dialog was waiting and rejects it, so the test fails instead of
        // hanging. When Open returns sooner, the timer is destroyed before it fires.
        bound.start(20000);
        const auto result = dialog->Open();
        QVERIFY(!waited);
        QCOMPARE(dialog->lastRowCount(), rows);
        if (found) {
            QVERIFY(result.has_value());
            QCOMPARE(result->size(), 1);
            // Looks the returned code up in the table, to make sure that it belongs to the row
            // whose description holds the text.
            QCOMPARE(
                db->scalar("SELECT descricao FROM pesquisa_teste WHERE codigo = :c", {{"c", result->first()}})
                    .toString()
                    .contains(text, Qt::CaseInsensitive),
                true);
        } else {
            QCOMPARE(result, std::nullopt);
        }
        expectDefaults();
    }

    // Unattended, a search the database refuses comes back from Open instead of an error box.
    void unattendedThrowsARefusedSearch() {
        // The table is dropped only when the dialog shows, after the first query has opened
        // without trouble. The failure therefore comes from the search on showing and not from the
        // opening of the SQL.
        struct DropOnShow : QObject {
            TestDatabase* db;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Show)
                    db->run("DROP TABLE pesquisa_teste"); // before the search on showing
                return false;
            }
        } drop;
        drop.db = db.get();
        dialog->installEventFilter(&drop);
        dialog->parametrosPesquisa.Sql = plainSql;
        dialog->setInitialSearchText("picanha");
        dialog->setUnattended(true);
        QString message;
        // If Open does not throw, message stays empty and the check for the table's name below
        // fails.
        try {
            dialog->Open();
        } catch (const DatabaseError& error) {
            message = error.message();
        }
        dialog->removeEventFilter(&drop);
        QVERIFY2(message.contains("pesquisa_teste"), qPrintable(message));
        // The error goes to the caller alone: nothing reaches the error handler, the dialog is
        // closed and the parameters are reset even though Open left by an exception.
        QVERIFY(reported.isEmpty());
        QVERIFY(!dialog->isVisible());
        expectDefaults();
    }

    // With a person at the screen the text is searched and then waits; it is used once.
    void startsWithATextOnce() {
        dialog->setInitialSearchText("picanha");
        // second starts as "?" so that an empty string can only come from reading the text box in
        // the second opening.
        QString first, second = "?";
        QStringList shown;
        openWith(plainSql, [&] {
            if (!searchedOnShowing())
                return;
            first = dialog->Word_Search->text();
            shown = codesOf(dialog->model());
        });
        QCOMPARE(first, QStringLiteral("picanha"));
        QCOMPARE(sorted(shown), (QStringList{"1", "2", "12"}));
        // Without this, searchedOnShowing would return at once on the first opening's count.
        searches = 0;
        openWith(plainSql, [&] {
            if (!searchedOnShowing())
                return;
            second = dialog->Word_Search->text();
        });
        QCOMPARE(second, QString());
    }

    // Ticks live in the result only; the three buttons keep the current row; OK returns the
    // ticked rows in their order.
    void ticksRows() {
        // Allows several rows to be chosen. The query must bring a sel column, which the grid
        // shows as ticks under an empty caption and which is not offered for searching.
        dialog->parametrosPesquisa.utilizaMultiplasSelecao = true;
        QStringList codes, columns, expected;
        QString tickCaption = "?";
        bool panel = false;
        QVector<QVector<int>> tickedAfter;
        QVector<int> currentAfter;
        QVector<QVariant> selInQuery;
        const auto result =
            openWith("SELECT 0 sel, codigo, descricao FROM pesquisa_teste WHERE codigo <= 5", [&] {
                if (!searchedOnShowing())
                    return;
                SearchResultModel& model = dialog->model();
                panel = dialog->pnlMultiplasSelecao->isVisible();
                tickCaption = model.headerData(0, Qt::Horizontal).toString();
                for (int i = 0; i < dialog->ComboBox1->count(); ++i)
                    columns << dialog->ComboBox1->itemText(i);
                codes = codesOf(model);
                dialog->grd->setCurrentIndex(model.index(2, 1));
                // Ticking all five rows and then inverting leaves none, which gives the first two
                // entries, {0, 1, 2, 3, 4} and {}. The current row was set to 2 and must stay
                // there.
                for (QToolButton* button : {dialog->b_SelecionarTodos, dialog->b_InverterSelecao}) {
                    button->click();
                    tickedAfter << model.tickedRows();
                    currentAfter << dialog->grd->currentIndex().row();
                }
                // Rows 1 and 3 are ticked one by one, and the inversion below turns them into 0, 2
                // and 4. Only the button clicks record the current row, hence three entries there
                // against four for the ticks.
                model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole); // a click on its tick
                model.setData(model.index(3, 0), Qt::Checked, Qt::CheckStateRole);
                tickedAfter << model.tickedRows();
                dialog->b_InverterSelecao->click();
                tickedAfter << model.tickedRows();
                currentAfter << dialog->grd->currentIndex().row();
                // Reads sel from the query itself while three rows are ticked in the model; the
                // query must still hold 0 in all five.
                for (int row = 0; row < model.rowCount(); ++row)
                    selInQuery << dialog->query().valueAt(row, "sel");
                // The expected codes follow the ticked rows as shown, whatever order the database
                // gave them. They are collected before OK closes the dialog.
                for (int row : model.tickedRows())
                    expected << codes[row];
                dialog->B_OK->click();
            });
        QVERIFY(panel);
        QCOMPARE(tickCaption, QString());
        QCOMPARE(columns, (QStringList{"codigo", "descricao"}));
        QCOMPARE(sorted(codes), range(1, 5));
        QCOMPARE(tickedAfter, (QVector<QVector<int>>{{0, 1, 2, 3, 4}, {}, {1, 3}, {0, 2, 4}}));
        QCOMPARE(currentAfter, (QVector<int>{2, 2, 2}));
        QCOMPARE(selInQuery, QVector<QVariant>(5, QVariant(qlonglong(0)))); // never written back
        QCOMPARE(result, chosen(expected));
        // Guards the comparison above: two empty lists would be equal too.
        QCOMPARE(expected.size(), 3);
    }

    void returnsTickedRows_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("resultField");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("expected");

        // sel is 1 for code 2 only, so that row starts ticked. The ORDER BY fixes the rows, which
        // lets the double click below rely on row 2 being code 3.
        const QString sql = "SELECT CASE WHEN codigo = 2 THEN 1 ELSE 0 END sel, codigo, descricao "
                            "FROM pesquisa_teste WHERE codigo IN (1, 2, 3) ORDER BY codigo";
        QTest::newRow("SEL gives the first ticks") << sql << 1 << "ok" << QStringList{"2"};
        // ResultField skips the sel column: 1 is codigo and 2 is descricao, so the ticked row
        // returns its description.
        QTest::newRow("the returned column counts the data")
            << sql << 2 << "ok" << QStringList{"PICANHA suína"};
        // Row 2 is code 3. The double click ticks it and closes the dialog, and it comes back
        // together with code 2, which was already ticked.
        QTest::newRow("a double click ticks and chooses")
            << sql << 1 << "double row 2" << QStringList{"2", "3"};
        // An OK with nothing ticked returns an empty list. It is not a cancel, and it does not
        // fall back on the current row.
        QTest::newRow("none ticked") << sql << 1 << "untick" << QStringList{};
        // sel is 0 in every row here, yet the single row found is returned at once, as without
        // ticks.
        QTest::newRow("one row found, ticked or not")
            << "SELECT 0 sel, codigo, descricao FROM pesquisa_teste" << 1 << "search 50%" << QStringList{"4"};
    }
    void returnsTickedRows() {
        QFETCH(QString, sql);
        QFETCH(int, resultField);
        QFETCH(QString, action);
        QFETCH(QStringList, expected);
        dialog->parametrosPesquisa.utilizaMultiplasSelecao = true;
        dialog->parametrosPesquisa.ResultField = resultField;
        const auto result = openWith(sql, [&] {
            if (!searchedOnShowing())
                return;
            SearchResultModel& model = dialog->model();
            if (action == "ok") {
                dialog->B_OK->click();
            } else if (action == "untick") {
                dialog->b_DesmarcarTodos->click();
                dialog->B_OK->click();
            } else if (action.startsWith("double")) {
                // The row is fixed here, not read from the action text. Column 2 is descricao, so
                // the clicks do not land on the tick itself.
                doubleClick(dialog->grd, model.index(2, 2));
            } else {
                // mid(7) drops "search " with its space, which leaves "50%".
                dialog->Word_Search->setText(action.mid(7));
                dialog->B_Localiza->click();
            }
        });
        QCOMPARE(result, chosen(expected));
    }

    void resetsItsParametersAfterEveryOpening_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("OK") << "ok";
        QTest::newRow("Cancela") << "cancel";
        QTest::newRow("a query the database refuses") << "error";
    }
    void resetsItsParametersAfterEveryOpening() {
        QFETCH(QString, end);
        TParametrosPesquisa& p = dialog->parametrosPesquisa;
        // Every parameter gets a value other than its default, so that a forgotten reset shows. p
        // refers to the dialog's own member, which Open resets.
        p.ResultField = 2;
        p.DefaultField = 1;
        p.DefaultOperator = 4;
        p.nomeCampoAtivo = "ativo";
        p.Style = SearchStyle::ListOnly;
        p.utilizaMultiplasSelecao = true;
        dialog->setInitialSearchText("x");
        if (end == "error") {
            p.Sql = "SELECT codigo FROM tabela_que_nao_existe";
            // The table does not exist, so Open throws when it opens the query. The reset must
            // happen on this way out as well.
            QVERIFY_THROWS_EXCEPTION(DatabaseError, dialog->Open());
        } else {
            openWith(activeSql, [&] {
                if (!searchedOnShowing())
                    return;
                (end == "ok" ? dialog->B_OK : dialog->B_Cancela)->click();
            });
        }
        expectDefaults();
        QString text = "?";
        searches = 0;
        // The initial text is not one of the parameters, so it takes a second opening to see that
        // it was dropped too, even when the first one failed with an error.
        openWith(plainSql, [&] {
            if (searchedOnShowing())
                text = dialog->Word_Search->text();
        });
        QCOMPARE(text, QString());
    }

    void preselectsColumnAndComparison_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("comparison");

        // Both numbers count from 1: field 2 is the second column of plainSql, and op 3 is the
        // third entry of the list, "Contendo".
        QTest::newRow("defaults") << 2 << 3 << "descricao"
                                  << "Contendo";
        QTest::newRow("first column, =") << 1 << 4 << "codigo"
                                         << "=";
        QTest::newRow("Iniciado") << 2 << 1 << "descricao"
                                  << "Iniciado";
    }
    void preselectsColumnAndComparison() {
        QFETCH(int, field);
        QFETCH(int, op);
        QFETCH(QString, column);
        QFETCH(QString, comparison);
        dialog->parametrosPesquisa.DefaultField = field;
        dialog->parametrosPesquisa.DefaultOperator = op;
        QString shownColumn, shownComparison;
        // Does not wait for the search on showing: the selections come from the parameters and not
        // from the rows found.
        openWith(plainSql, [&] {
            shownColumn = dialog->ComboBox1->currentText();
            shownComparison = dialog->ComboBox2->currentText();
        });
        QCOMPARE(shownColumn, column);
        QCOMPARE(shownComparison, comparison);
    }

    // A search the database refuses reaches the error handling; the rows shown stay.
    void reportsASearchTheDatabaseRefuses() {
        QStringList before, after;
        bool open = false;
        openWith(plainSql, [&] {
            if (!searchedOnShowing())
                return;
            before = codesOf(dialog->model());
            // The table goes after the first search has filled the grid, so there are rows that
            // the failing search could wrongly clear.
            db->run("DROP TABLE pesquisa_teste");
            dialog->Word_Search->setText("picanha");
            dialog->B_Localiza->click();
            open = dialog->isVisible();
            after = codesOf(dialog->model());
        });
        // Exactly one message for the one refused search. With a person present, the error goes to
        // the handler and the dialog stays open, where an unattended opening throws from Open.
        QCOMPARE(reported.size(), 1);
        QVERIFY2(reported.first().contains("pesquisa_teste"), qPrintable(reported.first()));
        QVERIFY(open);
        QCOMPARE(before.size(), 12);
        QCOMPARE(after, before);
    }

    // Few columns share the width; more are sized to their contents; the grid shows nine data
    // columns and the rest are only searched and returned.
    void fitsItsColumns() {
        // Eleven columns under names of their own. As the flag is called c3 here, it is not taken
        // for ativo and stays among the searched columns. c10 is the code times ten, so its value
        // cannot be mistaken for a plain code.
        const QString wide =
            "SELECT codigo c1, descricao c2, ativo c3, codigo c4, codigo c5, codigo c6, codigo c7, "
            "codigo c8, codigo c9, codigo * 10 c10, descricao c11 FROM pesquisa_teste";
        dialog->parametrosPesquisa.ResultField = 10;
        dialog->parametrosPesquisa.DefaultField = 11;
        QVector<bool> hidden;
        QStringList columns;
        QHeaderView::ResizeMode mode = QHeaderView::Fixed;
        const auto result = openWith(wide, [&] {
            if (!searchedOnShowing())
                return;
            for (int c = 0; c < dialog->model().columnCount(); ++c)
                hidden << dialog->grd->isColumnHidden(c);
            for (int i = 0; i < dialog->ComboBox1->count(); ++i)
                columns << dialog->ComboBox1->itemText(i);
            mode = dialog->grd->horizontalHeader()->sectionResizeMode(0);
            // Searches c11 and returns c10, both hidden in the grid. "bovina" finds code 1 alone,
            // which closes the dialog with 1 * 10, the "10" expected below.
            dialog->Word_Search->setText("bovina");
            dialog->B_Localiza->click();
        });
        QCOMPARE(hidden,
                 (QVector<bool>{false, false, false, false, false, false, false, false, false, true, true}));
        QCOMPARE(columns.size(), 11);
        QCOMPARE(mode, QHeaderView::ResizeToContents);
        QCOMPARE(result, chosen({"10"}));

        QHeaderView::ResizeMode narrow = QHeaderView::Fixed;
        // The first opening put ResultField and DefaultField back to 1 and 2, so this query with
        // only two columns can be opened without setting them again.
        openWith(plainSql, [&] { narrow = dialog->grd->horizontalHeader()->sectionResizeMode(1); });
        QCOMPARE(narrow, QHeaderView::Stretch);
    }

    void opensWithoutTheSearchPanel() {
        dialog->parametrosPesquisa.Style = SearchStyle::ListOnly;
        bool panel = true, button = true, gridFocus = false;
        openWith(plainSql, [&] {
            panel = dialog->pnlPesquisa->isVisible();
            button = dialog->B_Localiza->isVisible();
            // With the search panel hidden there is no text to type, so the focus has to start in
            // the grid.
            gridFocus = dialog->focusWidget() == dialog->grd;
        });
        QVERIFY(!panel);
        QVERIFY(!button);
        QVERIFY(gridFocus);
    }

    void refusesAResultColumnOutsideTheQuery() {
        dialog->parametrosPesquisa.Sql = plainSql;
        // plainSql has two columns, so 3 is the first place outside it. Open must refuse it with
        // an exception and still reset the parameters.
        dialog->parametrosPesquisa.ResultField = 3;
        QVERIFY_THROWS_EXCEPTION(DatabaseError, dialog->Open());
        expectDefaults();
    }
};

// Supplies a main with the QApplication that widgets need. The .moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(SearchDialogReportTest)
#include "search_dialog_report_test.moc"
