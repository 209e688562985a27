// The other three search dialogs over the demo plant and the search table: the ordered one (its
// order column, ROWID, one row taken at once), the plain one ("Contendo" first, "&Pesquisar", no
// one-row rule), the title click that orders both, and the old dialog that fills its caller's
// parameter WordSearch, orders by a title ascending then descending, and recovers from an order
// the database refuses. Widgets offscreen; each opening is driven from inside its exec loop.
#include "application_errors.h"
#include "database_error.h"
#include "search_dialog_ordered.h"
#include "search_dialog_parameter.h"
#include "search_dialog_plain.h"
#include "search_fixture.h"
#include "search_result_model.h"
#include "sql_value.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

namespace {

// The text carries no ORDER BY and no parameter, so an order or a bound value seen in a test came
// from the dialog. Result columns are numbered from 1: codigo is 1, descricao is 2.
const QString plainSql = QStringLiteral("SELECT codigo, descricao FROM pesquisa_teste");
// Tail that the two word-search dialogs put after the wrapped query. A condition goes between the
// two lines and an order after the second, so with neither the text ends exactly like this.
const QString markers = QStringLiteral("\n/* Clausula WHERE */\n/* Clausula ORDER BY */");
// The old dialog's query, as a caller writes it.
const QString wordSearchSql = QStringLiteral("SELECT codigo, descricao FROM pesquisa_teste\n"
                                             "WHERE upper(descricao) LIKE :WordSearch ESCAPE '\\'");

// Looks codigo up by name because its position varies between queries, for instance when rowid
// comes first. With two columns of that name, indexOf takes the first. The codes come back in the
// model's row order, which is what the ordering tests compare.
QStringList codesOf(SearchResultModel& model) {
    const int column = int(model.resultColumns().indexOf(QStringLiteral("codigo")));
    QStringList codes;
    for (int row = 0; row < model.rowCount(); ++row)
        codes << sqlvalue::toText(model.value(row, column));
    return codes;
}

// Keeps the box's own order, since the tests also check which entry comes first.
QStringList itemsOf(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// QVERIFY2 returns from this helper only: on a missing text the test is marked failed, the box
// keeps its choice and the caller goes on.
void pick(QComboBox* box, const QString& text) {
    const int at = box->findText(text);
    QVERIFY2(at >= 0, qPrintable(text));
    box->setCurrentIndex(at);
}

// A person's click on a column's title.
void clickTitle(QTableView* grid, int section) {
    // The section's viewport position already allows for horizontal scrolling. Aiming at the
    // middle keeps the click away from the section's edges, where a press would start a resize
    // instead.
    QHeaderView* header = grid->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->height() / 2);
    // The header is a scroll area, so the press has to go to its viewport to count as a click on a
    // section.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

// Most tests copy what they see into locals while the dialog is open and compare after it has
// closed. A failed QCOMPARE inside the driving lambda would leave only that lambda, not the test.
class SearchDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    // Messages that reached the application's error handler during the current test. Tests in
    // which nothing should be reported check that it is still empty.
    QStringList reported;

    // Opens one of the word-search dialogs through `open`, driven by `act` inside its exec loop.
    template <typename Dialog, typename Open>
    QVariant drive(Dialog& dialog, Open open, const std::function<void()>& act) {
        // The watch must exist before open() is called, because open() blocks in the dialog's own
        // event loop until the dialog closes.
        WhileOpen watch(dialog, act);
        const QVariant value = open();
        // This only warns. The failure itself comes from the caller's locals, which then still
        // hold starting values chosen to differ from the expected ones.
        if (!watch.seen())
            qWarning("the dialog was never driven");
        return value;
    }

private slots:
    // Runs before each test function and each data row, so every row starts with a new database, a
    // newly filled search table and an empty message list.
    void init() {
        db = std::make_unique<TestDatabase>(true);
        addSearchTable(*db);
        reported.clear();
        apperrors::setHandler([this](QObject*, const QString& message) { reported << message; });
    }
    // Runs after a failed test too. The dialogs are locals of the test functions, so they are gone
    // before the database is released here.
    void cleanup() {
        apperrors::clearHandler();
        db.reset();
    }

    // --- TF_PesquisaGlobal5 ------------------------------------------------------------------

    void orderedOpensInTheGivenOrder_data() {
        // An empty codes list means that the row order is not checked: without an ORDER BY the
        // database promises none.
        QTest::addColumn<QString>("orderField");
        QTest::addColumn<QString>("orderLine");
        QTest::addColumn<QStringList>("codes");

        // All twelve codes in the order of their descriptions. Code 2 comes before code 1, so this
        // cannot be mistaken for the order by codigo.
        const QStringList byDescription{"4", "5", "11", "3", "2", "1", "10", "8", "9", "6", "7", "12"};
        QTest::newRow("no order column") << ""
                                         << "" << QStringList();
        // The surrounding spaces are dropped before the name is quoted; kept inside the quotes
        // they would name a different column.
        QTest::newRow("trimmed and quoted") << "  descricao  "
                                            << "\nORDER BY \"descricao\"" << byDescription;
        // The match ignores case, and the SQL gets the result's own spelling, descricao, not the
        // caller's.
        QTest::newRow("spelled as the result spells it") << "DESCRICAO"
                                                         << "\nORDER BY \"descricao\"" << byDescription;
    }
    void orderedOpensInTheGivenOrder() {
        QFETCH(QString, orderField);
        QFETCH(QString, orderLine);
        QFETCH(QStringList, codes);
        TF_PesquisaGlobal5 dialog;
        QString sql;
        QStringList shown, operators;
        // Starts as a non-null value, so finding it null at the end proves that cancelling cleared
        // it.
        QVariant result = QStringLiteral("not cancelled");
        const QVariant value = drive(
            dialog, [&] { return dialog.Open(plainSql, 1, result, orderField); },
            [&] {
                // Read before the cancel click, while the query and its rows are still open.
                sql = dialog.query().sql();
                shown = codesOf(dialog.model());
                operators = itemsOf(dialog.ComboBox2);
                dialog.B_Cancela->click();
            });
        // With an empty orderLine the text must stop right after the second marker, with no stray
        // ORDER BY.
        QCOMPARE(sql, "SELECT * FROM (\n" + plainSql + "\n)" + markers + orderLine);
        if (!codes.isEmpty())
            QCOMPARE(shown, codes);
        // Checked for every row, so the case without an order still proves that no record was
        // lost.
        QCOMPARE(shown.size(), 12);
        QCOMPARE(operators,
                 (QStringList{"Iniciado", "Finalizado", "Contendo", "=", "<", "<=", ">", ">=", "<>"}));
        QVERIFY(sqlvalue::isNull(value));
        QVERIFY(sqlvalue::isNull(result));
    }

    // None of these equals a column name of plainSql's result, and that is the whole test an order
    // has to pass.
    void orderedRefusesAnOrderOutsideTheResult_data() {
        QTest::addColumn<QString>("orderField");
        QTest::newRow("another table's column") << "codigo_produto";
        // Placed between quotes as it is, this would read ORDER BY "descricao" DESC, (SELECT 1)
        // with the closing quote commented out.
        QTest::newRow("a quote that would close the name") << "descricao\" DESC, (SELECT 1) --";
        QTest::newRow("an expression") << "upper(descricao)";
    }
    void orderedRefusesAnOrderOutsideTheResult() {
        QFETCH(QString, orderField);
        TF_PesquisaGlobal5 dialog;
        QVariant result;
        // Called directly and not through drive: the exception has to come before the event loop
        // starts, so there is no open dialog to steer.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, dialog.Open(plainSql, 1, result, orderField));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(searchTableRows(*db), 12);
    }

    // ROWID is kept out of sight and out of the column list; one row found is taken at once.
    void orderedHidesRowIdAndTakesOneRow() {
        TF_PesquisaGlobal5 dialog;
        QStringList columns;
        QVector<bool> hidden;
        QVariant result;
        const QVariant value = drive(
            dialog,
            [&] {
                // The result column is counted over the query's own columns, the hidden rowid
                // included, so 2 means codigo here.
                return dialog.Open("SELECT rowid, codigo, descricao FROM pesquisa_teste", 2, result,
                                   QString(), SearchStyle::WordSearch, 3, 1);
            },
            [&] {
                columns = itemsOf(dialog.ComboBox1);
                // The model still has all three columns; only the grid hides the first. Code that
                // works with model columns must therefore count rowid.
                for (int c = 0; c < dialog.model().columnCount(); ++c)
                    hidden << dialog.grd->isColumnHidden(c);
                pick(dialog.ComboBox1, "descricao");
                dialog.Word_Search->setText("Bovina");
                // No OK click follows. The search finds a single row, and that alone closes the
                // dialog with the row's codigo, 1.
                dialog.B_Localiza->click();
            });
        QCOMPARE(columns, (QStringList{"codigo", "descricao"}));
        QCOMPARE(hidden, (QVector<bool>{true, false, false}));
        QCOMPARE(value, QVariant(qlonglong(1)));
        QCOMPARE(result, value);
    }

    // --- TF_PesquisaGlobal2 ------------------------------------------------------------------

    void plainSearchWaitsForOk() {
        // The counterpart of the one-row rule: the same kind of search with a single hit must
        // leave this dialog open until OK.
        TF_PesquisaGlobal2 dialog;
        QString sql, caption;
        QStringList operators, afterSearch;
        bool openAfterOneRow = false;
        QVariant result;
        const QVariant value = drive(
            dialog, [&] { return dialog.Open(plainSql, 2, result, SearchStyle::WordSearch, 1, 2); },
            [&] {
                sql = dialog.query().sql();
                operators = itemsOf(dialog.ComboBox2);
                caption = dialog.B_Localiza->text();
                dialog.Word_Search->setText("d'água");
                // Enter in the text box must start the search and not press OK, which would close
                // the dialog before the checks below.
                QTest::keyClick(dialog.Word_Search, Qt::Key_Return);
                openAfterOneRow = dialog.isVisible();
                afterSearch = codesOf(dialog.model());
                dialog.B_OK->click();
            });
        QCOMPARE(sql, "SELECT * FROM (\n" + plainSql + "\n)" + markers);
        // The operators match those of the ordered dialog, but Contendo comes first here and
        // Iniciado second.
        QCOMPARE(operators,
                 (QStringList{"Contendo", "Iniciado", "Finalizado", "=", "<", "<=", ">", ">=", "<>"}));
        QCOMPARE(caption, QStringLiteral("&Pesquisar"));
        QVERIFY(openAfterOneRow);
        QCOMPARE(afterSearch, QStringList{"3"});
        // The quote in the typed text reaches the database unharmed, and result column 2 returns
        // the description in its stored case.
        QCOMPARE(value.toString(), QStringLiteral("Coxão d'água"));
        QCOMPARE(result, value);
    }

    // A title click orders by that column and keeps the search; a later search keeps the order.
    void titleClickOrders_data() {
        QTest::addColumn<bool>("ordered"); // TF_PesquisaGlobal5, else TF_PesquisaGlobal2
        QTest::newRow("TF_PesquisaGlobal5") << true;
        QTest::newRow("TF_PesquisaGlobal2") << false;
    }
    void titleClickOrders() {
        QFETCH(bool, ordered);
        TF_PesquisaGlobal5 five;
        TF_PesquisaGlobal2 two;
        // The cast gives both branches a common base type, which the conditional needs because the
        // two dialog classes are unrelated to each other. The reference binds to the chosen dialog
        // itself, without a copy; the other one is never opened.
        WordSearchDialog& dialog = ordered ? static_cast<WordSearchDialog&>(five) : two;
        QString sqlByDescription;
        QVariant bound;
        QStringList byDescription, byCode, afterSearch;
        QVariant result;
        // Open is called on the concrete types because their parameters differ: only the ordered
        // dialog takes an order column.
        auto open = [&] {
            return ordered ? five.Open(plainSql, 1, result, "codigo") : two.Open(plainSql, 1, result);
        };
        drive(dialog, open, [&] {
            pick(dialog.ComboBox1, "descricao");
            // Picked by text because the two dialogs list their operators in different orders.
            pick(dialog.ComboBox2, "Contendo");
            dialog.Word_Search->setText("picanha");
            dialog.B_Localiza->click();
            clickTitle(dialog.grd, 1);
            // Copied at once, since the next title click rewrites the query's order.
            sqlByDescription = dialog.query().sql();
            bound = dialog.query().paramByName("pesquisa_valor").value;
            byDescription = codesOf(dialog.model());
            clickTitle(dialog.grd, 0);
            byCode = codesOf(dialog.model());
            // Goes back to the description order, so that the next search has an order other than
            // codigo to preserve.
            clickTitle(dialog.grd, 1);
            dialog.Word_Search->setText("c");
            dialog.B_Localiza->click();
            afterSearch = codesOf(dialog.model());
        });
        // The condition stands between the two markers and the order after the second, so either
        // can change without touching the other.
        QCOMPARE(sqlByDescription, "SELECT * FROM (\n" + plainSql +
                                       "\n)\n/* Clausula WHERE */\n"
                                       "WHERE Upper(\"descricao\") LIKE :pesquisa_valor ESCAPE '\\'\n"
                                       "/* Clausula ORDER BY */\nORDER BY \"descricao\"");
        // The typed picanha is put in upper case to match Upper() on the column, and Contendo adds
        // a percent sign on both sides.
        QCOMPARE(bound.toString(), QStringLiteral("%PICANHA%"));
        // The same three rows as byCode below, with 2 and 1 swapped, which shows that the click
        // reordered the rows and kept the search.
        QCOMPARE(byDescription, (QStringList{"2", "1", "12"}));
        QCOMPARE(byCode, (QStringList{"1", "2", "12"}));
        // The full description order without codes 4 and 5, whose descriptions do not match the
        // new search.
        QCOMPARE(afterSearch, (QStringList{"11", "3", "2", "1", "10", "8", "9", "6", "7", "12"}));
        QVERIFY(reported.isEmpty());
    }

    void listOnlyHidesTheSearch_data() {
        QTest::addColumn<bool>("ordered");
        QTest::newRow("TF_PesquisaGlobal5") << true;
        QTest::newRow("TF_PesquisaGlobal2") << false;
    }
    void listOnlyHidesTheSearch() {
        QFETCH(bool, ordered);
        TF_PesquisaGlobal5 five;
        TF_PesquisaGlobal2 two;
        WordSearchDialog& dialog = ordered ? static_cast<WordSearchDialog&>(five) : two;
        // Each flag starts at the opposite of what is expected, so a dialog that was never driven
        // fails the test.
        bool panel = true, button = true, gridFocus = false;
        QString current;
        QVariant result;
        auto open = [&] {
            return ordered ? five.Open(plainSql, 2, result, QString(), SearchStyle::ListOnly)
                           : two.Open(plainSql, 2, result, SearchStyle::ListOnly);
        };
        const QVariant value = drive(dialog, open, [&] {
            panel = dialog.pnlPesquisa->isVisible();
            button = dialog.B_Localiza->isVisible();
            // The dialog's own focusWidget() is asked because it answers even when the offscreen
            // window is not the active one.
            gridFocus = dialog.focusWidget() == dialog.grd;
            dialog.grd->setCurrentIndex(dialog.model().index(2, 0));
            // Index 1 is descricao, the same column as result field 2. The expected text is read
            // from the model because no order was asked for, so the third row is not fixed.
            current = dialog.model().data(dialog.model().index(2, 1)).toString();
            QTest::keyClick(dialog.grd, Qt::Key_Return); // Enter on the grid is OK
        });
        QVERIFY(!panel);
        QVERIFY(!button);
        QVERIFY(gridFocus);
        QCOMPARE(value.toString(), current);
    }

    // --- TF_PesquisaGlobal -------------------------------------------------------------------

    void oldDialogFillsWordSearch_data() {
        // mode is the object name of a radio button and caption its visible text. pattern is the
        // bound value, written with C++ escapes: "%50\\%%" stands for %50\%%.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("codes");

        QTest::newRow("Conteúdo") << "RadioConteudo"
                                  << "Conteúdo"
                                  << "picanha"
                                  << "%PICANHA%" << QStringList{"1", "2", "12"};
        QTest::newRow("Iniciado por") << "RadioIniciado"
                                      << "Iniciado por"
                                      << "pic"
                                      << "PIC%" << QStringList{"1", "2", "12"};
        // The text is trimmed before the wildcard is added. Otherwise the trailing space would
        // become part of the ending being searched for.
        QTest::newRow("Finalizado por, trimmed") << "RadioFinalizado"
                                                 << "Finalizado por"
                                                 << " bovina "
                                                 << "%BOVINA" << QStringList{"1"};
        // The typed percent sign gets a backslash and the last one is the wildcard, so only code
        // 4, which really contains 50%, is found.
        QTest::newRow("a percent sign as it stands") << "RadioConteudo"
                                                     << "Conteúdo"
                                                     << "50%"
                                                     << "%50\\%%" << QStringList{"4"};
        QTest::newRow("an underscore as it stands") << "RadioIniciado"
                                                    << "Iniciado por"
                                                    << "corte_"
                                                    << "CORTE\\_%" << QStringList{"6"};
        // Each typed backslash is doubled. A single one at the end would escape the closing
        // wildcard and turn it into a literal percent sign.
        QTest::newRow("backslashes as they stand") << "RadioConteudo"
                                                   << "Conteúdo"
                                                   << "c:\\carnes\\"
                                                   << "%C:\\\\CARNES\\\\%" << QStringList{"8"};
        // The value travels as a bound parameter, so the quote is neither doubled nor escaped.
        QTest::newRow("a quote") << "RadioFinalizado"
                                 << "Finalizado por"
                                 << "d'água"
                                 << "%D'ÁGUA" << QStringList{"3"};
        QTest::newRow("SQL words") << "RadioConteudo"
                                   << "Conteúdo"
                                   << "; drop table"
                                   << "%; DROP TABLE%" << QStringList{"10"};
    }
    void oldDialogFillsWordSearch() {
        QFETCH(QString, mode);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QStringList, codes);
        TF_PesquisaGlobal dialog;
        // The order by codigo fixes which row comes first, and that is the row OK takes below.
        dialog.query().setSql(wordSearchSql + "\nORDER BY codigo");
        // WordSearch and ResultField are set before Open, which is given nothing but the variable
        // for the result.
        dialog.WordSearch = true;
        dialog.ResultField = 2;
        QString firstPattern, bound, modeText;
        QStringList shown;
        bool panel = false;
        QVariant result;
        const QVariant value = drive(
            dialog, [&] { return dialog.Open(result); },
            [&] {
                panel = dialog.pnlPesquisa->isVisible();
                // Before anything is typed the pattern is just the two wildcards, so the dialog
                // opens on every row that has a description.
                firstPattern = dialog.query().paramByName("WordSearch").value.toString();
                // Found by object name and used without a null check, so each mode in the data
                // must name an existing button.
                auto* radio = dialog.findChild<QRadioButton*>(mode);
                modeText = radio->text();
                radio->click();
                dialog.Word_Search->setText(text);
                QTest::keyClick(dialog.Word_Search, Qt::Key_Return); // Enter in the text searches
                bound = dialog.query().paramByName("WordSearch").value.toString();
                shown = codesOf(dialog.model());
                dialog.B_OK->click();
            });
        QVERIFY(panel);
        QCOMPARE(firstPattern, QStringLiteral("%%"));
        QCOMPARE(bound, pattern);
        QCOMPARE(shown, codes);
        // OK takes the current row, the first one found.
        QCOMPARE(dialog.GetResults(1), QVariant(qlonglong(codes.first().toInt())));
        // GetResults counts columns from 1 and still answers after the dialog has closed.
        QCOMPARE(value, dialog.GetResults(2));
        QCOMPARE(result, value);
        QCOMPARE(dialog.Results.size(), 2);
        QCOMPARE(searchTableRows(*db), 12);
        QCOMPARE(modeText, caption);
    }

