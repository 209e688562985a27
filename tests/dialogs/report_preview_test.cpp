// The report preview: the report produced once per showing, the page buttons and the page number
// box with its keys, the zoom choices, the menu's short-cuts and printing. Each showing is modal:
// the checks run inside it, from a watch on the modal window, and close it afterwards.
#include "application_errors.h"
#include "modal_watch.h"
#include "num_edit.h"
#include "report_preview.h"
#include "report_viewer.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// A report of `pages` Letter pages, each with its number in large letters.
ReportDocument sampleReport(int pages) {
    // 6.35 millimetres are a quarter of an inch, the margin on the four sides.
    ReportDocument report(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                      QMarginsF(6.35, 6.35, 6.35, 6.35), QPageLayout::Millimeter));
    // Numbers start at 1 to match the page numbers the preview displays; the content is the same
    // otherwise.
    for (int number = 1; number <= pages; ++number) {
        ReportDocument::Page& page = report.newPage();
        page.texts << ReportDocument::Text{QRectF(0, 0, 400, 60), QStringLiteral("Folha %1").arg(number),
                                           ReportDocument::font(40, true)};
        // A rule below the text, which adds ink for the drawing test to count.
        page.lines << QLineF(0, 70, 400, 70);
    }
    return report;
}

// Shows the preview (Execute blocks until it is closed), runs `checks` inside the showing and
// closes the window after them, whether they passed or not.
void inShowing(TF_Preview& preview, const TF_Preview::Producer& produce,
               const std::function<void()>& checks) {
    // Tells apart a preview that opened but did not become active from one whose checks ran.
    bool ran = false;
    ModalWatch watch([&](QWidget* modal) {
        // The report is produced when the page number box gets the focus, and that needs an active
        // window; checks made earlier would find no report.
        if (modal == &preview && QTest::qWaitForWindowActive(&preview)) {
            ran = true;
            checks();
        }
        // A failed check inside `checks` returns from that function alone, so this line still
        // runs. Without it Execute would not return and the test would hang.
        preview.close();
    });
    // The watch above must exist by now, as control comes back here after the window has closed.
    preview.Execute(produce);
    QVERIFY2(watch.seen(), "the preview did not open");
    QVERIFY2(ran, "the preview was not activated");
}

// Counts the pixels of near-black ink in the area. QRect's bottom and right are its last row and
// column, hence the <= in both loops; the area must lie within the image.
int dark(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 80)
                ++count;
    return count;
}

} // namespace

// Each test builds its own preview and does its work inside inShowing. Errors the preview reports
// are collected in m_errors instead of being put on the screen.
class ReportPreviewTest : public QObject {
    Q_OBJECT

    QStringList m_errors;

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    void init() {
        m_errors.clear();
        // Keeps the messages for the checks; a message box here would be another modal window
        // waiting for an answer.
        apperrors::setHandler([this](QObject*, const QString& message) { m_errors << message; });
    }
    // The handler refers to this object, so it is taken away after each test, failed ones
    // included.
    void cleanup() { apperrors::clearHandler(); }

