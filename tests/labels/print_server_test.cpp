// Labels through a print server of the test's own (cupsd with raw queues whose device is a listener
// of the test): the printer chosen by a word of its name, the module's current printer, the current
// printer as a text device, print files handed to the spooler, and the failures that count a label
// as not printed.
#include "current_printer.h"
#include "job_listener.h"
#include "local_cups.h"
#include "print_file_port.h"
#include "print_file_spooler.h"
#include "printer_port.h"
#include "printer_test_support.h"
#include "spooler.h"

#include <QtTest>
#include <cups/cups.h>

namespace {

// One message as the user would have seen it. The defaulted comparison lets QCOMPARE check whole
// lists, so a message too many fails a test just as a wrong one does.
struct Shown {
    QString text;
    int fontSize;
    bool operator==(const Shown&) const = default;
};

const QString kNotFound = QString::fromUtf8(
    "Impressora Padrão não localizada !\rCaso não exista impressora Padrão Instale uma ou use impressão "
    "diretamente para porta da Impressora selecionando por exemplo a porta \"LPT1\"!");

} // namespace

namespace QTest {
// Lets a failed QCOMPARE print the text and font. QTest frees the result with delete[], hence
// qstrdup, which allocates to match.
template <> char* toString(const Shown& s) {
    return qstrdup(qPrintable(QStringLiteral("(%1, font %2)").arg(s.text).arg(s.fontSize)));
}
} // namespace QTest

class PrintServerTest : public QObject {
    Q_OBJECT

    LocalCups m_cups;
    // One folder for the whole run: files written by one test or data row are still there for the
    // next unless removed.
    QTemporaryDir m_dir;
    JobListener m_zebra;   // Zebra_Linha, the system's default printer
    JobListener m_generic; // GENERIC_TEXT
    QList<Shown> m_shown;

    // The callback handed to the printing functions in place of a message box. It appends to
    // m_shown through this, so it must not be called after the test object is gone.
    MessageStep show() {
        return [this](const QString& text, int fontSize) { m_shown.append({text, fontSize}); };
    }
    // Every name but Zebra_Linha gives the generic listener, so it suits only the two queues that
    // have one; "Parada" would wrongly look like GENERIC_TEXT.
    JobListener* listener(const QString& queue) { return queue == u"Zebra_Linha" ? &m_zebra : &m_generic; }

    // Waits for the one job this test sent, on whichever queue it went to.
    bool waitForOneJob() {
        // Counts the jobs on both queues, so a label sent to the wrong printer ends the wait at
        // once and the comparison after it shows where it went. Jobs from earlier in the same test
        // count too.
        return QTest::qWaitFor([this] { return m_zebra.jobs().size() + m_generic.jobs().size() >= 1; },
                               20000);
    }
    QString explain() { return QStringLiteral("no job arrived; the scheduler's log:\n") + m_cups.errorLog(); }

private slots:
    void initTestCase() {
        // A skip in initTestCase skips all the tests of the class, so a machine without cupsd
        // reports no failures.
        if (!LocalCups::installed())
            QSKIP("cupsd is not installed (Debian package cups): no print server for these tests");
        QString why;
        QVERIFY2(m_cups.startWithLineQueues(m_zebra.port(), m_generic.port(), &why), qPrintable(why));
        // A queue that refuses every job; its port is never listened on.
        QVERIFY2(m_cups.addQueue(QStringLiteral("Parada"), 9, false, &why), qPrintable(why));
    }

    void cleanupTestCase() { m_cups.stop(); }

    // Runs before each data row as well as each test. The current printer is state of the module
    // and would otherwise carry over from one row to the next, as would the jobs and messages
    // collected.
    void init() {
        clearPrinterSelection();
        m_zebra.clear();
        m_generic.clear();
        m_shown.clear();
    }

