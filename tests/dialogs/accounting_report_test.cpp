// The simple screens' keys and the accounting inconsistency report: its grid, its period and the
// pages it prints. Widgets offscreen, on a real temporary database.
#include "accounting_inconsistency_report.h"
#include "query_helpers.h"
#include "query_table_model.h"
#include "single_form.h"
#include "test_database.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A simple screen with two boxes, a memo and a grid of three columns.
class Screen : public TF_Single_Form5 {
public:
    // The boxes are created and laid out in the order Enter is expected to follow, so second must
    // stay directly after first.
    Screen() {
        first = new QLineEdit(this);
        second = new QLineEdit(this);
        memo = new QPlainTextEdit(this);
        grid = new QTableView(this);
        // The grid is the model's parent because setModel does not take ownership; the model then
        // goes away with the grid.
        auto* model = new QStandardItemModel(2, 3, grid);
        grid->setModel(model);
        // The casts give the braced list a single element type, without which the loop could not
        // deduce one from four different pointer types.
        for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(second),
                           static_cast<QWidget*>(memo), static_cast<QWidget*>(grid)})
            contentLayout()->addWidget(w);
    }
    QLineEdit* first;
    QLineEdit* second;
    QPlainTextEdit* memo;
    QTableView* grid;
};

} // namespace

// Each test inserts its rows first and builds the report afterwards, because the grid is checked
// right after construction with no reload in between.
class AccountingReportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;

    // The day is text in dd/mm/yyyy form, parsed by the database. Key and document are the same in
    // all rows, so tests tell rows apart by date, kind or description.
    void addInconsistency(int company, const QString& day, const QString& kind, const QString& description) {
        db->run("insert into velda_fis.inconsistencia_contabilizacao (codigo_empresa, data, chave, especie, "
                "documento, descricao_erro) values (:c, to_date(:d, 'dd/mm/yyyy'), 'K', :e, '77', :t)",
                {{"c", company}, {"d", day}, {"e", kind}, {"t", description}});
    }

