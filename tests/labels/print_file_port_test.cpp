// Print files sent to printer ports: how the file is read and joined, what reaches the port, each
// message shown to the operator, and the spooler's message when no print server answers.
#include "job_listener.h"
#include "print_file_port.h"
#include "print_file_spooler.h"
#include "printer_test_support.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cups/cups.h>

namespace {

struct Shown {
    QString text;
    int fontSize;
    bool operator==(const Shown&) const = default;
};

} // namespace

Q_DECLARE_METATYPE(Shown)

namespace QTest {
template <> char* toString(const Shown& s) {
    return qstrdup(qPrintable(QStringLiteral("(%1, font %2)").arg(s.text).arg(s.fontSize)));
}
} // namespace QTest

namespace {

const QByteArray kZpl("^XA\r\n^FO50,50\r\n^XZ\r\n");

} // namespace

class PrintFilePortTest : public QObject {
    Q_OBJECT

    QList<Shown> m_shown;
    MessageStep show() {
        return [this](const QString& text, int fontSize) { m_shown.append({text, fontSize}); };
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // No print server: the ports that need one fail.
        qputenv("CUPS_SERVER", QFile::encodeName(m_dir.filePath(QStringLiteral("no-print-server.sock"))));
    }

    void init() { m_shown.clear(); }