    void word_picks_the_printer_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("queue");
        QTest::newRow("generic") << "generic"
                                 << "GENERIC_TEXT";
        QTest::newRow("Generic") << "Generic"
                                 << "GENERIC_TEXT";
        // The word may stand anywhere in the name and in either case: ric_te is found inside
        // GENERIC_TEXT.
        QTest::newRow("part of the name") << "ric_te"
                                          << "GENERIC_TEXT";
        QTest::newRow("zebra") << "zebra"
                               << "Zebra_Linha";
        // The first of the names in the server's order (by name) that contain the word.
        QTest::newRow("in both names") << "_"
                                       << "GENERIC_TEXT";
    }

    void word_picks_the_printer() {
        QFETCH(QString, word);
        QFETCH(QString, queue);
        // The selection starts on a queue that refuses jobs. If the word found no printer, the
        // label would go there and the call would fail, so it cannot pass by falling back.
        selectPrinter(QStringLiteral("Parada")); // replaced by the chosen printer
        // The í and the dash have different bytes in UTF-8 and Windows-1252, so the comparison
        // below also settles the encoding. No line end is added on this way to the printer.
        const QString text = QString::fromUtf8("^XA^FDPernil suíno – %1^FS^XZ").arg(word);
        QString failure;
        QVERIFY2(EnviaSpoolerRaw(word, text, &failure), qPrintable(failure));
        // A printer found by its word becomes the current one, not just the target of this label.
        QCOMPARE(selectedPrinter(), queue);
        QVERIFY2(waitForOneJob(), qPrintable(explain()));
        QCOMPARE(listener(queue)->jobs(), QList<QByteArray>{text.toUtf8()});
    }

    void no_match_goes_to_the_current_printer_data() {
        QTest::addColumn<QString>("selected"); // empty: none, the default printer
        QTest::addColumn<QString>("word");
        QTest::newRow("default printer") << ""
                                         << "nenhuma";
        QTest::newRow("default printer, no word") << ""
                                                  << "";
        QTest::newRow("selected printer") << "GENERIC_TEXT"
                                          << "nenhuma";
        QTest::newRow("selected printer, no word") << "GENERIC_TEXT"
                                                   << "";
    }

    void no_match_goes_to_the_current_printer() {
        QFETCH(QString, selected);
        QFETCH(QString, word);
        if (!selected.isEmpty())
            selectPrinter(selected);
        QVERIFY(EnviaSpoolerRaw(word, QStringLiteral("^XA^FDsem nome^FS^XZ")));
        // Falling back does not select anything: with no selection before, there is none after,
        // even though the default printer got the label.
        QCOMPARE(selectedPrinter(), selected); // unchanged
        QVERIFY2(waitForOneJob(), qPrintable(explain()));
        // With an empty selection the label is expected at the system's default printer.
        const QString queue = selected.isEmpty() ? QStringLiteral("Zebra_Linha") : selected;
        QCOMPARE(listener(queue)->jobs(), QList<QByteArray>{"^XA^FDsem nome^FS^XZ"});
    }

    void selection_stays_for_later_labels() {
        QVERIFY(EnviaSpoolerRaw(QStringLiteral("generic"), QStringLiteral("1")));
        // The second word matches no queue, so the label follows the selection left by the first
        // one and not the default printer, whose listener must stay empty.
        QVERIFY(EnviaSpoolerRaw(QStringLiteral("nenhuma"), QStringLiteral("2")));
        QVERIFY(
            QTest::qWaitFor([this] { return m_generic.jobs().size() + m_zebra.jobs().size() >= 2; }, 20000));
        QCOMPARE(m_generic.jobs(), (QList<QByteArray>{"1", "2"}));
        QCOMPARE(m_zebra.jobs(), QList<QByteArray>());
    }

    void spooler_failures_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("word");
        // The word finds Parada without regard to case, and its refusal is final: the label is not
        // sent on to the default printer, or the call would succeed.
        QTest::newRow("queue refusing jobs, by word") << ""
                                                      << "parada";
        // The word matches nothing, so the label goes to the selected queue and is refused there.
        QTest::newRow("queue refusing jobs, current") << "Parada"
                                                      << "nenhuma";
        // No queue has this name. A selection that no longer exists is a failure and not a reason
        // to use the default printer.
        QTest::newRow("current printer removed") << "Removida"
                                                 << "nenhuma";
    }

    void spooler_failures() {
        QFETCH(QString, selected);
        QFETCH(QString, word);
        if (!selected.isEmpty())
            selectPrinter(selected);
        QString failure;
        QCOMPARE(EnviaSpoolerRaw(word, QStringLiteral("^XA^XZ"), &failure), false);
        QVERIFY(!failure.isEmpty());
    }

    void server_not_answering() {
        // Points the client library at a socket that does not exist. All three calls are made
        // first and their results kept, because a failed QCOMPARE would return before the server
        // is put back and spoil the later tests.
        cupsSetServer(qPrintable(m_dir.filePath(QStringLiteral("gone.sock"))));
        QString failure;
        const bool sent = EnviaSpoolerRaw(QStringLiteral("generic"), QStringLiteral("^XA^XZ"), &failure);
        const QString error = errorOf(QStringLiteral("^XA^XZ"), QStringLiteral("Generic"));
        const QString printFile = m_dir.filePath(QStringLiteral("etiqueta_9"));
        writeAll(printFile, "^XA\r\n^XZ\r\n");
        const bool printFileFailed = ImprimeArquivoPorta(printFile, QStringLiteral("GENERIC"), show());
        cupsSetServer(nullptr); // back to CUPS_SERVER
        QCOMPARE(sent, false);
        QVERIFY(!failure.isEmpty());
        // The message repeats the port as the caller wrote it, here Generic and below GENERIC, not
        // the name of a queue.
        QCOMPARE(error, QString::fromUtf8("Problemas ao abrir conexão com a porta Generic da impressora !"));
        // The result of ImprimeArquivoPorta is true on failure, the reverse of EnviaSpoolerRaw,
        // which gives true when the label was sent.
        QCOMPARE(printFileFailed, true);
        QCOMPARE(
            m_shown,
            (QList<Shown>{
                {QString::fromUtf8("Problemas ao abrir conexão com a porta GENERIC da impressora !"), 20}}));
    }

    void generic_port() {
        const QString text = QString::fromUtf8("^XA^FDAção^FS^XZ");
        // The port name works as the word that picks the printer, so GENERIC_TEXT also becomes the
        // current printer. The text arrives without the line end that the TSPRN port adds.
        QCOMPARE(errorOf(text, QStringLiteral("generic")), QString());
        QCOMPARE(selectedPrinter(), QStringLiteral("GENERIC_TEXT"));
        QVERIFY2(waitForOneJob(), qPrintable(explain()));
        QCOMPARE(m_generic.jobs(), QList<QByteArray>{text.toUtf8()});
    }

    void tsprn_port_data() {
        QTest::addColumn<QString>("selected");
        QTest::newRow("default printer") << "";
        QTest::newRow("selected printer") << "GENERIC_TEXT";
    }

    void tsprn_port() {
        QFETCH(QString, selected);
        if (!selected.isEmpty())
            selectPrinter(selected);
        const QString text = QString::fromUtf8("^XA^FDAção^FS^XZ");
        QCOMPARE(errorOf(text, QStringLiteral("TSPRN")), QString());
        QVERIFY2(waitForOneJob(), qPrintable(explain()));
        // As a text device the current printer gets the text in UTF-8 with one CR LF after it.
        QCOMPARE(listener(selected.isEmpty() ? QStringLiteral("Zebra_Linha") : selected)->jobs(),
                 QList<QByteArray>{(text + QStringLiteral("\r\n")).toUtf8()});
    }

    void tsprn_port_failing() {
        selectPrinter(QStringLiteral("Parada"));
        QCOMPARE(errorOf(QStringLiteral("^XA^XZ"), QStringLiteral("TSPRN")),
                 QString::fromUtf8("Problemas ao abrir conexão com a porta TSPRN da impressora !"));
    }

    void print_file_to_the_print_server_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QByteArray>("bytes");
        // The spooler gets the joined text in UTF-8; the text device the port's bytes.
        QTest::newRow("generic") << "generic"
                                 << "GENERIC_TEXT" << QByteArray("^XA^FDA\xC3\xA7\xC3\xA3o^FS^XZ");
        // The bytes of the file stay in Windows-1252, so ç is still E7. The lines are joined here
        // too, with one CR LF after the last.
        QTest::newRow("PRN") << "PRN"
                             << "Zebra_Linha" << QByteArray("^XA^FDA\xE7\xE3o^FS^XZ\r\n");
        QTest::newRow("TSPRN") << "TSPRN"
                               << "Zebra_Linha" << QByteArray("^XA^FDA\xE7\xE3o^FS^XZ\r\n");
    }

    void print_file_to_the_print_server() {
        QFETCH(QString, port);
        QFETCH(QString, queue);
        QFETCH(QByteArray, bytes);
        const QString printFile = m_dir.filePath(QStringLiteral("etiqueta_10"));
        writeAll(printFile, "^XA\r\n^FDA\xE7\xE3o^FS\r\n^XZ\r\n");
        // False means that the file was printed; the empty message list confirms it.
        QCOMPARE(ImprimeArquivoPorta(printFile, port, show()), false);
        QCOMPARE(m_shown, QList<Shown>());
        QVERIFY2(waitForOneJob(), qPrintable(explain()));
        QCOMPARE(listener(queue)->jobs(), QList<QByteArray>{bytes});
    }

    void print_file_to_a_printer_refusing_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        // The wording differs from that for a generic port whose server does not answer: "abrir a
        // porta" here, "abrir conexão com a porta" there.
        QTest::newRow("PRN") << "PRN"
                             << "Problemas ao abrir a porta PRN da impressora !";
        QTest::newRow("TSPRN") << "TSPRN"
                               << "Problemas ao abrir a porta TSPRN da impressora !";
    }

    void print_file_to_a_printer_refusing() {
        QFETCH(QString, port);
        QFETCH(QString, message);
        // PRN and TSPRN go to the current printer, so selecting the refusing queue is enough to
        // make both fail.
        selectPrinter(QStringLiteral("Parada"));
        const QString printFile = m_dir.filePath(QStringLiteral("etiqueta_11"));
        writeAll(printFile, "^XA\r\n^XZ\r\n");
        QCOMPARE(ImprimeArquivoPorta(printFile, port, show()), true);
        QCOMPARE(m_shown, (QList<Shown>{{message, 20}}));
    }

    void spooler_print_file() {
        const QByteArray bytes("^XA\r\n^FO50,50^FDA\xE7\xE3o^FS\r\n^XZ\r\n");
        const QString printFile = m_dir.filePath(QStringLiteral("etiqueta_12"));
        writeAll(printFile, bytes);
        selectPrinter(QStringLiteral("GENERIC_TEXT"));
        // The result is a status code, 0 for success. The file goes to the current printer, and
        // its inner line ends and Windows-1252 bytes are kept.
        QCOMPARE(ImprimeArquivoSpooler(printFile, show()), 0);
        QCOMPARE(m_shown, QList<Shown>());
        QVERIFY2(waitForOneJob(), qPrintable(explain()));
        QCOMPARE(m_generic.jobs(), QList<QByteArray>{bytes}); // the file as it is
        clearPrinterSelection();
        QCOMPARE(ImprimeArquivoSpooler(printFile, show()), 0);
        // The generic listener still holds the first job, so waitForOneJob() would return at once;
        // this waits for the second job on the queue where it must arrive.
        QVERIFY2(m_zebra.waitForJobs(1), qPrintable(explain()));
        QCOMPARE(m_zebra.jobs(), QList<QByteArray>{bytes});
    }

    void spooler_print_file_failures_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("printer missing")
            << "Removida" << true << int(IPP_STATUS_ERROR_NOT_FOUND) << kNotFound;
        // The number in the message is the returned status in decimal: the IPP status 0x0506 is 5
        // × 256 + 6 = 1286.
        QTest::newRow("printer refusing jobs")
            << "Parada" << true << int(IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
            << QString::fromUtf8(
                   "Problemas ao adicionar a impressão na fila de Impressão!\r\rCódigo Técnico do "
                   "Erro => 1286");
        // The queue itself is fine; the failure comes while the document is handed over and has a
        // message of its own. The IPP status 0x0412 is 1042.
        QTest::newRow("print file missing")
            << "GENERIC_TEXT" << false << int(IPP_STATUS_ERROR_DOCUMENT_ACCESS)
            << QString::fromUtf8(
                   "Problemas ao transferir dados da impressão para fila de Impressão!\r\rCódigo "
                   "Técnico do Erro => 1042");
    }

    void spooler_print_file_failures() {
        QFETCH(QString, selected);
        QFETCH(bool, fileExists);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QString printFile = m_dir.filePath(QStringLiteral("etiqueta_13"));
        // All rows use the same file name in the folder shared by the run, so a file left by an
        // earlier row would hide the missing one.
        QFile::remove(printFile);
        if (fileExists)
            writeAll(printFile, "^XA^XZ\r\n");
        selectPrinter(selected);
        QCOMPARE(ImprimeArquivoSpooler(printFile, show()), code);
        // The spooler's messages are shown in font 9, those of the ports in font 20.
        QCOMPARE(m_shown, (QList<Shown>{{message, 9}}));
    }
};

QTEST_GUILESS_MAIN(PrintServerTest)
#include "print_server_test.moc"
