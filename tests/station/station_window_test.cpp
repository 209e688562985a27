// The station window over the demo plant: its components, what it shows of the controller's state,
// the operator's actions it forwards, and its close rules while a cycle runs.
#include "label_preview_dialog.h"
#include "main_table_model.h"
#include "modal_watch.h"
#include "query_helpers.h"
#include "row_colours.h"
#include "scripted_cycle.h"
#include "station_controller.h"
#include "station_window.h"
#include "test_database.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QWindow>
#include <QtTest>
#include <memory>

namespace {

const int kAsuanLine = 3; // its thread opens no devices when it is made

// Reads the palette's Window role and not the painted pixels, so the tests see the panel's colour
// only as far as it is set through its palette.
QColor panelColour(const TF_ProducaoAutomatizada& window) {
    return window.pnInicio->palette().color(QPalette::Window);
}

// Asks both the widget and its native window for the close button, because a flag could change on
// one and not yet on the other. windowHandle() is null until the native window exists, so call
// this only after shown(). A mismatch ends the whole run through qFatal, as the answer would then
// mean nothing.
bool hasCloseButton(const TF_ProducaoAutomatizada& window) {
    const bool widget = window.windowFlags().testFlag(Qt::WindowCloseButtonHint);
    const bool shown = window.windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint);
    if (widget != shown)
        qFatal("the window's flags and its shown window's differ");
    return widget;
}

} // namespace

// Each test, and each data row of a test, runs between init(), which makes a database, and
// cleanup(), which takes down the window and then the database. A test puts in its own rows, opens
// the window with shown() and works it by clicks, keys and the controller. Plain QCOMPARE and
// QVERIFY check what must hold as soon as an action returns; the QTRY forms keep the event loop
// turning for what arrives later, such as text from the cycle or a change in the label journal.
class StationWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Declared after m_db, so that even without cleanup() the window is destroyed before the
    // database, members being destroyed in reverse order.
    std::unique_ptr<TF_ProducaoAutomatizada> m_window;

    // Opens a new window with the given script for its cycles and keeps it in m_window. The
    // reference is good until m_window is reset or shown() is called again. Rows that the window
    // must find when it opens have to be in the database before this call.
    TF_ProducaoAutomatizada& shown(ScriptedCycle::Script script = ScriptedCycle::Script::RunUntilStopped) {
        m_window = std::make_unique<TF_ProducaoAutomatizada>();
        // Set before the window is shown and before any start, so that a cycle started by a test
        // is a ScriptedCycle; the casts in linksAreShown() and closeRules() depend on this.
        m_window->controller().cycleFactory = ScriptedCycle::factory(script);
        m_window->show();
        // The clicks, the keys and the native window's flags need a window that is really on the
        // screen, so the run ends here if it never appears.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qFatal("the station window was not exposed");
        return *m_window;
    }

    // The operator picks a line in the selector.
    static void chooseLine(TF_ProducaoAutomatizada& window, int lineId) {
        // The row found in the query is used as the selector's index, so the two must list the
        // lines in the same order. The check after the change confirms that the controller moved
        // to that same row.
        const Query& lines = window.controller().Q_Empresa;
        for (int row = 0; row < lines.recordCount(); ++row) {
            if (lines.valueAt(row, QStringLiteral("id_linha_producao")).toInt() == lineId) {
                window.DBLookupComboBox1->setCurrentIndex(row);
                QCOMPARE(window.controller().currentLineRow(), row);
                return;
            }
        }
        // QFAIL returns from this helper only: the test is marked as failed, but its remaining
        // steps still run.
        QFAIL(qPrintable(QStringLiteral("line %1 is not in the selector").arg(lineId)));
    }

    // ZPL for a label 400 dots wide (^PW400) and 200 long (^LL200), with a bar code of box
    // 000001001. rowLabelActions() expects a picture of exactly this size and the same box number,
    // so change them together.
    static constexpr const char* kLabelText = "^XA^PW400^LL200^FO20,20^BY2^BCN,80,N^FD000001001^FS^XZ";

    // A label in the journal for the box on the list's last row (`kind` "box") or for the rejected
    // reading on its first ("error"), at another station's printer, so that no printer here takes it.
    // Its id, from the journal's sequence.
    qint64 addLabel(const char* kind, const char* state, const char* error) {
        const bool box = QByteArray(kind) == "box";
        const Query& list = m_window->controller().MainTable;
        // Taken before the insert, so that the caller gets the id back and can change the state of
        // this very label later.
        const qint64 id = m_db->scalar("select velda_pcp.sq_fila_etiqueta.nextval from dual").toLongLong();
        m_db->run(
            "insert into velda_pcp.fila_etiqueta (id_fila_etiqueta, estacao, porta_impressora, "
            "id_lote_entrada, id_producao_automatica, numero_caixa, id_layout_exp, via, conteudo, situacao, "
            "tentativas, ultimo_erro, data_criacao, data_envio, reimpressao) values (:id, 'OUTRA', 'LPT9', "
            ":lote, :registro, :numero, 1, 'P', :conteudo, :situacao, 2, :erro, sysdate, sysdate, 0)",
            {{"id", id},
             {"lote", box ? list.valueAt(2, "id_lote_entrada") : QVariant()},
             {"registro", box ? QVariant() : list.valueAt(0, "id_producao_automatica")},
             {"numero", box ? "000001001" : "0"},
             {"conteudo", kLabelText},
             {"situacao", state},
             {"erro", QString::fromUtf8(error)}});
        return id;
    }

    // Whether the picture has print on it.
    static bool hasBlack(const QImage& picture) {
        // Stops at the first pixel whose grey is below 64 of 255, so pale smoothing at the edges
        // does not count as print. An empty picture has no pixels to visit and gives false.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qGray(picture.pixel(x, y)) < 64)
                    return true;
        return false;
    }