    void lines_joined_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ZPL lines") << kZpl << QByteArray("^XA^FO50,50^XZ\r\n");
        QTest::newRow("LF line ends")
            << QByteArray("^XA\n^FO50,50\n^XZ\n") << QByteArray("^XA^FO50,50^XZ\r\n");
        QTest::newRow("last line without end") << QByteArray("^XA\r\n^XZ") << QByteArray("^XA^XZ\r\n");
        QTest::newRow("Windows-1252 kept") << QByteArray("^XA\r\n^FDA\xE7\xE3o \x80 1,5^FS\r\n^XZ\r\n")
                                           << QByteArray("^XA^FDA\xE7\xE3o \x80 1,5^FS^XZ\r\n");
        QTest::newRow("blanks inside lines kept")
            << QByteArray("^FD  12  ^FS\r\n") << QByteArray("^FD  12  ^FS\r\n");
    }

    void lines_joined() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, bytes);
        const QString printFile = m_dir.filePath(QStringLiteral("etiqueta_1"));
        writeAll(printFile, file);

        const QString port = m_dir.filePath(QStringLiteral("lp0"));
        writeAll(port, QByteArray(100, 'x')); // overwritten
        QCOMPARE(ImprimeArquivoPorta(printFile, port, show()), false);
        QCOMPARE(readAll(port), bytes);

        JobListener printer;
        QCOMPARE(ImprimeArquivoPorta(printFile, printer.portName(), show()), false);
        QVERIFY(printer.waitForJobs(1));
        QCOMPARE(printer.jobs(), QList<QByteArray>{bytes});
        QCOMPARE(m_shown, QList<Shown>());
    }

    void nothing_to_send_data() {
        QTest::addColumn<QString>("printFile");
        QTest::addColumn<bool>("failed");
        QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("etiqueta_none")) << true;
        QTest::newRow("no file name") << QString() << true;
        QTest::newRow("a folder") << m_dir.path() << true;
        QTest::newRow("empty file") << m_dir.filePath(QStringLiteral("etiqueta_empty")) << false;
        QTest::newRow("only line ends") << m_dir.filePath(QStringLiteral("etiqueta_ends")) << false;
    }

    void nothing_to_send() {
        QFETCH(QString, printFile);
        QFETCH(bool, failed);
        writeAll(m_dir.filePath(QStringLiteral("etiqueta_empty")), "");
        writeAll(m_dir.filePath(QStringLiteral("etiqueta_ends")), "\r\n\r\n");
        const QString port = m_dir.filePath(QStringLiteral("lp-nothing"));
        QCOMPARE(ImprimeArquivoPorta(printFile, port, show()), failed);
        QVERIFY(!QFile::exists(port));
        QCOMPARE(m_shown, QList<Shown>());
    }

    void messages_data() {
        QTest::addColumn<QString>("printFile"); // empty: a good ZPL print file
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("messages");
        const QString missingFolder = QStringLiteral("/nonexistent-folder/lp0");
        QTest::newRow("port cannot be opened")
            << QString() << missingFolder
            << QStringList{
                   QStringLiteral("Problemas ao abrir a porta /nonexistent-folder/lp0 da impressora !")};
        QTest::newRow("port is a folder")
            << QString() << QDir::tempPath()
            << QStringList{QStringLiteral("Problemas ao abrir a porta ") + QDir::tempPath() +
                           QStringLiteral(" da impressora !")};
        QTest::newRow("device refusing the bytes")
            << QString() << "/dev/full"
            << QStringList{QStringLiteral("Problemas ao enviar dados para a impressora !")};
        QTest::newRow("network printer refusing")
            << QString() << "127.0.0.1:" + QString::number(m_closedPort)
            << QStringList{QStringLiteral("Problemas ao abrir a porta 127.0.0.1:%1 da impressora !")
                               .arg(m_closedPort)};
        // Reading past the start of the process's own memory fails, even for root.
        QTest::newRow("file that cannot be read")
            << "/proc/self/mem" << m_dir.filePath(QStringLiteral("lp-unread"))
            << QStringList{QString::fromUtf8("Problemas ao ler o arquivo de impressão \"/proc/self/mem\"!")};
        QTest::newRow("GENERIC without a print server")
            << QString() << "GENERIC"
            << QStringList{
                   QString::fromUtf8("Problemas ao abrir conexão com a porta GENERIC da impressora !")};
        QTest::newRow("Generic, any case")
            << QString() << "Generic"
            << QStringList{
                   QString::fromUtf8("Problemas ao abrir conexão com a porta Generic da impressora !")};
        QTest::newRow("PRN without a print server")
            << QString() << "PRN"
            << QStringList{QStringLiteral("Problemas ao abrir a porta PRN da impressora !")};
        QTest::newRow("TSPRN without a print server")
            << QString() << "TSPRN"
            << QStringList{QStringLiteral("Problemas ao abrir a porta TSPRN da impressora !")};
    }

    void messages() {
        QFETCH(QString, printFile);
        QFETCH(QString, port);
        QFETCH(QStringList, messages);
        if (printFile.isEmpty()) {
            printFile = m_dir.filePath(QStringLiteral("etiqueta_2"));
            writeAll(printFile, kZpl);
        }
        QCOMPARE(ImprimeArquivoPorta(printFile, port, show()), true);
        QList<Shown> expected;
        for (const QString& m : messages)
            expected.append({m, 20});
        QCOMPARE(m_shown, expected);
        if (port.startsWith(m_dir.path()))
            QVERIFY(!QFile::exists(port)); // nothing of an unreadable file is sent
    }

    void without_a_callback() {
        QCOMPARE(ImprimeArquivoPorta(QStringLiteral("/proc/self/mem"), QStringLiteral("/dev/null"), {}),
                 true);
    }

    // The PRN and tsprn names of print files: PRN is the current printer, any other case a file.
    void prn_names_in_the_working_folder() {
        const QString printFile = m_dir.filePath(QStringLiteral("etiqueta_3"));
        writeAll(printFile, kZpl);
        QTemporaryDir work;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        const bool tsprn = ImprimeArquivoPorta(printFile, QStringLiteral("tsprn"), show());
        const bool prn = ImprimeArquivoPorta(printFile, QStringLiteral("prn"), show());
        const bool upper = ImprimeArquivoPorta(printFile, QStringLiteral("PRN"), show());
        QDir::setCurrent(before);
        QCOMPARE(tsprn, false);
        QCOMPARE(prn, false);
        QCOMPARE(upper, true); // no print server here
        QCOMPARE(QDir(work.path()).entryList(QDir::Files), (QStringList{"prn", "tsprn"}));
        QCOMPARE(readAll(work.filePath("tsprn")), QByteArray("^XA^FO50,50^XZ\r\n"));
        QCOMPARE(m_shown,
                 (QList<Shown>{{QStringLiteral("Problemas ao abrir a porta PRN da impressora !"), 20}}));
    }

    void spooler_without_a_print_server() {
        const QString printFile = m_dir.filePath(QStringLiteral("etiqueta_4"));
        writeAll(printFile, kZpl);
        QCOMPARE(ImprimeArquivoSpooler(printFile, show()), int(IPP_STATUS_ERROR_SERVICE_UNAVAILABLE));
        QCOMPARE(
            m_shown,
            (QList<Shown>{{QString::fromUtf8("Impressora Padrão não localizada !\rCaso não exista impressora "
                                             "Padrão Instale uma ou use impressão diretamente para porta da "
                                             "Impressora selecionando por exemplo a porta \"LPT1\"!"),
                           9}}));
    }

private:
    QTemporaryDir m_dir;
    quint16 m_closedPort = [] {
        JobListener gone;
        return gone.port();
    }();
};

QTEST_GUILESS_MAIN(PrintFilePortTest)
#include "print_file_port_test.moc"