    void buttons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::newRow("B_Sair") << "B_Sair"
                                << "&Sair"
                                << "Fechar a janela";
        QTest::newRow("B_Imprime") << "B_Imprime"
                                   << "&Imprime"
                                   << "Imprimir o relatório";
        // The four page buttons carry no text, so the hint is what tells the user their purpose.
        QTest::newRow("SpeedButton3") << "SpeedButton3"
                                      << ""
                                      << "Primeira página";
        QTest::newRow("SpeedButton4") << "SpeedButton4"
                                      << ""
                                      << "Página anterior";
        QTest::newRow("SpeedButton5") << "SpeedButton5"
                                      << ""
                                      << "Próxima página";
        QTest::newRow("SpeedButton6") << "SpeedButton6"
                                      << ""
                                      << "Última página";
    }
    void buttons() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        TF_Preview preview;
        // Looked up by object name, so renaming a button in the preview breaks this test.
        auto* button = preview.findChild<QToolButton*>(name);
        QVERIFY(button);
        QCOMPARE(button->text(), text);
        QCOMPARE(button->toolTip(), hint);
        QVERIFY(preview.ToolBar1->isAncestorOf(button));
    }

    void components() {
        // The window is not shown here: these are the values it has before a report is produced,
        // such as "..." as status and page 1.
        TF_Preview preview;
        QCOMPARE(preview.windowTitle(), QStringLiteral("Visualização"));
        QVERIFY(preview.windowState() & Qt::WindowMaximized);
        QCOMPARE(preview.ToolBar1->height(), 55);
        QCOMPARE(preview.Label2->text(), QStringLiteral("Paginação"));
        QCOMPARE(preview.Label3->text(), QStringLiteral("Zoom"));
        QCOMPARE(preview.L_Status->text(), QStringLiteral("..."));
        QVERIFY(preview.Panel1->isAncestorOf(preview.L_Status));
        QCOMPARE(preview.NumEdit1->decimals(), 0);
        QCOMPARE(preview.NumEdit1->value(), 1.0);
        QCOMPARE(preview.NumEdit1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QVERIFY(preview.NumEdit1->showSeparator());
        QCOMPARE(preview.NumEdit1->toolTip(), QStringLiteral("Ir para a página ..."));
        QCOMPARE(preview.AdrockComboBox1->toolTip(), QStringLiteral("Zoom"));
        QVERIFY(!preview.AdrockComboBox1->isEditable());
        QStringList zooms;
        for (int i = 0; i < preview.AdrockComboBox1->count(); ++i)
            zooms << preview.AdrockComboBox1->itemText(i);
        // The order matters as well as the wording: other tests choose "50%" by its index 5 and
        // expect the first entry at index 0.
        QCOMPARE(zooms, QStringList({"Largura da Página", "Página Inteira", "Tamanho Normal", "10%", "25%",
                                     "50%", "75%", "100%", "150%"}));
        // Agrees with the first entry of the list, so list and viewer start out in step.
        QCOMPARE(preview.ppViewer1->zoomSetting(), ReportViewer::Zoom::PageWidth);
        QCOMPARE(preview.ppViewer1->objectName(), QStringLiteral("ppViewer1"));

        const QList<QAction*> items = preview.PopupMenu1->actions();
        QCOMPARE(items.size(), 4);
        const QList<QPair<QAction*, QPair<QString, QKeySequence>>> expected = {
            {preview.Imprime1, {"Imprime", QKeySequence(Qt::CTRL | Qt::Key_P)}},
            {preview.Irparapgina1, {"Ir para página ...", QKeySequence(Qt::CTRL | Qt::Key_G)}},
            {preview.Zoom1, {"Zoom", QKeySequence(Qt::CTRL | Qt::Key_Z)}},
            {preview.Sair1, {"Sair", QKeySequence(Qt::Key_Escape)}},
        };
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(items[i], expected[i].first);
            QCOMPARE(items[i]->text(), expected[i].second.first);
            QCOMPARE(items[i]->shortcut(), expected[i].second.second);
            // A short-cut known just to a closed popup menu would not fire; adding the action to
            // the window as well is what makes it work.
            QVERIFY(preview.actions().contains(items[i])); // works with the menu closed
        }
    }

    // The report is produced when the page number box first gets the focus, once per showing;
    // leaving and entering the box again does not produce it again.
    void producedOncePerShowing() {
        TF_Preview preview;
        // Outlives both showings, so the count runs on from 1 to 2 when the second one produces
        // the report anew.
        int produced = 0;
        const TF_Preview::Producer produce = [&] {
            ++produced;
            return sampleReport(3);
        };
        inShowing(preview, produce, [&] {
            // The report follows from the focus event, which may come a little after the window is
            // active, so the count is waited for.
            QTRY_COMPARE(produced, 1);
            QVERIFY(preview.Executed);
            QVERIFY(preview.NumEdit1->hasFocus());
            QCOMPARE(preview.ppViewer1->pageCount(), 3);
            QCOMPARE(preview.L_Status->text(), QStringLiteral("Página 1 de 3"));
            // Leaves and re-enters the box by keys: the second entry must find the report already
            // there.
            QTest::keyClick(preview.NumEdit1, Qt::Key_Tab);
            QTRY_VERIFY(preview.AdrockComboBox1->hasFocus());
            QTest::keyClick(preview.AdrockComboBox1, Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_VERIFY(preview.NumEdit1->hasFocus());
            // The zoom choice sends the focus back to the box, which makes one more entry that
            // must not produce the report.
            preview.AdrockComboBox1->setCurrentIndex(5); // "50%", focus back to the box
            QTRY_VERIFY(preview.NumEdit1->hasFocus());
            QCOMPARE(produced, 1);
        });
        QCOMPARE(produced, 1);

        // A second showing produces it again; the zoom list shows its first choice, not applied.
        inShowing(preview, produce, [&] {
            QTRY_COMPARE(produced, 2);
            QCOMPARE(preview.AdrockComboBox1->currentIndex(), 0);
            // The viewer keeps the 50% of the first showing although the list is back at "Largura
            // da Página".
            QCOMPARE(preview.ppViewer1->zoomSetting(), ReportViewer::Zoom::Percentage);
            QCOMPARE(preview.ppViewer1->zoomPercentage(), 50);
        });
        QCOMPARE(produced, 2);
    }

    // A report that fails to be produced goes to the error handling and is tried at the next
    // entry.
    void failingReport() {
        TF_Preview preview;
        int attempts = 0;
        inShowing(
            preview,
            [&]() -> ReportDocument {
                // Fails at the first attempt and delivers two pages at the second.
                if (++attempts == 1)
                    throw std::runtime_error("sem dados");
                return sampleReport(2);
            },
            [&] {
                QTRY_COMPARE(m_errors.size(), 1);
                QCOMPARE(m_errors.first(), QStringLiteral("sem dados"));
                // Executed stays false after a failure, and that is what lets the next entry try
                // again.
                QVERIFY(!preview.Executed);
                // The box has the focus already and setting it again would raise no event, so the
                // focus has to go elsewhere first.
                preview.AdrockComboBox1->setFocus();
                QTRY_VERIFY(preview.AdrockComboBox1->hasFocus());
                preview.NumEdit1->setFocus();
                QTRY_COMPARE(attempts, 2);
                QVERIFY(preview.Executed);
                QCOMPARE(preview.ppViewer1->pageCount(), 2);
            });
    }

    void pageButtons() {
        TF_Preview preview;
        inShowing(
            preview, [] { return sampleReport(5); },
            [&] {
                QTRY_VERIFY(preview.Executed);
                // From page 1 the steps go 2, 3, then to the last page, 5. "Next" stays at 5,
                // "previous" gives 4, "first" gives 1, and "previous" stays at 1.
                const QList<QPair<QToolButton*, int>> steps = {
                    {preview.SpeedButton5, 2}, {preview.SpeedButton5, 3}, {preview.SpeedButton6, 5},
                    {preview.SpeedButton5, 5}, {preview.SpeedButton4, 4}, {preview.SpeedButton3, 1},
                    {preview.SpeedButton4, 1},
                };
                for (const auto& [button, page] : steps) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    // Viewer, number box and status line must agree after each click, including
                    // clicks at either end that change nothing.
                    QCOMPARE(preview.ppViewer1->absolutePageNo(), page);
                    QCOMPARE(preview.NumEdit1->value(), double(page));
                    QCOMPARE(preview.L_Status->text(), QStringLiteral("Página %1 de 5").arg(page));
                }
                QVERIFY(preview.NumEdit1->hasFocus()); // the buttons do not take it
            });
    }

    // A number typed in the box goes to its page on Enter or when the box is left; a number
    // outside the report goes to its last page; a fraction is an error.
    void gotoTypedPage() {
        TF_Preview preview;
        inShowing(
            preview, [] { return sampleReport(5); },
            [&] {
                QTRY_VERIFY(preview.Executed);
                // With the 1 selected, the digit typed next replaces it; otherwise the box would
                // read 13 or 31.
                QCOMPARE(preview.NumEdit1->selectedText(), QStringLiteral("1"));
                QTest::keyClick(preview.NumEdit1, '3');
                // Typing alone does not turn the page; Enter or leaving the box does.
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 1);
                QTest::keyClick(preview.NumEdit1, Qt::Key_Return);
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 3);
                QCOMPARE(preview.L_Status->text(), QStringLiteral("Página 3 de 5"));

                preview.NumEdit1->selectAll();
                QTest::keyClicks(preview.NumEdit1, QStringLiteral("99"));
                // The keypad's Enter is a different key from Return and is tested separately.
                QTest::keyClick(preview.NumEdit1, Qt::Key_Enter, Qt::KeypadModifier);
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 5);
                // The box is corrected as well: 99 is beyond the 5 pages, so it shows 5 and not
                // what was typed.
                QCOMPARE(preview.NumEdit1->text(), QStringLiteral("5"));

                preview.NumEdit1->selectAll();
                QTest::keyClick(preview.NumEdit1, '2');
                QTest::keyClick(preview.NumEdit1, Qt::Key_Tab); // leaving the box
                QTRY_VERIFY(preview.AdrockComboBox1->hasFocus());
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 2);

                preview.NumEdit1->setFocus();
                QTRY_VERIFY(preview.NumEdit1->hasFocus());
                // setText gets round the key filter, which would refuse the comma because the box
                // has 0 decimals.
                preview.NumEdit1->setText(QStringLiteral("2,5")); // pasted
                QTest::keyClick(preview.NumEdit1, Qt::Key_Return);
                QCOMPARE(m_errors.size(), 1);
                // The message quotes the text as typed, with its comma, and the viewer stays on
                // page 2.
                QVERIFY2(m_errors.first().contains(QStringLiteral("'2,5'")), qPrintable(m_errors.first()));
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 2);
            });
    }

    // Page Down scrolls ten steps, and at the bottom of a page goes to the top of the next; Page
    // Up at the top of a page goes to the bottom of the previous one.
    void pageDownAndUp() {
        TF_Preview preview;
        inShowing(
            preview, [] { return sampleReport(3); },
            [&] {
                QTRY_VERIFY(preview.Executed);
                QScrollBar* vertical = preview.ppViewer1->verticalScrollBar();
                const int step = vertical->singleStep();
                QVERIFY(step > 0);
                // The page must be longer than ten steps, or the first Page Down would stop at the
                // bottom and the next check would mean nothing.
                QVERIFY2(vertical->maximum() > 10 * step, qPrintable(QString::number(vertical->maximum())));
                QTest::keyClick(preview.NumEdit1, Qt::Key_PageDown);
                QCOMPARE(vertical->value(), 10 * step);
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 1);
                // Goes down to the bottom; the limit of 100 presses ends the loop if the view
                // should stop moving, and the check below then fails.
                for (int guard = 0; vertical->value() < vertical->maximum() && guard < 100; ++guard)
                    QTest::keyClick(preview.NumEdit1, Qt::Key_PageDown);
                QCOMPARE(vertical->value(), vertical->maximum());
                // Reaching the bottom does not turn the page. It takes one more press, made next.
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 1);
                QTest::keyClick(preview.NumEdit1, Qt::Key_PageDown);
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 2);
                QCOMPARE(vertical->value(), 0);
                QCOMPARE(preview.NumEdit1->value(), 2.0);

                // The view is at the top of page 2 here, so Page Up turns back and lands at the
                // bottom of page 1, where reading upwards goes on.
                QTest::keyClick(preview.NumEdit1, Qt::Key_PageUp);
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 1);
                QCOMPARE(vertical->value(), vertical->maximum());
                // Now there is room above, so the same key scrolls ten steps within the page.
                QTest::keyClick(preview.NumEdit1, Qt::Key_PageUp);
                QCOMPARE(preview.ppViewer1->absolutePageNo(), 1);
                QCOMPARE(vertical->value(), vertical->maximum() - 10 * step);

                // An arrow moves a single step: from 10 above the bottom to 9, and two presses of
                // Up then give 11.
                QTest::keyClick(preview.NumEdit1, Qt::Key_Down);
                QCOMPARE(vertical->value(), vertical->maximum() - 9 * step);
                QTest::keyClick(preview.NumEdit1, Qt::Key_Up);
                QTest::keyClick(preview.NumEdit1, Qt::Key_Up);
                QCOMPARE(vertical->value(), vertical->maximum() - 11 * step);
            });
    }

    void homeAndEnd_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("position"); // "top" or "bottom" of the page
        QTest::newRow("Home") << int(Qt::Key_Home) << int(Qt::NoModifier) << 2 << "top";
        QTest::newRow("End") << int(Qt::Key_End) << int(Qt::NoModifier) << 2 << "bottom";
        QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << 1 << "top";
        // Ctrl+End goes to the top of the last page, not to its bottom.
        QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << 3 << "top";
        // Shift or Alt added to Ctrl cancels the page jump: the key acts like plain Home or End
        // and the view stays on page 2.
        QTest::newRow("Ctrl+Shift+Home")
            << int(Qt::Key_Home) << int(Qt::ControlModifier | Qt::ShiftModifier) << 2 << "top";
        QTest::newRow("Ctrl+Shift+End")
            << int(Qt::Key_End) << int(Qt::ControlModifier | Qt::ShiftModifier) << 2 << "bottom";
        QTest::newRow("Ctrl+Alt+Home")
            << int(Qt::Key_Home) << int(Qt::ControlModifier | Qt::AltModifier) << 2 << "top";
    }
    // Home and End scroll to the top and the bottom of the page; with Ctrl alone they go to the
    // first and the last page.
    void homeAndEnd() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, page);
        QFETCH(QString, position);
        TF_Preview preview;
        inShowing(
            preview, [] { return sampleReport(3); },
            [&] {
                QTRY_VERIFY(preview.Executed);
                // Starts from page 2 of 3, so that going to the first page, going to the last and
                // staying give three different results.
                QTest::mouseClick(preview.SpeedButton5, Qt::LeftButton);
                QScrollBar* vertical = preview.ppViewer1->verticalScrollBar();
                // From the middle, both top and bottom require a real move.
                vertical->setValue(vertical->maximum() / 2);
                QVERIFY(vertical->value() > 0);
                QTest::keyClick(preview.NumEdit1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
                QCOMPARE(preview.ppViewer1->absolutePageNo(), page);
                QCOMPARE(vertical->value(), position == QStringLiteral("top") ? 0 : vertical->maximum());
            });
    }

    void horizontalKeys() {
        TF_Preview preview;
        inShowing(
            preview, [] { return sampleReport(1); },
            [&] {
                QTRY_VERIFY(preview.Executed);
                // The zoom at the start fits the page to the width; at 150% it is wider than the
                // view and there is something to scroll.
                preview.AdrockComboBox1->setCurrentText(QStringLiteral("150%"));
                QScrollBar* horizontal = preview.ppViewer1->horizontalScrollBar();
                QVERIFY(horizontal->maximum() > horizontal->singleStep());
                // The focus is in the number box, yet Left and Right scroll the report instead of
                // moving the caret.
                QTest::keyClick(preview.NumEdit1, Qt::Key_Right);
                QTest::keyClick(preview.NumEdit1, Qt::Key_Right);
                QCOMPARE(horizontal->value(), 2 * horizontal->singleStep());
                QTest::keyClick(preview.NumEdit1, Qt::Key_Left);
                QCOMPARE(horizontal->value(), horizontal->singleStep());
            });
    }

    // Each zoom choice sets the viewer; the focus goes back to the page number box.
    void zoomChoices() {
        TF_Preview preview;
        inShowing(
            preview, [] { return sampleReport(2); },
            [&] {
                QTRY_VERIFY(preview.Executed);
                ReportViewer* viewer = preview.ppViewer1;
                const auto choose = [&](const QString& item) {
                    // The focus is put on the list first, so that its return to the box is proved
                    // and not just left over from before.
                    preview.AdrockComboBox1->setFocus();
                    QTRY_VERIFY(preview.AdrockComboBox1->hasFocus());
                    preview.AdrockComboBox1->setCurrentText(item);
                    // The list is not editable, so an entry it lacks would leave the choice
                    // unchanged; this catches a misspelt name.
                    QCOMPARE(preview.AdrockComboBox1->currentText(), item);
                    QTRY_VERIFY(preview.NumEdit1->hasFocus());
                };
                const QSize view = viewer->viewport()->size();

                // Starts with an entry other than the current first one, because choosing the
                // current entry again changes nothing and would not reach the viewer.
                choose(QStringLiteral("Página Inteira"));
                QCOMPARE(viewer->zoomSetting(), ReportViewer::Zoom::WholePage);
                QTRY_VERIFY(viewer->viewport()->rect().contains(viewer->pageRect()));
                QCOMPARE(viewer->verticalScrollBar()->maximum(), 0);

                choose(QStringLiteral("Largura da Página"));
                QCOMPARE(viewer->zoomSetting(), ReportViewer::Zoom::PageWidth);
                // The page and the empty strip on either side of it fill the viewport exactly.
                QTRY_COMPARE(viewer->pageRect().width() + 2 * ReportViewer::DeadSpace,
                             viewer->viewport()->width());

                choose(QStringLiteral("Tamanho Normal"));
                const double normal = viewer->scale();
                // Kept as the measure for 50% and 100% below. On a screen of 96 dots per inch the
                // width would be 8.5 * 96 = 816 pixels.
                const QRect normalPage = viewer->pageRect();
                QCOMPARE(viewer->zoomPercentage(), 100);
                choose(QStringLiteral("50%"));
                QCOMPARE(viewer->zoomPercentage(), 50);
                // Half a width may fall between two pixels, so a difference of one is accepted.
                QVERIFY(qAbs(viewer->pageRect().width() - normalPage.width() / 2) <= 1);
                choose(QStringLiteral("100%"));
                QCOMPARE(viewer->scale(), normal);
                QCOMPARE(viewer->pageRect().size(), normalPage.size());
                // At 100% a Letter page is 8.5 inches wide on the screen.
                QVERIFY(qAbs(normalPage.width() - qRound(8.5 * viewer->logicalDpiX())) <= 1);
                Q_UNUSED(view);
            });
    }

    // The viewer draws the page shown: ink on the page, none on an empty one.
    void drawsThePage() {
        TF_Preview preview;
        inShowing(
            preview,
            [] {
                ReportDocument report = sampleReport(1);
                report.newPage(); // an empty second page
                return report;
            },
            [&] {
                QTRY_VERIFY(preview.Executed);
                ReportViewer* viewer = preview.ppViewer1;
                // The page can be taller than the view, so just its visible part is examined. The
                // same area serves for the second page, which has the same size.
                const QRect page = viewer->pageRect().intersected(viewer->viewport()->rect());
                QVERIFY(dark(viewer->viewport()->grab().toImage(), page) > 100);
                QTest::mouseClick(preview.SpeedButton5, Qt::LeftButton);
                // Zero dark pixels means that the empty page is drawn and that nothing of the
                // first one is left behind.
                QCOMPARE(dark(viewer->viewport()->grab().toImage(), page), 0);
            });
    }

    // Esc closes the window through its "Sair" item; Ctrl+G and Ctrl+Z move the focus even from
    // the page number box.
    void menuShortcuts() {
        TF_Preview preview;
        // Connected outside the showing, so it still counts the item that closes the window.
        QSignalSpy sair(preview.Sair1, &QAction::triggered);
        inShowing(
            preview, [] { return sampleReport(2); },
            [&] {
                QTRY_VERIFY(preview.Executed);
                // The numeric edit by itself refuses Ctrl+Z with a beep; in the preview the
                // window's short-cut has to win over that.
                QTest::keyClick(preview.NumEdit1, Qt::Key_Z, Qt::ControlModifier);
                QTRY_VERIFY(preview.AdrockComboBox1->hasFocus());
                QTest::keyClick(preview.AdrockComboBox1, Qt::Key_G, Qt::ControlModifier);
                QTRY_VERIFY(preview.NumEdit1->hasFocus());
                QTest::keyClick(preview.NumEdit1, Qt::Key_Escape);
                QTRY_VERIFY(!preview.isVisible());
            });
        // Proves that Esc went through the menu item and did not close the window by another way.
        // The later close() in inShowing does not trigger the item.
        QCOMPARE(sair.size(), 1);
    }

    void sairButtonCloses() {
        TF_Preview preview;
        inShowing(
            preview, [] { return sampleReport(1); },
            [&] {
                // The button is clicked without waiting for the report, so closing does not depend
                // on one having been produced.
                QTest::mouseClick(preview.B_Sair, Qt::LeftButton);
                QTRY_VERIFY(!preview.isVisible());
            });
    }

    // Ctrl+P opens the print dialog for the report's pages; cancelling it leaves the preview.
    void printDialog() {
        TF_Preview preview;
        inShowing(
            preview, [] { return sampleReport(4); },
            [&] {
                QTRY_VERIFY(preview.Executed);
                // Stays null if the window that opens is not a print dialog, which the check after
                // it reports.
                QPrintDialog* seen = nullptr;
                int minimum = 0;
                int maximum = 0;
                // A second watch, nested in the one that is running these checks, for the dialog
                // that opens on top of the preview.
                ModalWatch dialog([&](QWidget* modal) {
                    seen = qobject_cast<QPrintDialog*>(modal);
                    if (seen) {
                        // A first page of 0 in the printer means that no range was chosen, so the
                        // dialog's lower limit is read instead.
                        minimum = seen->printer()->fromPage() == 0 ? seen->minPage() : seen->fromPage();
                        maximum = seen->maxPage();
                    }
                    // Done whatever the window turned out to be, so that nothing stays open over
                    // the preview.
                    static_cast<QDialog*>(modal)->reject();
                });
                QTest::keyClick(preview.NumEdit1, Qt::Key_P, Qt::ControlModifier);
                QTRY_VERIFY(dialog.seen());
                QVERIFY(seen);
                QCOMPARE(minimum, 1);
                QCOMPARE(maximum, 4);
                QVERIFY(preview.isVisible());
            });
    }

    // A range of pages printed: only those pages reach the device.
    void printsAPageRange() {
        const ReportDocument report = sampleReport(5);
        QTemporaryDir dir;
        // Paints the pages from first to last, both included and counted from 0, and returns how
        // many page objects the PDF holds. A last page of -1 means up to the end.
        const auto pagesIn = [&](qsizetype first, qsizetype last) {
            const QString path = dir.filePath(QStringLiteral("r%1-%2.pdf").arg(first).arg(last));
            {
                // Lives in its own block: the file is complete once the writer is destroyed, and
                // it is read right after.
                QPdfWriter pdf(path);
                report.paint(pdf, first, last);
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return -1;
            // The line break in the pattern keeps out "/Type /Pages", the node that groups the
            // pages.
            return int(file.readAll().count("/Type /Page\n") + 0);
        };
        const int all = pagesIn(0, -1);
        QVERIFY(all > 0);
        // Compared as a proportion, two of five pages, so the test does not depend on one page
        // giving exactly one match. With 5 matches for the whole report, 2 * 5 equals 5 * 2.
        QCOMPARE(pagesIn(1, 2) * 5, all * 2);
        // Index 4 is the fifth and last page; printed alone it gives a fifth of the matches.
        QCOMPARE(pagesIn(4, 4) * 5, all);
    }
};

QTEST_MAIN(ReportPreviewTest)
#include "report_preview_test.moc"