private slots:
    // Set once for the whole run, before the first window is made; openedOnTheDemoPlant() expects
    // this name in the work station field.
    void initTestCase() { qputenv("ClientName", "ESTACAO01"); }

    // A database for each test keeps the counts exact: rowLabelActions() ends with two labels in
    // the whole journal, which would not hold if the labels of labelMarks() were still there.
    void init() { m_db = std::make_unique<TestDatabase>(true); }

    // The window goes first, while the database that its controller works on is still there. A
    // test that has already reset the window leaves a null pointer, on which reset() does nothing.
    void cleanup() {
        m_window.reset();
        m_db.reset();
    }

    // Pairs an object name with the Qt class that the widget must be or derive from.
    void components_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("line selector") << "DBLookupComboBox1"
                                       << "QComboBox";
        QTest::newRow("date") << "cxDateEdit1"
                              << "QDateEdit";
        QTest::newRow("work station") << "edtestacao"
                                      << "QLineEdit";
        QTest::newRow("start panel") << "pnInicio"
                                     << "QFrame";
        QTest::newRow("start button") << "btnInicio"
                                      << "QPushButton";
        QTest::newRow("progress") << "edtprogresso"
                                  << "QLineEdit";
        QTest::newRow("refresh") << "btnatualizar"
                                 << "QToolButton";
        QTest::newRow("error table") << "btnTabelaErros"
                                     << "QToolButton";
        QTest::newRow("list") << "cxGrid1"
                              << "QTableView";
        QTest::newRow("general errors swatch") << "pnERROR_9999"
                                               << "QFrame";
        QTest::newRow("box used swatch") << "pnERROR_0005"
                                         << "QFrame";
        QTest::newRow("monitor") << "cbMonitorar"
                                 << "QCheckBox";
        QTest::newRow("restart option") << "cbReiniciaThread"
                                        << "QCheckBox";
        QTest::newRow("log panel") << "pnlLog"
                                   << "QFrame";
        QTest::newRow("log") << "mmMonitorar"
                             << "QPlainTextEdit";
    }

    void components() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        TF_ProducaoAutomatizada& window = shown();
        QCOMPARE(window.objectName(), QStringLiteral("F_ProducaoAutomatizada"));
        // findChild looks for the object name, so a widget whose name was never set is not found
        // even if its field in the window is filled.
        QWidget* widget = window.findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        // inherits() follows the class chain, so a widget of a derived class passes as well.
        QVERIFY(widget->inherits(qPrintable(kind)));
    }

    // What the window shows once it is open on the demo plant.
    void openedOnTheDemoPlant() {
        TF_ProducaoAutomatizada& window = shown();
        QVERIFY(window.windowState().testFlag(Qt::WindowMaximized));
        QCOMPARE(window.windowTitle(), QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial"));
        QStringList lines;
        for (int i = 0; i < window.DBLookupComboBox1->count(); ++i)
            lines << window.DBLookupComboBox1->itemText(i);
        QCOMPARE(lines,
                 QStringList({"Linha 1 - Esteira Torfresma", "Linha 2 - Esteira Aplipack",
                              "Linha 3 - Esteira Asuan", "Linha 4 - Balança e leitor serial", "TODAS"}));
        QCOMPARE(window.DBLookupComboBox1->currentIndex(), 0);
        // Compared with the database server's date and not this machine's, as the two clocks may
        // differ.
        QCOMPARE(window.cxDateEdit1->date(), GetServerDateTime().date());
        QCOMPARE(window.cxDateEdit1->displayFormat(), QStringLiteral("dd/MM/yyyy"));
        QCOMPARE(window.edtestacao->text(), QStringLiteral("ESTACAO01"));
        QVERIFY(!window.edtestacao->isEnabled());
        QCOMPARE(window.edtprogresso->text(), QStringLiteral("Aguardando iniciar o processo..."));
        QCOMPARE(window.edtprogresso->palette().color(QPalette::Text), QColor(Qt::black));
        // pixelSize() gives -1 for a font whose size was set in points, so this also requires the
        // size to be set in pixels.
        QCOMPARE(window.edtprogresso->font().pixelSize(), 32);
        QCOMPARE(window.btnInicio->text(), QStringLiteral("Iniciar"));
        QCOMPARE(panelColour(window), QColor(0, 128, 0));
        QVERIFY(window.pnInicio->isEnabled());
        QVERIFY(hasCloseButton(window));

        // The day's list of line 1, in its colours; rows as high as their text.
        QCOMPARE(window.cxGrid1->model()->rowCount(), 3);
        // Takes the colour from the model's background role, before the view paints anything. It
        // suits coloured rows only: where the role is empty, the default brush would read as
        // black.
        const auto colourOf = [&window](int row) {
            return window.cxGrid1->model()
                ->index(row, MainTableModel::Mensagem)
                .data(Qt::BackgroundRole)
                .value<QBrush>()
                .color();
        };
        QCOMPARE(colourOf(0), QColor(255, 117, 117));
        QCOMPARE(colourOf(1), QColor(255, 255, 128));
        // The row with a box must give no background at all, not a white one, so the role itself
        // is checked to be empty.
        QVERIFY(
            !window.cxGrid1->model()->index(2, MainTableModel::Mensagem).data(Qt::BackgroundRole).isValid());
        QVERIFY(window.cxGrid1->rowHeight(0) > window.cxGrid1->rowHeight(2)); // the long message wraps

        // The legend and the hidden parts.
        QCOMPARE(window.pnERROR_9999->palette().color(QPalette::Window), QColor(255, 117, 117));
        QCOMPARE(window.pnERROR_0005->palette().color(QPalette::Window), QColor(255, 255, 128));
        QCOMPARE(window.pnERROR_9999->size(), QSize(12, 12));
        // isHidden() is true only for a widget hidden on its own account, so these checks do not
        // depend on whether a parent is visible.
        QVERIFY(window.cbReiniciaThread->isHidden());
        QVERIFY(!window.cbReiniciaThread->isChecked());
        QVERIFY(window.mmMonitorar->isHidden());
        QCOMPARE(window.pnlLog->height(), 83);
        QCOMPARE(window.btnatualizar->toolTip(), QStringLiteral("Atualiza Informações"));
        QCOMPARE(window.btnTabelaErros->toolTip(), QStringLiteral("Tabela de Erros PLC/ERP"));
    }

    // The list: read only, no scroll bars, its columns fill the width and "Mensagem" is the widest.
    void listColumns() {
        TF_ProducaoAutomatizada& window = shown();
        QTableView* list = window.cxGrid1;
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        // The edit triggers belong to the view and the flags to the model, so both are checked:
        // either one alone could be changed without the other.
        QVERIFY(!(list->model()->flags(list->model()->index(0, 0)) & Qt::ItemIsEditable));
        QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        int total = 0, widest = 0;
        // Adds up the widths and finds the widest column in one pass. The comparison is strict, so
        // on a tie the leftmost column stays the widest and "Mensagem" would have to beat any
        // column before it.
        for (int column = 0; column < MainTableModel::ColumnCount; ++column) {
            total += list->columnWidth(column);
            if (list->columnWidth(column) > list->columnWidth(widest))
                widest = column;
        }
        QCOMPARE(widest, int(MainTableModel::Mensagem));
        // The sum must match exactly: with the scroll bars off, columns wider than the viewport
        // would be cut off and out of the operator's reach, and narrower ones would leave a gap.
        QCOMPARE(total, list->viewport()->width());

        // The header follows the new width only when the resize events have been handled, so the
        // next check waits for it.
        window.resize(window.width() - 200, window.height());
        QTRY_COMPARE(list->horizontalHeader()->length(), list->viewport()->width());
    }

    // Start and stop by the button or by F10 wherever the focus is; what each state shows.
    void startAndStop_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("F10 on the list") << "list";
        QTest::newRow("F10 on the line selector") << "selector";
    }

    void startAndStop() {
        QFETCH(QString, how);
        TF_ProducaoAutomatizada& window = shown();
        chooseLine(window, kAsuanLine);
        // Does the same action for start and stop. The cast gives both branches of the inner
        // choice one type, as a table view pointer and a combo box pointer do not convert to each
        // other.
        const auto press = [&] {
            if (how == u"button")
                QTest::mouseClick(window.btnInicio, Qt::LeftButton);
            else
                QTest::keyClick(how == u"list" ? static_cast<QWidget*>(window.cxGrid1)
                                               : window.DBLookupComboBox1,
                                Qt::Key_F10);
        };

        press();
        QVERIFY(window.controller().isRunning());
        QCOMPARE(window.btnInicio->text(), QStringLiteral("Parar"));
        QCOMPARE(panelColour(window), QColor(204, 0, 0));
        QVERIFY(!window.DBLookupComboBox1->isEnabled());
        QVERIFY(!window.cxDateEdit1->isEnabled());
        QVERIFY(!hasCloseButton(window));
        // The close button is taken away by changing the window's flags, and the other title bar
        // buttons must survive that change.
        QVERIFY(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QTRY_COMPARE(window.edtprogresso->text(), QStringLiteral("Aguardando a pesagem..."));
        QCOMPARE(window.edtprogresso->palette().color(QPalette::Text), QColor(Qt::black));

        // In the "selector" case this F10 goes to a combo box that is disabled while the line
        // runs, and it must stop the line all the same.
        press();
        QVERIFY(!window.controller().isRunning());
        QCOMPARE(window.btnInicio->text(), QStringLiteral("Iniciar"));
        QCOMPARE(panelColour(window), QColor(0, 128, 0));
        QVERIFY(window.DBLookupComboBox1->isEnabled());
        QVERIFY(window.cxDateEdit1->isEnabled());
        QVERIFY(hasCloseButton(window));
        // The controller counts as stopped as soon as the button is pressed, while the text
        // "Parado" may come later, so only the text is waited for.
        QTRY_COMPARE(window.edtprogresso->text(), QStringLiteral("Parado"));
        QCOMPARE(window.edtprogresso->palette().color(QPalette::Text), QColor(Qt::red));
        QVERIFY(window.isVisible()); // a changed close button leaves the window shown
    }

    // Each link of the running line is a tag in the window with its state, coloured; a new state
    // of a link replaces its tag's, and a stop leaves every link "ausente".
    void linksAreShown() {
        TF_ProducaoAutomatizada& window = shown();
        chooseLine(window, kAsuanLine);
        QTest::mouseClick(window.btnInicio, Qt::LeftButton);
        QTRY_VERIFY(window.controller().currentCycle());
        auto* cycle = static_cast<ScriptedCycle*>(window.controller().currentCycle());
        // Lists the texts of the tags that are not hidden within the window, in the order in which
        // findChildren() gives them. The comparisons below therefore check the order too:
        // "Leitor", reported first, stays first when its state changes.
        const auto tags = [&] {
            QStringList texts;
            for (QLabel* tag : window.pnlLigacoes->findChildren<QLabel*>())
                if (tag->isVisibleTo(&window))
                    texts << tag->text();
            return texts;
        };
        // Finds a tag by its full text. If none matches, the invalid colour returned differs from
        // a real link colour, so the comparison fails instead of passing by chance.
        const auto colourOf = [&](const QString& text) {
            for (QLabel* tag : window.pnlLigacoes->findChildren<QLabel*>())
                if (tag->text() == text)
                    return tag->palette().color(QPalette::Window);
            return QColor();
        };
        LinkStatus reader;
        reader.name = QStringLiteral("Leitor");
        reader.state = LinkState::Reconnecting;
        reader.since = QDateTime(QDate(2026, 12, 18), QTime(10, 42, 7));
        reader.reason = QStringLiteral("o dispositivo saiu");
        LinkStatus database;
        database.name = QStringLiteral("Banco de dados");
        database.state = LinkState::Connected;
        cycle->sayLink(reader);
        cycle->sayLink(database);
        QTRY_COMPARE(tags(), (QStringList{"Leitor: reconectando desde 10:42:07", "Banco de dados: ligado"}));
        QCOMPARE(colourOf(QStringLiteral("Leitor: reconectando desde 10:42:07")),
                 rowcolours::linkColour(LinkState::Reconnecting));
        QCOMPARE(colourOf(QStringLiteral("Banco de dados: ligado")),
                 rowcolours::linkColour(LinkState::Connected));
        // The time and the reason of the lost link are still filled in here. The expected "Leitor:
        // ligado" shows that a connected link's tag leaves the time out.
        reader.state = LinkState::Connected;
        cycle->sayLink(reader);
        QTRY_COMPARE(tags(), (QStringList{"Leitor: ligado", "Banco de dados: ligado"}));

        QTest::mouseClick(window.btnInicio, Qt::LeftButton);
        QTRY_COMPARE(tags(), (QStringList{"Leitor: ausente", "Banco de dados: ausente"}));
        QCOMPARE(colourOf(QStringLiteral("Leitor: ausente")), rowcolours::linkColour(LinkState::Absent));
    }

    // A line without a description leaves the start panel grey and disabled: F10 does nothing.
    void f10WhileNotReady() {
        m_db->run(
            "insert into velda_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, ativa, "
            "utiliza_esteira_automatizada, timeout_pesagem) values (5, 1, null, 1, 1, 7000)");
        m_db->run(
            "insert into velda_pcp.usuario_linha_producao (usuario, id_linha_producao) values (user, 5)");
        TF_ProducaoAutomatizada& window = shown();
        chooseLine(window, 5);
        QVERIFY(!window.pnInicio->isEnabled());
        QVERIFY(!window.btnInicio->isEnabled());
        QCOMPARE(panelColour(window), QColor(160, 160, 164));

        // The key goes to the list, which stays enabled, so F10 has to respect the disabled start
        // panel by itself. No cycle may even be made, which is why currentCycle() is checked along
        // with isRunning().
        QTest::keyClick(window.cxGrid1, Qt::Key_F10);
        QVERIFY(!window.controller().isRunning());
        QVERIFY(!window.controller().currentCycle());
        QCOMPARE(window.btnInicio->text(), QStringLiteral("Iniciar"));

        // Choosing a line with a description makes the panel ready again, so readiness is worked
        // out at each choice and not just when the window opens.
        chooseLine(window, 1);
        QVERIFY(window.pnInicio->isEnabled());
        QCOMPARE(panelColour(window), QColor(0, 128, 0));
    }

    // The selector and the date edit choose what "Atualiza Informações" lists.
    void selectorsDriveTheList() {
        m_db->run("insert into velda_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, "
                  "id_linha_producao, mensagem_erro, data_criacao, usuario_criacao) values "
                  "(100, 1200000001, 2, 'Gerado Lote Entrada', sysdate, user)");
        TF_ProducaoAutomatizada& window = shown();
        QCOMPARE(window.cxGrid1->model()->rowCount(), 3); // line 1

        window.DBLookupComboBox1->setCurrentIndex(window.DBLookupComboBox1->findText("TODAS"));
        QTest::mouseClick(window.btnatualizar, Qt::LeftButton);
        QCOMPARE(window.cxGrid1->model()->rowCount(), 4);

        // The controller takes the new date at once, before the refresh. The list is then read for
        // yesterday, where there are no readings, and must be empty.
        window.cxDateEdit1->setDate(window.cxDateEdit1->date().addDays(-1));
        QCOMPARE(window.controller().productionDate(), GetServerDateTime().date().addDays(-1));
        QTest::mouseClick(window.btnatualizar, Qt::LeftButton);
        QCOMPARE(window.cxGrid1->model()->rowCount(), 0);
    }

    // The list marks a label that has not reached its printer, a box's and a rejected reading's, and
    // follows the journal as the label fails and as a reprint goes out.
    void labelMarks() {
        TF_ProducaoAutomatizada& window = shown();
        QAbstractItemModel* list = window.cxGrid1->model();
        QCOMPARE(list->rowCount(), 3);
        const auto mark = [list](int row) {
            return list->index(row, MainTableModel::Etiqueta).data().toString();
        };
        const auto tip = [list](int row) {
            return list->index(row, MainTableModel::Etiqueta).data(Qt::ToolTipRole).toString();
        };
        QCOMPARE(mark(2), QString());
        // Another station's printer, so that no printer of this one takes them.
        const qint64 boxLabel = addLabel("box", "F", "conexão recusada");
        // State F shows as "na fila", X as "falhou", and E, a label that has gone out, leaves no
        // mark; the steps below take the two labels through these states.
        const qint64 errorLabel = addLabel("error", "F", "");
        QTest::mouseClick(window.btnatualizar, Qt::LeftButton); // labels made elsewhere: read at once
        QTRY_COMPARE(mark(2), QStringLiteral("na fila"));
        QVERIFY2(tip(2).contains(QStringLiteral("conexão recusada")), qPrintable(tip(2)));
        QCOMPARE(mark(1), QString()); // the reading that repeated a boxed pre-label made no label
        QTRY_COMPARE(mark(0), QStringLiteral("na fila"));

        // The refresh button is not clicked again from here on: changes made directly in the
        // journal must reach the list by themselves, and each QTRY gives them time to.
        m_db->run("update velda_pcp.fila_etiqueta set situacao = 'X', ultimo_erro = 'caixa excluída' "
                  "where id_fila_etiqueta = :id",
                  {{"id", boxLabel}});
        QTRY_COMPARE(mark(2), QStringLiteral("falhou"));
        m_db->run("update velda_pcp.fila_etiqueta set situacao = 'E' where id_fila_etiqueta = :id",
                  {{"id", errorLabel}});
        QTRY_COMPARE(mark(0), QString());
        // The failed label keeps its state X in the journal; the newer label of the same box
        // decides the mark.
        addLabel("box", "E", ""); // a reprint that went out clears the failed label's mark
        QTRY_COMPARE(mark(2), QString());
    }

    // The list's row actions: the box's label drawn, and queued again as a reprint by the user;
    // a row without a box has neither.
    void rowLabelActions() {
        TF_ProducaoAutomatizada& window = shown();
        addLabel("box", "E", "");
        QTest::mouseClick(window.btnatualizar, Qt::LeftButton);
        // The label actions work on the list's current row, so the box's row is chosen before they
        // are triggered.
        window.cxGrid1->setCurrentIndex(window.cxGrid1->model()->index(2, 0));

        QImage drawn;
        QString state;
        {
            // Set up before the action is triggered, because trigger() does not return until the
            // modal dialog is closed, which the callback does with reject(). The picture and the
            // text are copied out first, so they can be checked once the dialog is gone.
            ModalWatch watch([&](QWidget* modal) {
                auto* preview = qobject_cast<LabelPreviewDialog*>(modal);
                QVERIFY(preview);
                drawn = preview->imgEtiqueta->pixmap().toImage();
                state = preview->lblSituacao->text();
                preview->reject();
            });
            window.actVerEtiqueta->trigger();
            QVERIFY(watch.seen());
        }
        QCOMPARE(drawn.size(), QSize(400, 200)); // the label's own size, one dot a pixel
        QVERIFY(hasBlack(drawn));
        // Only the beginning is compared, as the time of sending follows it.
        QVERIFY2(state.startsWith(QStringLiteral("Caixa 000001001 — impressora LPT9 — enviada em ")),
                 qPrintable(state));

        window.actReimprimirEtiqueta->trigger();
        // addLabel() writes 0 in reimpressao, so this finds just the reprint. It must carry over
        // the box, printer and content of the label that was sent, and wait in state F as a new
        // one.
        const QVariantHash again =
            m_db->row("select numero_caixa, porta_impressora, situacao, reimpressao, usuario, "
                      "conteudo from velda_pcp.fila_etiqueta where reimpressao = 1");
        QCOMPARE(again.value("numero_caixa").toString(), QStringLiteral("000001001"));
        QCOMPARE(again.value("porta_impressora").toString(), QStringLiteral("LPT9"));
        QCOMPARE(again.value("situacao").toString(), QStringLiteral("F"));
        QCOMPARE(again.value("reimpressao").toInt(), 1);
        QCOMPARE(again.value("usuario").toString(), window.controller().MainTable.session().user());
        // Without this, two empty user names would pass the comparison above.
        QVERIFY(!again.value("usuario").toString().isEmpty());
        QCOMPARE(again.value("conteudo").toString(), QString::fromLatin1(kLabelText));
        QTRY_COMPARE(window.cxGrid1->model()->index(2, MainTableModel::Etiqueta).data().toString(),
                     QStringLiteral("na fila"));

        // The rejected reading's row: no label to draw or send again, and the operator is told.
        window.cxGrid1->setCurrentIndex(window.cxGrid1->model()->index(0, 0));
        // The text and the watch are made anew for each action, so a warning from the first cannot
        // stand in for one missing from the second.
        for (QAction* action : {window.actVerEtiqueta, window.actReimprimirEtiqueta}) {
            QString warning;
            ModalWatch watch([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box);
                warning = box->text();
                box->accept();
            });
            action->trigger();
            QVERIFY(watch.seen());
            QVERIFY2(warning.startsWith(QStringLiteral("Escolha na lista a linha de uma caixa")),
                     qPrintable(warning));
        }
        // The label put in at the start and its one reprint: neither the preview nor the two
        // refused actions added a row.
        QCOMPARE(m_db->scalar("select count(*) from velda_pcp.fila_etiqueta").toInt(), 2);
    }

    // "Monitorar" shows the log, cleared; the cycle's lines arrive in it; unticking hides it.
    void monitoring() {
        TF_ProducaoAutomatizada& window = shown();
        // The log starts with its own name as text, so the empty text after the click proves that
        // ticking the box clears it.
        QCOMPARE(window.mmMonitorar->toPlainText(), QStringLiteral("mmMonitorar"));
        window.cbMonitorar->click();
        QVERIFY(window.mmMonitorar->isVisible());
        QCOMPARE(window.mmMonitorar->toPlainText(), QString());

        window.controller().addMonitorLine(QStringLiteral("Inicia While"));
        // Only the end is compared, because the controller puts something of its own before the
        // colon.
        QTRY_VERIFY(window.mmMonitorar->toPlainText().endsWith(QStringLiteral(": Inicia While")));

        window.cbMonitorar->click();
        QVERIFY(window.mmMonitorar->isHidden());
        QVERIFY(!window.controller().monitoring());
    }

    // The log shows the recent lines only, as many as the controller keeps.
    void monitoringLogBounded() {
        TF_ProducaoAutomatizada& window = shown();
        window.cbMonitorar->click();
        const int kept = StationController::kMemoLines;
        QCOMPARE(window.mmMonitorar->maximumBlockCount(), kept);
        // Fifty lines more than are kept: "linha 0" to "linha 49" must drop out, so the first line
        // left is "linha 50" and the last is numbered kept + 49.
        const int count = kept + 50;
        for (int i = 0; i < count; ++i)
            window.controller().addMonitorLine(QStringLiteral("linha %1").arg(i));
        QTRY_COMPARE(window.mmMonitorar->blockCount(), kept);
        const QStringList shownLines = window.mmMonitorar->toPlainText().split(u'\n');
        QCOMPARE(shownLines.size(), kept);
        QVERIFY2(shownLines.first().endsWith(QStringLiteral(": linha %1").arg(count - kept)),
                 qPrintable(shownLines.first()));
        QVERIFY2(shownLines.last().endsWith(QStringLiteral(": linha %1").arg(count - 1)),
                 qPrintable(shownLines.last()));
        // The controller's own list is bounded too, not just the text box that shows it.
        QCOMPARE(window.controller().monitorLines().size(), kept);
    }

    // No closing while the cycle runs (close button, Esc, close()); closing when stopped lets go of
    // the cycle that is still winding down.
    void closeRules() {
        TF_ProducaoAutomatizada& window = shown(ScriptedCycle::Script::HoldAfterStop);
        chooseLine(window, kAsuanLine);
        QTest::mouseClick(window.btnInicio, Qt::LeftButton);
        // A QPointer turns null when the thread object is deleted, so the test can follow the
        // cycle to its end without keeping it alive.
        QPointer<TThreadLeitura> thread = window.controller().currentCycle();
        QVERIFY(!window.close());
        QTest::keyClick(window.cxGrid1, Qt::Key_Escape);
        window.reject();
        QVERIFY(window.isVisible());
        QVERIFY(window.controller().isRunning());
        // It must be the very same cycle, not one that was stopped by the attempts to close and
        // then replaced.
        QCOMPARE(window.controller().currentCycle(), thread.data());

        QTest::mouseClick(window.btnInicio, Qt::LeftButton); // "Parar"; the cycle still winds down
        // HoldAfterStop keeps the stopped cycle alive until release(), so the close that follows
        // does meet a cycle that has not ended.
        QVERIFY(thread);
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
        QVERIFY(!window.controller().currentCycle()); // FormClose let go of it
        // The controller no longer points to the cycle, so the test reaches it through its own
        // pointer. Once released, it ends and is deleted without the test deleting it, and the
        // wait below leaves time for that.
        static_cast<ScriptedCycle*>(thread.data())->release();
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
    }

    // The window going away while a cycle runs: the cycle ends before the window is gone.
    void destroyedWhileRunning_data() {
        QTest::addColumn<bool>("triedToClose");
        QTest::newRow("destroyed") << false;
        QTest::newRow("close refused, then destroyed") << true;
    }

    void destroyedWhileRunning() {
        QFETCH(bool, triedToClose);
        TF_ProducaoAutomatizada& window = shown();
        chooseLine(window, kAsuanLine);
        QTest::keyClick(window.cxGrid1, Qt::Key_F10);
        QPointer<TThreadLeitura> thread = window.controller().currentCycle();
        // Waits until the thread really runs, so that destroying the window meets a live cycle and
        // not one still about to start.
        QTRY_VERIFY_WITH_TIMEOUT(thread && thread->isRunning(), 5000);
        if (triedToClose)
            QVERIFY(!window.close());
        // The next check does not turn the event loop, so the cycle must be both ended and deleted
        // by the time the window's destructor returns.
        m_window.reset();
        QVERIFY(thread.isNull());
    }
};

// Gives the tests a QApplication, which the widgets cannot do without.
QTEST_MAIN(StationWindowTest)
#include "station_window_test.moc"