    // A caller's query without ESCAPE keeps LIKE's wildcards in the text.
    void oldDialogWithoutEscapeKeepsWildcards() {
        TF_PesquisaGlobal dialog;
        dialog.query().setSql(
            "SELECT codigo, descricao FROM pesquisa_teste WHERE upper(descricao) LIKE :WordSearch "
            "ORDER BY codigo");
        dialog.WordSearch = true;
        QStringList shown;
        QVariant result;
        drive(
            dialog, [&] { return dialog.Open(result); },
            [&] {
                dialog.Word_Search->setText("50%");
                dialog.B_Localiza->click();
                shown = codesOf(dialog.model());
            });
        // Code 5 is the difference: the percent sign typed after 50 acts as a wildcard here, while
        // the query with ESCAPE finds code 4 alone.
        QCOMPARE(shown, (QStringList{"4", "5"}));
    }

    void oldDialogWithoutWordSearch() {
        TF_PesquisaGlobal dialog;
        dialog.query().setSql(
            "SELECT codigo, descricao FROM pesquisa_teste WHERE codigo > :acima ORDER BY codigo");
        // The caller's own parameter is bound before Open and must survive it: with 9, only codes
        // 10 to 12 are left.
        dialog.query().paramByName("acima").setAsInteger(9);
        bool panel = true;
        QStringList shown;
        // Filled beforehand to show that leaving with Escape sets it to null and does not merely
        // leave it alone.
        QVariant result = 5;
        const QVariant value = drive(
            dialog, [&] { return dialog.Open(result); },
            [&] {
                panel = dialog.pnlPesquisa->isVisible();
                shown = codesOf(dialog.model());
                QTest::keyClick(dialog.grd, Qt::Key_Escape);
            });
        QVERIFY(!panel);
        QCOMPARE(shown, (QStringList{"10", "11", "12"}));
        QVERIFY(sqlvalue::isNull(value));
        QVERIFY(sqlvalue::isNull(result));
        QVERIFY(dialog.Results.isEmpty());
        // With no row taken, asking for a column gives null instead of reading past the empty
        // list.
        QVERIFY(sqlvalue::isNull(dialog.GetResults(1)));
    }