private slots:
    // Qt Test calls init before and cleanup after every test slot, so each one starts with a new
    // database and no rows from another test. Reports are locals of the slots and are gone before
    // cleanup drops the database.
    void init() { db = std::make_unique<TestDatabase>(); }
    void cleanup() { db.reset(); }

    // Enter moves to the next field; in a grid to the next column (the first after the last); in
    // a memo it is a new line. Esc closes.
    void keysOfASimpleScreen() {
        Screen screen;
        screen.show();
        // Qt reports a focus widget only for the active window, so the focus checks below have to
        // wait for activation.
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        screen.first->setFocus();
        QTest::keyClick(screen.first, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), screen.second);

        screen.memo->setFocus();
        QTest::keyClick(screen.memo, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), screen.memo);
        QCOMPARE(screen.memo->toPlainText(), QStringLiteral("\n"));

        screen.grid->setFocus();
        // Row 1 is the last row and column 1 the middle one, so two Enters go through column 2 and
        // back to column 0 of the same row.
        screen.grid->setCurrentIndex(screen.grid->model()->index(1, 1));
        QTest::keyClick(screen.grid, Qt::Key_Return);
        QCOMPARE(screen.grid->currentIndex().column(), 2);
        QTest::keyClick(screen.grid, Qt::Key_Return);
        QCOMPARE(screen.grid->currentIndex().column(), 0);
        QCOMPARE(screen.grid->currentIndex().row(), 1);

        QTest::keyClick(screen.grid, Qt::Key_Escape);
        QTRY_VERIFY(!screen.isVisible());
    }

    void reportWindow() {
        // The later date is inserted first, so the order checked below cannot come from the order
        // of insertion.
        addInconsistency(1, "02/12/2026", "NF", "conta sem contrapartida");
        addInconsistency(1, "01/12/2026", "NF", QString(300, u'x'));
        TF_ProcessarContabilizacaoInconsistencia report;
        QCOMPARE(report.windowTitle(), QStringLiteral("Inconsistências Contábeis"));
        QCOMPARE(report.B_Imprime->text(), QStringLiteral("&Imprime"));
        // Ordered by date; the grid's description is cut at 250 characters.
        QCOMPARE(report.DS_Inconsistencia->rowCount(), 2);
        QCOMPARE(report.DS_Inconsistencia->text(0, 1), QStringLiteral("01/12/2026"));
        QCOMPARE(report.DS_Inconsistencia->text(0, 5).size(), 250);
        QCOMPARE(report.DS_Inconsistencia->headerData(3, Qt::Horizontal).toString(),
                 QStringLiteral("Espécie"));
        QCOMPARE(report.cxGrid1Footer->text(), QStringLiteral("Total: 2"));
        // The period is the server's date twice.
        const QString today = GetServerDateTime().toString("dd/MM/yyyy");
        // Both ends are the same day, as in "15/12/2026 a 15/12/2026".
        QCOMPARE(report.sPeriodoContabil, today + " a " + today);
        QCOMPARE(report.sEmpresaContabil, GetCompanyName(GetCurrentCompany().toDouble()));
    }

    // Every page has the header with the company and period and a footer with its number; the
    // rows follow in order, and a long description grows its row instead of being cut.
    void reportPages() {
        // Enough rows to overflow one page, which the repeated header and the page numbers need to
        // be tested at all.
        const int rows = 120;
        // Kinds run from E000 to E119; the zero padding makes text order equal to number order.
        // Row 5 gets 200 times 8 characters, 1600 in all, and comes early enough to land on the
        // first page.
        for (int i = 0; i < rows; ++i)
            addInconsistency(1, "01/12/2026", QStringLiteral("E%1").arg(i, 3, 10, QLatin1Char('0')),
                             i == 5 ? QString("palavra ").repeated(200) : QStringLiteral("erro %1").arg(i));
        TF_ProcessarContabilizacaoInconsistencia report;
        // Company and period are replaced after construction and before Relatorio, which prints
        // the values the fields hold at that moment.
        report.sEmpresaContabil = "Frigorífico Teste";
        report.sPeriodoContabil = "01/12/2026 a 01/12/2026";
        // A fixed issue time makes the "Emissão" text predictable on every page.
        const ReportDocument document = report.Relatorio(QDateTime(QDate(2026, 12, 15), QTime(9, 30)));
        QVERIFY(document.pages().size() >= 2);
        QStringList kinds;
        // Besides checking header and footer, the loop gathers the kinds of all pages in printing
        // order. Footer texts are exempt from the position check, as they lie in the bottom 24
        // units that rows must leave free.
        for (int p = 0; p < document.pages().size(); ++p) {
            const QStringList texts = document.pages()[p].allTexts();
            QVERIFY(texts.contains("Relação Inconsistências Contabilização"));
            QVERIFY(texts.contains("Frigorífico Teste"));
            QVERIFY(texts.contains("01/12/2026 a 01/12/2026"));
            QVERIFY(texts.contains(QStringLiteral("Pag.: %1").arg(p + 1)));
            QVERIFY(texts.contains("Emissão: 15/12/2026 09:30:00"));
            for (const QString& t : texts)
                if (QRegularExpression("^E\\d{3}$").match(t).hasMatch())
                    kinds << t;
            // Nothing is drawn over the footer.
            for (const ReportDocument::Text& t : document.pages()[p].texts)
                if (!t.text.startsWith("Pag.") && !t.text.startsWith("Emissão") &&
                    t.text != "Produção Automatizada")
                    QVERIFY(t.rect.bottom() <= document.area().height() - 24);
        }
        // A row lost at a page break or printed twice would change this count; the comparison with
        // the sorted copy then checks the order.
        QCOMPARE(kinds.size(), rows);
        QStringList sorted = kinds;
        sorted.sort();
        QCOMPARE(kinds, sorted);
        const auto& first = document.pages()[0].texts;
        // Only the 1600 character description passes the 1000 limit, and only if it is kept whole
        // as one text.
        const auto longOne = std::find_if(first.begin(), first.end(),
                                          [](const ReportDocument::Text& t) { return t.text.size() > 1000; });
        QVERIFY(longOne != first.end());
        // The height must exceed 60, so the text has wrapped over several lines and its row has
        // grown with it.
        QVERIFY(longOne->rect.height() > 5 * 12);
    }

    void reportToPdf() {
        addInconsistency(1, "01/12/2026", "NF", "conta sem contrapartida");
        TF_ProcessarContabilizacaoInconsistencia report;
        QTemporaryDir dir;
        const QString path = dir.filePath("inconsistencias.pdf");
        QString failure;
        // Relatorio builds a document on each call, here without an explicit issue time; writePdf
        // returns success and takes a string for the reason of a failure.
        QVERIFY(report.Relatorio().writePdf(path, &failure));
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");
        // The folders nao/existe are never created inside the temporary directory, so the file
        // cannot be opened for writing and the message must say so.
        QVERIFY(!report.Relatorio().writePdf(dir.filePath("nao/existe/r.pdf"), &failure));
        QVERIFY2(failure.contains("não foi possível gravar"), qPrintable(failure));
    }
};

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(AccountingReportTest)
#include "accounting_report_test.moc"
