// The label journal and the printers' threads: labels leave in their order, each once, and wait in
// the journal while the printer is away, faulty or gone, and for the next start.
#include "label_job.h"
#include "label_journal.h"
#include "label_printers.h"
#include "printer_stand_in.h"
#include "printer_status.h"
#include "query_helpers.h"
#include "test_database.h"

#include <QtTest>
#include <unistd.h>

class LabelPrinterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;

    // Journals a box's label for `port`: a box record of its own and the label's text.
    JournalLabel queue(const QString& port, int n) {
        const qint64 box = 90000 + n;
        db->run("insert into velda_pcp.lote_entrada (id_lote_entrada, numero_caixa, producao, peso) values "
                "(:id, :numero, 1, 20)",
                {{"id", box}, {"numero", QStringLiteral("%1").arg(box, 9, 10, QLatin1Char('0'))}});
        JournalLabel label;
        label.station = LabelPrinters::module().station();
        label.port = port;
        label.boxRecordId = box;
        label.boxNumber = QStringLiteral("%1").arg(box, 9, 10, QLatin1Char('0'));
        label.content = QStringLiteral("^XA^FD%1^FS^XZ").arg(label.boxNumber);
        label.id = LabelJournal(db->session()).add(label);
        return label;
    }

    QList<QByteArray> expectedLabels(const QList<JournalLabel>& labels) {
        QList<QByteArray> texts;
        for (const JournalLabel& l : labels)
            texts << l.content.toUtf8();
        return texts;
    }

    int queuedInJournal() {
        return db->scalar("select count(*) from velda_pcp.fila_etiqueta where situacao = 'F'").toInt();
    }

    LinkState printerState() {
        const auto states = LabelPrinters::module().states();
        return states.isEmpty() ? LinkState::Absent : states.first().link.state;
    }