    // Ascending, then descending, then ascending again; the WHERE clause and its value stay.
    void oldDialogOrdersByTitle() {
        TF_PesquisaGlobal dialog;
        // The lower-case order by must be recognised and replaced; added to instead, the text
        // would hold two ORDER BY clauses.
        dialog.query().setSql(wordSearchSql + "\norder by codigo");
        dialog.WordSearch = true;
        QStringList sqls, orders;
        QString bound;
        QVariant result;
        drive(
            dialog, [&] { return dialog.Open(result); },
            [&] {
                dialog.Word_Search->setText("picanha");
                dialog.B_Localiza->click();
                // The third click shows that the direction alternates and does not stay
                // descending.
                for (int click = 0; click < 3; ++click) {
                    clickTitle(dialog.grd, 1);
                    sqls << dialog.query().sql();
                    orders << codesOf(dialog.model()).join(',');
                }
                bound = dialog.query().paramByName("WordSearch").value.toString();
            });
        // The expected text ends in a comment naming the direction, so the direction of the last
        // click can be read from the SQL itself.
        const QString ascending = wordSearchSql + "\nORDER BY \"descricao\" ASC /* ORDER ASC */";
        const QString descending = wordSearchSql + "\nORDER BY \"descricao\" DESC /* ORDER DESC */";
        QCOMPARE(sqls, (QStringList{ascending, descending, ascending}));
        QCOMPARE(orders, (QStringList{"2,1,12", "12,1,2", "2,1,12"}));
        QCOMPARE(bound, QStringLiteral("%PICANHA%"));
        QVERIFY(reported.isEmpty());
    }

