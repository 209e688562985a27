// The station's state without widgets: the start panel and its transitions, the 25-minute restart,
// the end of a cycle, the list (filter, formats, row colours) and the monitoring log.
#include "error_codes.h"
#include "main_table_model.h"
#include "query_helpers.h"
#include "row_colours.h"
#include "scripted_cycle.h"
#include "station_controller.h"
#include "test_database.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

namespace {

const int kAsuanLine = 3; // its thread opens no devices when it is made
// The progress text does not follow from the panel state alone. After load() a stopped station
// shows this one, while before load() and after a cycle has ended it shows "Parado";
// startPanelStates relies on the difference.
const QString kWaitingForStart = QStringLiteral("Aguardando iniciar o processo...");
const QString kWaitingForWeight = QStringLiteral("Aguardando a pesagem...");
const QString kStopped = QStringLiteral("Parado");

// Reads from the top row down, so comparing the result checks the display order as well as which
// records are listed.
QList<qlonglong> listedRecords(const StationController& controller) {
    QList<qlonglong> ids;
    for (int row = 0; row < controller.MainTable.recordCount(); ++row)
        ids << controller.MainTable.valueAt(row, QStringLiteral("id_producao_automatica")).toLongLong();
    return ids;
}

// Asks for the display role, so the result is the formatted text and not the stored value. An
// invalid QVariant turns into an empty string, which makes a missing value and an empty one look
// alike to the caller.
QString shown(const MainTableModel& model, int row, int column) {
    return model.data(model.index(row, column)).toString();
}

// A row without a colour comes back from the model as an invalid QVariant. It is turned into a
// default QColor, so callers can compare with QColor() to mean "no colour".
QColor background(const MainTableModel& model, int row) {
    const QVariant brush = model.data(model.index(row, MainTableModel::Mensagem), Qt::BackgroundRole);
    return brush.isValid() ? brush.value<QBrush>().color() : QColor();
}

} // namespace

// Each test function, and each data row of one, runs between its own init() and cleanup(). A test
// normally prepares records through m_db first and then calls shownOn(), so that the controller
// loads over the finished data.
class StationControllerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Declared after the database so that implicit destruction, which runs in reverse order, also
    // drops the controller first.
    std::unique_ptr<StationController> m_controller;
    // Counts the cycles made through the factory that shownOn() installs. A test that puts in its
    // own cycleFactory bypasses the count.
    int m_threadsMade = 0;

    // A controller over the demo plant, shown, on the given line, whose starts make scripted cycles.
    StationController& shownOn(int lineId,
                               ScriptedCycle::Script script = ScriptedCycle::Script::RunUntilStopped) {
        m_controller = std::make_unique<StationController>();
        // The script is captured by value because the factory is called long after shownOn() has
        // returned, at each start or restart. The context is passed on unchanged to the scripted
        // factory.
        m_controller->cycleFactory = [this, script](const CycleContext& context) {
            ++m_threadsMade;
            return ScriptedCycle::factory(script)(context);
        };
        // Loading comes before the selection because selectLineById() can only find a line that
        // the controller already offers.
        m_controller->load();
        // QVERIFY cannot be used here: on failure it executes a bare return, which does not
        // compile in a function returning a reference. qFatal ends the whole run instead, so a
        // wrong line id is not mistaken for a failed expectation.
        if (!m_controller->selectLineById(lineId))
            qFatal("line %d is not offered", lineId);
        return *m_controller;
    }