private slots:
    void init() {
        db = std::make_unique<TestDatabase>(true, "OPERADOR", GetStationName());
        TGeraEtiquetaTesteira::setPauseAfterPrintMs(0);
    }

    void cleanup() {
        LabelPrinters::module().stopAll();
        db.reset();
    }

    // The status answer of a ZPL printer: only the flags that stop printing count.
    void statusFlags_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("fault"); // "-": not an answer (yet)
        const QByteArray ready = "\x02" "030,0,0,0609,000,0,0,0,000,0,0,0\x03\r\n";
        const QByteArray second = "\x02" "000,0,0,0,0,2,4,0,00000000,1,000\x03\r\n";
        const QByteArray third = "\x02" "1234,0\x03\r\n";
        QTest::newRow("ready") << ready + second + third << QString();
        QTest::newRow("paper out and paused")
            << QByteArray("\x02" "030,1,1,0609,000,0,0,0,000,0,0,0\x03\r\n") + second + third << "sem papel, em pausa";
        QTest::newRow("head open")
            << ready + QByteArray("\x02" "000,0,1,0,0,2,4,0,00000000,1,000\x03\r\n") + third << "cabeça aberta";
        QTest::newRow("third frame not in yet") << ready + second << "-";
        QTest::newRow("the end of an earlier answer first") << third + ready + second + third << QString();
        QTest::newRow("not a status") << QByteArray("\x02ok\x03\x02ok\x03\x02ok\x03") << "-";
    }
    void statusFlags() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, fault);
        const std::optional<PrinterStatus> status = PrinterStatus::parse(answer);
        if (fault == u"-") {
            QVERIFY(!status);
            return;
        }
        QVERIFY(status);
        QCOMPARE(status->fault(), fault);
    }

    // Labels go in the order they were journalled, each once; the journal says so, and a box's
    // record gets the time its label was sent.
    void labelsGoInOrderAndAreMarked() {
        PrinterStandIn printer;
        QList<JournalLabel> labels;
        for (int i = 0; i < 5; ++i)
            labels << queue(printer.portName(), i);
        QCOMPARE(db->scalar("select count(*) from velda_pcp.lote_entrada where id_lote_entrada = 90000 and "
                            "data_impressa is null")
                     .toInt(),
                 1);
        LabelPrinters::module().printer(printer.portName()).wake();
        QVERIFY(printer.waitForLabels(5));
        QVERIFY(LabelPrinters::module().waitIdle(10000));
        QCOMPARE(printer.labels(), expectedLabels(labels));
        QCOMPARE(queuedInJournal(), 0);
        QCOMPARE(db->scalar("select count(*) from velda_pcp.lote_entrada where id_lote_entrada between 90000 "
                            "and 90004 and data_impressa is not null")
                     .toInt(),
                 5);
        QCOMPARE(printerState(), LinkState::Connected);
        QVERIFY(printer.statusQueries() >= 2); // before and after a label
    }

    // A printer that is away, out of paper, dropping labels halfway or hanging keeps its labels
    // queued; once it is back they all arrive, in order, none twice.
    void labelsWaitForTheirPrinter_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("refusing") << int(PrinterStandIn::Mode::Refusing);
        QTest::newRow("paper out") << int(PrinterStandIn::Mode::PaperOut);
        QTest::newRow("closing mid-label") << int(PrinterStandIn::Mode::ClosingMidLabel);
        QTest::newRow("hanging") << int(PrinterStandIn::Mode::Hanging);
    }
    void labelsWaitForTheirPrinter() {
        QFETCH(int, mode);
        PrinterStandIn printer;
        QList<JournalLabel> labels{queue(printer.portName(), 0)};
        LabelPrinter& thread = LabelPrinters::module().printer(printer.portName());
        thread.wake();
        // The printer is known to answer its status, and the first label is done with.
        QCOMPARE(thread.waitForLabel(labels[0].id, nullptr), LabelPrinter::Wait::Done);

        printer.setMode(PrinterStandIn::Mode(mode));
        for (int i = 1; i < 4; ++i)
            labels << queue(printer.portName(), i);
        thread.wake();
        QTRY_COMPARE_WITH_TIMEOUT(printerState(), LinkState::Reconnecting, 15000);
        QCOMPARE(printer.labels().size(), 1);
        QCOMPARE(queuedInJournal(), 3);
        const JournalLabel waiting = *LabelJournal(db->session()).find(labels[1].id);
        QVERIFY(waiting.attempts >= 1);
        QVERIFY(!waiting.lastError.isEmpty());

        printer.setMode(PrinterStandIn::Mode::Normal);
        QVERIFY(printer.waitForLabels(4, 30000));
        QVERIFY(LabelPrinters::module().waitIdle(10000));
        QCOMPARE(printer.labels(), expectedLabels(labels));
        QCOMPARE(queuedInJournal(), 0);
        QCOMPARE(printerState(), LinkState::Connected);
    }

    // A port that is a folder, or a file the station may not write, is a printer that is away: the
    // label waits in the journal, with why, and nothing is sent twice once it can go.
    void portsThatCannotBeOpened_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("a folder") << true;
        QTest::newRow("no permission") << false;
    }
    void portsThatCannotBeOpened() {
        QFETCH(bool, folder);
        if (!folder && ::geteuid() == 0)
            QSKIP("o superusuário grava em qualquer arquivo");
        QTemporaryDir dir;
        const QString port = folder ? dir.path() : dir.filePath("impressora.zpl");
        if (!folder) {
            QFile file(port);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
        }
        const JournalLabel label = queue(port, 0);
        LabelPrinters::module().printer(port).wake();
        QTRY_COMPARE_WITH_TIMEOUT(printerState(), LinkState::Reconnecting, 15000);
        const JournalLabel waiting = *LabelJournal(db->session()).find(label.id);
        QCOMPARE(waiting.state, JournalLabel::State::Queued);
        QVERIFY2(waiting.lastError.contains(port), qPrintable(waiting.lastError));
        QVERIFY(LabelPrinters::module().takeProblems().join(u' ').contains(port));
    }

    // An error label waits behind the box labels queued before it on its printer; a printer that
    // is away does not hold the one who waits.
    void waitingForOneLabel() {
        PrinterStandIn printer;
        TGeraEtiquetaTesteira::setPauseAfterPrintMs(50);
        for (int i = 0; i < 3; ++i)
            queue(printer.portName(), i);
        const JournalLabel last = queue(printer.portName(), 3);
        LabelPrinter& thread = LabelPrinters::module().printer(printer.portName());
        thread.wake();
        QCOMPARE(thread.waitForLabel(last.id, nullptr), LabelPrinter::Wait::Done);
        QCOMPARE(printer.labels().size(), 4);

        printer.setMode(PrinterStandIn::Mode::Refusing);
        const JournalLabel stuck = queue(printer.portName(), 4);
        thread.wake();
        QCOMPARE(thread.waitForLabel(stuck.id, nullptr), LabelPrinter::Wait::PrinterDown);
        QCOMPARE(thread.waitForLabel(stuck.id, [] { return true; }), LabelPrinter::Wait::PrinterDown);
    }

    // A stop leaves what waits in the journal; the next start sends it without a new box.
    void queuedLabelsGoAtTheNextStart() {
        PrinterStandIn printer;
        printer.setMode(PrinterStandIn::Mode::Refusing);
        QList<JournalLabel> labels;
        for (int i = 0; i < 3; ++i)
            labels << queue(printer.portName(), i);
        LabelPrinters::module().printer(printer.portName()).wake();
        QTRY_COMPARE_WITH_TIMEOUT(printerState(), LinkState::Reconnecting, 15000);
        LabelPrinters::module().stopAll();
        QCOMPARE(queuedInJournal(), 3);

        printer.setMode(PrinterStandIn::Mode::Normal);
        LabelPrinters::module().resume();
        QVERIFY(printer.waitForLabels(3));
        QCOMPARE(printer.labels(), expectedLabels(labels));
    }

    // A label whose box record is gone is set aside, saying why; the next one still goes. A
    // reprint goes again, marked as such, and leaves the box's printed time as it was.
    void setAsideAndReprint() {
        PrinterStandIn printer;
        const JournalLabel gone = queue(printer.portName(), 0);
        const JournalLabel kept = queue(printer.portName(), 1);
        db->run("delete velda_pcp.lote_entrada where id_lote_entrada = :id", {{"id", gone.boxRecordId}});
        LabelPrinters::module().printer(printer.portName()).wake();
        QVERIFY(printer.waitForLabels(1));
        QVERIFY(LabelPrinters::module().waitIdle(10000));
        QCOMPARE(printer.labels(), expectedLabels({kept}));
        const JournalLabel aside = *LabelJournal(db->session()).find(gone.id);
        QCOMPARE(aside.state, JournalLabel::State::Failed);
        QVERIFY2(aside.lastError.contains("não existe mais"), qPrintable(aside.lastError));
        QVERIFY(LabelPrinters::module().takeProblems().join(u' ').contains(gone.boxNumber));

        const QVariant printedAt = db->scalar(
            "select data_impressa from velda_pcp.lote_entrada where id_lote_entrada = :id", {{"id", kept.boxRecordId}});
        QVERIFY(!sqlvalue::isNull(printedAt));
        const JournalLabel again = LabelJournal(db->session()).reprint(QString::number(kept.boxRecordId), "MARIA");
        QVERIFY(again.reprint);
        LabelPrinters::module().printer(printer.portName()).wake();
        QVERIFY(printer.waitForLabels(2));
        QVERIFY(LabelPrinters::module().waitIdle(10000));
        QCOMPARE(printer.labels().last(), kept.content.toUtf8());
        const JournalLabel sentAgain = *LabelJournal(db->session()).find(again.id);
        QCOMPARE(sentAgain.state, JournalLabel::State::Sent);
        QCOMPARE(sentAgain.user, QStringLiteral("MARIA"));
        QCOMPARE(db->scalar("select data_impressa from velda_pcp.lote_entrada where id_lote_entrada = :id",
                            {{"id", kept.boxRecordId}}),
                 printedAt);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 LabelJournal(db->session()).reprint(QString::number(gone.boxRecordId), "MARIA"));
    }
};

QTEST_GUILESS_MAIN(LabelPrinterTest)
#include "label_printer_test.moc"