    // An order the database refuses ("codigo" names two columns of a join): "Erro no filtro!",
    // then the old text opened again with its values.
    void oldDialogRecoversFromARefusedOrder() {
        // Both tables supply a codigo, so ordering by the bare name is ambiguous, while the
        // original a.codigo is not.
        const QString join = "SELECT a.codigo, a.descricao, b.codigo FROM pesquisa_teste a "
                             "JOIN pesquisa_teste b ON b.codigo = a.codigo "
                             "WHERE upper(a.descricao) LIKE :WordSearch ESCAPE '\\' ORDER BY a.codigo";
        TF_PesquisaGlobal dialog;
        dialog.query().setSql(join);
        dialog.WordSearch = true;
        QString boxText, sqlAfter, bound;
        QStringList before, after;
        // No row count can be -1, so this value means that the signal has not come.
        int reopenedRows = -1;
        connect(&dialog, &TF_PesquisaGlobal::reopened, this, [&](int rows) { reopenedRows = rows; });
        QVariant result;
        drive(
            dialog, [&] { return dialog.Open(result); },
            [&] {
                dialog.Word_Search->setText("picanha");
                dialog.B_Localiza->click();
                before = codesOf(dialog.model());
                // Reset after the search, so that the 3 checked later can only come from the
                // reopening after the refusal.
                reopenedRows = -1;
                // Has to be in place before the click: the message box blocks inside clickTitle,
                // which returns only once the box is closed.
                ModalWatch box([&](QWidget* modal) {
                    if (auto* message = qobject_cast<QMessageBox*>(modal))
                        boxText = message->text();
                    modal->close();
                });
                clickTitle(dialog.grd, 0);
                QVERIFY(box.seen());
                sqlAfter = dialog.query().sql();
                bound = dialog.query().paramByName("WordSearch").value.toString();
                after = codesOf(dialog.model());
            });
        QCOMPARE(boxText, QStringLiteral("Erro no filtro!"));
        // The whole old text must be back, its original ORDER BY included, with nothing left of
        // the refused one.
        QCOMPARE(sqlAfter, join);
        QCOMPARE(bound, QStringLiteral("%PICANHA%"));
        QCOMPARE(reopenedRows, 3);
        QCOMPARE(before, (QStringList{"1", "2", "12"}));
        QCOMPARE(after, before);
        // The refusal is told to the user through the message box alone and does not also reach
        // the application's error handler.
        QVERIFY(reported.isEmpty());
    }
};

// Creates the QApplication that the widgets need and runs the slots. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(SearchDialogsTest)
#include "search_dialogs_test.moc"