private slots:
    // Set once, before any controller exists; startPanelStates expects load() to take the station
    // name from it.
    void initTestCase() { qputenv("ClientName", "ESTACAO01"); }

    // Runs before each data row too, which is why listFilter can insert the same fixed record ids
    // for every row it tests.
    void init() {
        m_db = std::make_unique<TestDatabase>(true);
        m_threadsMade = 0;
    }

    // The controller was loaded over the database, so it has to go while the database still
    // exists. This also runs after a failed test, when a cycle may still be active.
    void cleanup() {
        m_controller.reset();
        m_db.reset();
    }

    // --- Row colours ----------------------------------------------------------------------------

    void rowColour_data() {
        // A QVariant column rather than a QString one, so that a row can carry a null message as a
        // database field would.
        QTest::addColumn<QVariant>("mensagem");
        QTest::addColumn<QColor>("colour");
        // The colours are written out as numbers instead of taken from rowcolours, so a changed
        // constant fails here. The default QColor is invalid and stands for "no colour".
        const QColor red(255, 117, 117), yellow(255, 255, 128), none;
        QTest::newRow("box already used") << QVariant(errorText(ErrorCode::ERROR_0005)) << yellow;
        // The code decides the colour and the description is ignored: only the digits 0005 are
        // shared with the real message.
        QTest::newRow("0005, whatever follows")
            << QVariant(QStringLiteral("ERROR_0005: outra descrição")) << yellow;
        QTest::newRow("0005 after blanks")
            << QVariant(QStringLiteral("  ERROR_0005: Caixa já utilizada")) << yellow;
        QTest::newRow("line not automated") << QVariant(errorText(ErrorCode::ERROR_0014)) << red;
        QTest::newRow("general error") << QVariant(errorText(ErrorCode::ERROR_9999)) << red;
        // Error 0005 is left out of this list because it is the yellow one; the codes here must
        // all come out red.
        for (ErrorCode code : {ErrorCode::ERROR_0001, ErrorCode::ERROR_0002, ErrorCode::ERROR_0003,
                               ErrorCode::ERROR_0004, ErrorCode::ERROR_0006}) {
            QTest::newRow(qPrintable(errorName(code))) << QVariant(errorText(code)) << red;
        }
        QTest::newRow("accepted box") << QVariant(QStringLiteral("Gerado Lote Entrada")) << none;
        QTest::newRow("null") << QVariant() << none;
        // Beginning with ERROR is not enough for a colour. A number has to follow it, and as the
        // next row shows, the number 0000 does not count as an error either.
        QTest::newRow("ERROR without digits") << QVariant(QStringLiteral("ERROR")) << none;
        QTest::newRow("code 0000") << QVariant(QStringLiteral("ERROR_0000: nada")) << none;
    }

    void rowColour() {
        QFETCH(QVariant, mensagem);
        QFETCH(QColor, colour);
        QCOMPARE(rowcolours::rowColour(mensagem), colour);
    }

    // The demo's day on line 1: the newest first, each row in its colour, the accepted box's
    // values in the list's formats.
    void listRowsAndFormats() {
        StationController& controller = shownOn(1);
        // The model is made before the list is read, so the row count below also shows that it
        // picks up a refresh that happens after its construction.
        MainTableModel model(controller);
        controller.refreshList();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(background(model, 0), rowcolours::pnERROR_9999); // ERROR_0014
        QCOMPARE(background(model, 1), rowcolours::pnERROR_0005); // ERROR_0005
        QCOMPARE(background(model, 2), QColor());                 // Gerado Lote Entrada

        QStringList captions, accepted;
        for (int column = 0; column < model.columnCount(); ++column) {
            captions << model.headerData(column, Qt::Horizontal).toString();
            accepted << shown(model, 2, column);
        }
        QCOMPARE(captions, QStringList({"Registro", "Serial", "Produto", "Descrição", "Peso Bruto", "Tara",
                                        "Peso Liquido", "Qtd", "OP", "Número", "Etiqueta", "Mensagem"}));
        // The creation time is read back from the database and formatted here, so the expected
        // text does not depend on when the demo record was made.
        const QDateTime created =
            sqlvalue::toDateTime(m_db->scalar("select data_criacao from velda_pcp.producao_automatica "
                                              "where id_producao_automatica = 1"));
        // Weights use a decimal comma and three decimals, and the gross weight is the net plus the
        // tare: 20,000 + 0,800 = 20,800. The empty entry is the label column, which must still be
        // present for the other values to line up with the captions.
        QCOMPARE(accepted, QStringList({created.toString("dd/MM/yyyy HH:mm:ss"), "1100000001", "1001",
                                        "Contrafilé bovino resfriado", "20,800", "0,800", "20,000", "4",
                                        "1001", "000001001", "", "Gerado Lote Entrada"}));
        // A rejected box has no box columns.
        QCOMPARE(shown(model, 0, MainTableModel::PesoBruto), QString());
        QCOMPARE(shown(model, 0, MainTableModel::PesoLiquido), QString());
    }

    void weightFormat_data() {
        QTest::addColumn<double>("net");
        QTest::addColumn<QString>("gross");
        QTest::addColumn<QString>("shownNet");
        // The tare stays at 0.8 in all rows and the gross weight is net plus tare: 1234.5 + 0.8 =
        // 1235.3, shown as 1.235,300 with a dot between the thousands.
        QTest::newRow("thousands") << 1234.5 << "1.235,300"
                                   << "1.234,500";
        // A net weight below zero is neither hidden nor cut to zero: -1.5 + 0.8 = -0.7 keeps its
        // sign and its leading zero.
        QTest::newRow("below zero") << -1.5 << "-0,700"
                                    << "-1,500";
        QTest::newRow("zero") << 0.0 << "0,800"
                              << "0,000";
        // Rounding goes to the nearest gram, not down: 12.3456 becomes 12,346, and 12.3456 + 0.8 =
        // 13.1456 becomes 13,146.
        QTest::newRow("rounded to grams") << 12.3456 << "13,146"
                                          << "12,346";
    }

    void weightFormat() {
        QFETCH(double, net);
        QFETCH(QString, gross);
        QFETCH(QString, shownNet);
        // This is the net weight behind the accepted box, record 1. Being the oldest of the three
        // records it is listed last, hence row 2 in the comparisons.
        m_db->run("update velda_pcp.lote_entrada set peso = :peso where id_lote_entrada = 1",
                  {{"peso", net}});
        StationController& controller = shownOn(1);
        MainTableModel model(controller);
        controller.refreshList();
        QCOMPARE(shown(model, 2, MainTableModel::PesoBruto), gross);
        QCOMPARE(shown(model, 2, MainTableModel::Tara), QStringLiteral("0,800"));
        QCOMPARE(shown(model, 2, MainTableModel::PesoLiquido), shownNet);
    }

    // "TODAS" lists every line of the date; a line only its own records.
    void listFilter_data() {
        QTest::addColumn<int>("lineId");
        QTest::addColumn<QList<qlonglong>>("records");
        // Line id 0 selects "TODAS". Record 101 is inserted by the test as well but is missing
        // from every expectation, because it belongs to yesterday.
        QTest::newRow("TODAS") << 0 << QList<qlonglong>{102, 100, 3, 2, 1};
        QTest::newRow("line 1") << 1 << QList<qlonglong>{3, 2, 1};
        QTest::newRow("line 2") << 2 << QList<qlonglong>{102, 100};
        QTest::newRow("line 3, nothing today") << 3 << QList<qlonglong>{};
    }

    void listFilter() {
        QFETCH(int, lineId);
        QFETCH(QList<qlonglong>, records);
        // Line 2 today: a box with its pre-label and a start-up failure without one; line 1
        // yesterday, which no list of today shows.
        m_db->run(
            "insert into velda_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, "
            "id_linha_producao, mensagem_erro, data_criacao, usuario_criacao) values "
            "(100, 1200000001, 2, 'ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)', "
            "sysdate, user)");
        m_db->run("insert into velda_pcp.producao_automatica (id_producao_automatica, id_linha_producao, "
                  "mensagem_erro, data_criacao, usuario_criacao) values "
                  "(102, 2, 'ERROR_9996: Tag referente ao identificador de leitura', sysdate, user)");
        // Its id is higher than that of record 100, which is listed, so the date alone must keep
        // it out.
        m_db->run("insert into velda_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, "
                  "id_linha_producao, mensagem_erro, data_criacao, usuario_criacao) values "
                  "(101, 1100000002, 1, 'Gerado Lote Entrada', sysdate - 1, user)");
        StationController& controller = shownOn(lineId);
        controller.refreshList();
        QCOMPARE(listedRecords(controller), records);
    }

    // After a box only the newer records are read, and the list comes out as a full read would
    // make it; another day or line reads it whole again.
    void listKeptUpToDateAfterEachBox() {
        StationController& controller = shownOn(1);
        controller.refreshList();
        QCOMPARE(listedRecords(controller), (QList<qlonglong>{3, 2, 1}));
        m_db->run("insert into velda_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, "
                  "id_linha_producao, mensagem_erro, data_criacao, usuario_criacao) values "
                  "(10, 1100000003, 1, 'ERROR_0008: Peso abaixo do permitido', sysdate, user)");
        m_db->run("insert into velda_pcp.producao_automatica (id_producao_automatica, id_linha_producao, "
                  "mensagem_erro, data_criacao, usuario_criacao) values (11, 1, 'ERROR_9999: Erro geral', "
                  "sysdate, user)");
        // This record has the highest id of all, so picking new records by id is not enough: the
        // incremental read must apply the line filter too.
        m_db->run("insert into velda_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, "
                  "id_linha_producao, mensagem_erro, data_criacao, usuario_criacao) values "
                  "(12, 1200000001, 2, 'Gerado Lote Entrada', sysdate, user)"); // another line
        controller.refreshNewRecords();
        QCOMPARE(listedRecords(controller), (QList<qlonglong>{11, 10, 3, 2, 1}));
        // Row 1 is record 10, since record 11 is newer and sits above it. Reading a field checks
        // that the new rows carry their data and not just their ids.
        QCOMPARE(controller.MainTable.valueAt(1, "mensagem").toString(),
                 QStringLiteral("ERROR_0008: Peso abaixo do permitido"));
        // The filter changes but the incremental refresh is called on purpose. It has to notice
        // that the rows in memory belong to another date and drop them; adding only newer records
        // would leave today's five rows on show.
        controller.setProductionDate(controller.productionDate().addDays(-1));
        controller.refreshNewRecords();
        QCOMPARE(listedRecords(controller), QList<qlonglong>{});
    }

    // Box after box the newer records go in at the top: the model grows by insertion and is never
    // reset, and the list reads newest first, by row and by cursor, as a full read makes it.
    void listGrowsByInsertionNewestFirst() {
        StationController& controller = shownOn(1);
        MainTableModel model(controller);
        // Checks the model's consistency as its signals arrive, for example that the row count
        // changes by the announced number, and reports a violation as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        controller.refreshList();
        QList<qlonglong> records{3, 2, 1};
        QStringList messages;
        QList<QStringList> firstRows; // every column, as a full read shows them
        for (int row = 0; row < model.rowCount(); ++row) {
            messages << shown(model, row, MainTableModel::Mensagem);
            firstRows << QStringList();
            for (int column = 0; column < MainTableModel::ColumnCount; ++column)
                firstRows.last() << shown(model, row, column);
        }
        QCOMPARE(listedRecords(controller), records);

        // The spies are made after the first full read, so that its reset is not counted against
        // the increments that follow.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        qlonglong next = 20;
        // The batches cover a single box, several at once and none. Seven records are added in
        // all, with ids 20 to 26.
        for (const int boxes : {1, 3, 0, 2, 1}) {
            for (int i = 0; i < boxes; ++i, ++next) {
                const QString message = QStringLiteral("ERROR_9999: caixa %1").arg(next);
                m_db->run(QStringLiteral("insert into velda_pcp.producao_automatica (id_producao_automatica, "
                                         "id_linha_producao, mensagem_erro, data_criacao, usuario_criacao) "
                                         "values (%1, 1, '%2', sysdate, user)")
                              .arg(next)
                              .arg(message));
                records.prepend(next);
                messages.prepend(message);
            }
            // Cleared for each batch, so the count and the arguments checked below belong to this
            // refresh alone.
            inserted.clear();
            controller.refreshNewRecords();
            QCOMPARE(listedRecords(controller), records);
            QCOMPARE(model.rowCount(), records.size());
            if (boxes == 0) {
                QCOMPARE(inserted.count(), 0);
            } else {
                QCOMPARE(inserted.count(), 1);
                // The arguments of rowsInserted are parent, first and last. A batch of three must
                // arrive as one signal with first 0 and last 2, not as three signals.
                QCOMPARE(inserted.at(0).at(1).toInt(), 0);
                QCOMPARE(inserted.at(0).at(2).toInt(), boxes - 1);
            }
            for (int row = 0; row < model.rowCount(); ++row)
                QCOMPARE(shown(model, row, MainTableModel::Mensagem), messages.value(row));
            // The original rows have been pushed down by the number of records added so far. After
            // the batches of 1 and 3 there are 7 rows, so the three old ones start at row 4 and
            // must still show the same text in every column.
            const int below = model.rowCount() - int(firstRows.size());
            for (int row = 0; row < firstRows.size(); ++row)
                for (int column = 0; column < MainTableModel::ColumnCount; ++column)
                    QCOMPARE(shown(model, below + row, column), firstRows[row][column]);
            // Walking with the cursor is a second way into the same list. Records inserted at the
            // top must appear in the same order here as by row number.
            QList<qlonglong> byCursor;
            for (controller.MainTable.first(); !controller.MainTable.eof(); controller.MainTable.next())
                byCursor
                    << controller.MainTable.fieldByName(QStringLiteral("id_producao_automatica")).asInteger();
            QCOMPARE(byCursor, records);
        }
        QCOMPARE(resets.count(), 0);

        // A full read is allowed to reset the model, exactly once, and must give the same order
        // that the increments built up.
        controller.refreshList();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(listedRecords(controller), records);
    }

    // --- Start panel ----------------------------------------------------------------------------

    // No start without a line text or a date: the panel is disabled and F10 does nothing.
    void f10WhileNotReady_data() {
        QTest::addColumn<bool>("lineWithoutText");
        QTest::newRow("line without description") << true;
        QTest::newRow("no production date") << false;
    }

    void f10WhileNotReady() {
        QFETCH(bool, lineWithoutText);
        // The line is active and, through the next insert, assigned to the user, so it is offered
        // for selection; only its null description keeps the station from being ready.
        m_db->run(
            "insert into velda_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, ativa, "
            "utiliza_esteira_automatizada, timeout_pesagem) values (5, 1, null, 1, 1, 7000)");
        m_db->run(
            "insert into velda_pcp.usuario_linha_producao (usuario, id_linha_producao) values (user, 5)");
        StationController& controller = shownOn(lineWithoutText ? 5 : 1);
        if (!lineWithoutText)
            controller.setProductionDate(QDate());
        // Made after the set-up so that it records only what the key press causes.
        QSignalSpy progress(&controller, &StationController::progressChanged);

        QCOMPARE(controller.panelState(), StationController::PanelState::NotReady);
        QVERIFY(!controller.panelEnabled());
        // The false result tells the caller that the key did nothing. The checks that follow
        // confirm it: no thread made, no state change and no progress signal.
        QVERIFY(!controller.toggleCycleFromKey());
        QCOMPARE(m_threadsMade, 0);
        QVERIFY(!controller.isRunning());
        QCOMPARE(controller.buttonCaption(), QStringLiteral("Iniciar"));
        QCOMPARE(progress.count(), 0);

        // Ready again once the line and the date are there.
        controller.selectLineById(1);
        // Both the line and the date are set whichever row is running, since each row lacks a
        // different one of the two.
        controller.setProductionDate(QDate::currentDate());
        QCOMPARE(controller.panelState(), StationController::PanelState::Stopped);
    }

    // Not ready -> stopped -> running -> stopped, with what each state shows.
    void startPanelStates() {
        using P = StationController::PanelState;
        // One row of the state table. The selectors value is also the expected canClose(): the
        // station may be closed exactly when the line and the date may be changed.
        struct Expected {
            P panel;
            QString button, progress;
            bool timer, selectors;
        };
        // A failing QCOMPARE returns from this lambda only. The failure is recorded, but the test
        // carries on with the next step.
        const auto check = [](const StationController& c, const Expected& e) {
            QCOMPARE(c.panelState(), e.panel);
            QCOMPARE(c.buttonCaption(), e.button);
            QCOMPARE(c.progressText(), e.progress);
            QCOMPARE(c.restartTimerActive(), e.timer);
            QCOMPARE(c.selectorsEnabled(), e.selectors);
            QCOMPARE(c.canClose(), e.selectors);
        };
        // Built by hand and not through shownOn(), because the state before load() is checked too.
        auto controller = std::make_unique<StationController>();
        controller->cycleFactory = ScriptedCycle::factory(ScriptedCycle::Script::RunUntilStopped);
        check(*controller, {P::NotReady, "Iniciar", kStopped, false, true});

        controller->load();
        QCOMPARE(controller->stationName(), QStringLiteral("ESTACAO01"));
        QCOMPARE(controller->productionDate(), GetServerDateTime().date());
        // load() alone is enough to leave NotReady: a line and a date are already in place before
        // any explicit selection.
        check(*controller, {P::Stopped, "Iniciar", kWaitingForStart, false, true});
        QVERIFY(controller->selectLineById(kAsuanLine));

        QVERIFY(controller->toggleCycleFromKey());
        check(*controller, {P::Running, "Parar", kWaitingForWeight, true, false});
        // The interval is in milliseconds: 25 x 60 x 1000 = 1500000.
        QCOMPARE(controller->restartTimerInterval(), 1500000);
        // The cycle frees itself when it ends. A QPointer turns null at that moment, so it can
        // still be tested afterwards, where a plain pointer would dangle.
        QPointer<TThreadLeitura> thread = controller->currentCycle();
        QVERIFY(thread);
        QTRY_VERIFY_WITH_TIMEOUT(thread->isRunning(), 5000);
        // The line and the date stay put while the cycle reads them.
        const int row = controller->currentLineRow();
        // Both calls are made while the cycle runs and must have no effect, as the two comparisons
        // below confirm.
        controller->selectLineById(1);
        controller->setProductionDate(controller->productionDate().addDays(-1));
        QCOMPARE(controller->currentLineRow(), row);
        QCOMPARE(controller->productionDate(), GetServerDateTime().date());

        QVERIFY(controller->toggleCycleFromKey());
        // The panel goes back to stopped at once, without waiting for the thread to finish.
        check(*controller, {P::Stopped, "Iniciar", kStopped, false, true});
        // The thread may be gone already or still be winding down; in the second case it must at
        // least have been asked to stop.
        QVERIFY(thread.isNull() || thread->stopRequested());
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000); // the cycle ended and freed itself
        // Checked again because the end of the thread is reported after the panel was already
        // stopped, and that late report must change nothing.
        check(*controller, {P::Stopped, "Iniciar", kStopped, false, true});
    }

    // Every 25 minutes the running cycle is replaced by a fresh one without operator action; the
    // old one's end leaves the new one alone.
    // "TODAS" with an Aplipack line among the user's lines makes an Aplipack station, connected to
    // the first such line's host; a single line keeps its own link.
    void allLinesIsAnAplipackStation_data() {
        QTest::addColumn<int>("lineId");
        QTest::addColumn<int>("link");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("TODAS") << 0 << int(ConveyorLink::Aplipack) << "127.0.0.1" << 5200;
        QTest::newRow("Torfresma line") << 1 << int(ConveyorLink::Torfresma) << "" << 0;
    }
    void allLinesIsAnAplipackStation() {
        QFETCH(int, lineId);
        QFETCH(int, link);
        QFETCH(QString, host);
        QFETCH(int, port);
        StationController& station = shownOn(lineId);
        CycleContext seen;
        // Replaces the factory from shownOn() to record the context the controller builds for a
        // start. The variable is a local captured by reference, so the factory must not be called
        // once the test has returned.
        station.cycleFactory = [&seen](const CycleContext& context) {
            seen = context;
            return ScriptedCycle::factory(ScriptedCycle::Script::RunUntilStopped)(context);
        };
        station.toggleCycle();
        QCOMPARE(int(seen.link), link);
        QCOMPARE(seen.allLinesConveyorHost, host);
        QCOMPARE(seen.allLinesConveyorPort, port);
        // Without the guard, a toggle on a station that is not running would start another cycle
        // instead of stopping one.
        if (station.isRunning())
            station.toggleCycle();
    }

    void restartTimer() {
        StationController& controller = shownOn(kAsuanLine);
        controller.toggleCycle();
        QVERIFY(controller.restartTimerActive());
        QCOMPARE(controller.restartTimerInterval(), 1500000);
        QPointer<TThreadLeitura> old = controller.currentCycle();
        QTRY_VERIFY_WITH_TIMEOUT(old->isRunning(), 5000);

        // Called directly in place of waiting 25 minutes for the timer. It replaces the cycle
        // without passing through the stopped state that toggleCycle() would leave.
        controller.restartCycle();
        QPointer<TThreadLeitura> fresh = controller.currentCycle();
        QVERIFY(fresh && fresh != old);
        // One thread for the start and one for the restart.
        QCOMPARE(m_threadsMade, 2);
        // Waiting for the old thread to disappear comes first, so that the checks below run after
        // its end was handled. If that end were taken for the current cycle's, the panel would
        // have fallen back to stopped.
        QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 5000); // stopped, ended, its end handled
        QTRY_VERIFY_WITH_TIMEOUT(fresh->isRunning(), 5000);
        QCOMPARE(controller.buttonCaption(), QStringLiteral("Parar"));
        QCOMPARE(controller.panelState(), StationController::PanelState::Running);
        QCOMPARE(controller.progressText(), kWaitingForWeight);
        QVERIFY(controller.restartTimerActive());
        QVERIFY(!controller.selectorsEnabled());

        controller.toggleCycle();
        QTRY_VERIFY_WITH_TIMEOUT(fresh.isNull(), 5000);
        QCOMPARE(controller.panelState(), StationController::PanelState::Stopped);
    }

    // A cycle that ends with an error puts the station back in the stopped state.
    void endOfRunAfterError() {
        StationController& controller = shownOn(kAsuanLine, ScriptedCycle::Script::FailAtOnce);
        QSignalSpy ended(&controller, &StationController::cycleEnded);
        controller.toggleCycle();
        // The wait runs the event loop, through which the cycle's end reaches the controller.
        // Nothing above it runs the loop, so the spy is in place in time.
        QVERIFY(ended.wait(5000));
        QVERIFY(controller.lastCycleFailed());
        QCOMPARE(controller.panelState(), StationController::PanelState::Stopped);
        QCOMPARE(controller.buttonCaption(), QStringLiteral("Iniciar"));
        QCOMPARE(controller.progressText(), kStopped);
        QVERIFY(!controller.restartTimerActive());
        QVERIFY(controller.selectorsEnabled());
        QVERIFY(controller.canClose());
    }

    // A cycle let go of by FormClose ends later without moving the station.
    void endAfterFormCloseIsIgnored() {
        // This script stays alive after a stop request until release() is called, so the test
        // decides that the end comes after closeStation().
        StationController& controller = shownOn(kAsuanLine, ScriptedCycle::Script::HoldAfterStop);
        QSignalSpy ended(&controller, &StationController::cycleEnded);
        controller.toggleCycle();
        QPointer<TThreadLeitura> thread = controller.currentCycle();
        controller.toggleCycle(); // "Parar": the cycle is still closing its devices
        QVERIFY(thread && thread->stopRequested());
        controller.setRestartOption(true);
        controller.closeStation();
        // The controller has forgotten the cycle although the thread still exists; the test's own
        // pointer is now the way to reach it.
        QVERIFY(!controller.currentCycle());
        static_cast<ScriptedCycle*>(thread.data())->release();
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
        // The thread has ended and been freed, yet the controller must not have announced it.
        QCOMPARE(ended.count(), 0);
        QVERIFY(!controller.isRunning());
    }

    // --- Monitoring log -------------------------------------------------------------------------

    // What the cycle says on its own thread reaches the log stamped, while "Monitorar" is ticked;
    // a failure the cycle passed over is kept whether monitored or not, so the line log has it.
    void monitoringLines() {
        StationController& controller = shownOn(kAsuanLine);
        controller.toggleCycle();
        auto* cycle = static_cast<ScriptedCycle*>(controller.currentCycle());
        QVERIFY(cycle);
        QSignalSpy added(&controller, &StationController::monitorLineAdded);
        // Runs say() or sayProblem() on a separate thread, as a real cycle would. Capturing by
        // reference works because wait() returns only when that thread is done. The wait does not
        // run the event loop, so the text reaches the log later, in the QTRY and spy waits below.
        const auto fromCycle = [cycle](const QString& text, bool problem = false) {
            std::unique_ptr<QThread> thread(QThread::create([&] {
                if (problem)
                    cycle->sayProblem(text);
                else
                    cycle->say(text);
            }));
            thread->start();
            thread->wait();
        };

        // Lines come in the order they were said: once the problem has arrived, so has the line.
        fromCycle("antes de monitorar");
        fromCycle("falha antes de monitorar", true);
        QTRY_COMPARE(added.count(), 1);
        // The two lines are the initial "mmMonitorar" and the problem. The ordinary line said
        // before it was dropped, because monitoring was off.
        QCOMPARE(controller.monitorLines().size(), 2);
        QCOMPARE(controller.monitorLines().value(0), QStringLiteral("mmMonitorar"));
        QVERIFY(controller.monitorLines().value(1).endsWith(QStringLiteral(": falha antes de monitorar")));
        added.clear();

        controller.setMonitoring(true);
        QVERIFY(controller.monitorLines().isEmpty()); // ticking clears the log
        fromCycle("Passo DSR = 1 ");
        QVERIFY(added.wait(5000));
        // The blank before the end of the pattern is deliberate: the text is logged as it was
        // said, without trimming.
        const QRegularExpression stamped(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: Passo DSR = 1 $)");
        QVERIFY2(stamped.match(controller.monitorLines().value(0)).hasMatch(),
                 qPrintable(controller.monitorLines().value(0)));
        QCOMPARE(controller.monitorLines().size(), 1);

        controller.setMonitoring(false);
        fromCycle("depois");
        fromCycle("Caixa gravada sem número: motivo", true);
        // Two lines are the monitored step and the problem. "depois" was said before the problem,
        // so it would have been counted by now if it had been kept.
        QTRY_COMPARE(controller.monitorLines().size(), 2);
        QVERIFY(controller.monitorLines().value(1).endsWith(": Caixa gravada sem número: motivo"));
    }

    // The line log is the memo, saved when the cycle ends.
    void lineLogSavedAtTheEnd() {
        StationController& controller = shownOn(kAsuanLine);
        QSignalSpy ended(&controller, &StationController::cycleEnded);
        controller.toggleCycle();
        static_cast<ScriptedCycle*>(controller.currentCycle())
            ->sayProblem(QStringLiteral("falha registrada"));
        controller.toggleCycle();
        QVERIFY(ended.wait(5000));
        QFile log(controller.lastLineLog());
        QVERIFY2(log.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(controller.lastLineLog()));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // The file is removed before the comparisons, so a failed one does not leave it behind.
        log.remove();
        QCOMPARE(lines.value(0), QStringLiteral("mmMonitorar"));
        QVERIFY(lines.value(1).endsWith(QStringLiteral(": falha registrada")));
    }

    // A day's lines do not all stay in memory: the memo keeps the recent ones, while the line log
    // still has every line since the memo was last cleared (by ticking "Monitorar").
    void memoBoundedLineLogWhole_data() {
        QTest::addColumn<bool>("monitored");
        QTest::newRow("never ticked") << false;
        QTest::newRow("ticked") << true;
    }

    void memoBoundedLineLogWhole() {
        QFETCH(bool, monitored);
        const int kept = StationController::kMemoLines;
        StationController& controller = shownOn(kAsuanLine);
        QSignalSpy ended(&controller, &StationController::cycleEnded);
        // Five lines more than the memo holds, so the earliest are pushed out before the cycle
        // starts and can reach the line log only if they were kept elsewhere.
        for (int i = 0; i < kept + 5; ++i)
            controller.addProblemLine(QStringLiteral("antes %1").arg(i));
        // Ticking clears what was logged so far, so the "antes" lines vanish in that row. Passing
        // false leaves them, and they must then appear in the line log.
        controller.setMonitoring(monitored);
        controller.toggleCycle();
        // More than twice the limit, so the memo has to drop old lines well beyond one full turn.
        // With a limit of 100 this would be 210 lines, of which the memo shows numbers 110 to 209.
        const int count = 2 * kept + 10;
        for (int i = 0; i < count; ++i)
            controller.addProblemLine(QStringLiteral("linha %1").arg(i));

        const QStringList memo = controller.monitorLines();
        QCOMPARE(memo.size(), kept);
        for (int i = 0; i < kept; ++i)
            QVERIFY2(memo[i].endsWith(QStringLiteral(": linha %1").arg(count - kept + i)),
                     qPrintable(memo[i]));

        controller.toggleCycle();
        QVERIFY(ended.wait(5000));
        QFile log(controller.lastLineLog());
        QVERIFY2(log.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(controller.lastLineLog()));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
        log.remove();
        QStringList expected;
        if (!monitored) {
            expected << QStringLiteral("mmMonitorar");
            for (int i = 0; i < kept + 5; ++i)
                expected << QStringLiteral("antes %1").arg(i);
        }
        for (int i = 0; i < count; ++i)
            expected << QStringLiteral("linha %1").arg(i);
        // The cycle's own lines, when monitored, may come between; the stamp is left out.
        const QRegularExpression stamp(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: )");
        QStringList got;
        // Drops the stamp, then keeps only the lines this test knows about. Order and completeness
        // are still checked in full, since a lost, repeated or swapped line changes the list.
        for (const QString& line : lines) {
            QString text = line;
            text.remove(stamp);
            if (text == u"mmMonitorar" || text.startsWith(u"antes ") || text.startsWith(u"linha "))
                got << text;
        }
        QCOMPARE(got, expected);
        // With monitoring off the cycle adds no lines of its own, so the unfiltered count must
        // match as well; this catches extra lines that the filter above would hide.
        if (!monitored)
            QCOMPARE(lines.size(), expected.size());
    }
};

// Creates a QCoreApplication, which supplies the event loop that queued signals and deferred
// deletion need, without requiring a display. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(StationControllerTest)
#include "station_controller_test.moc"
