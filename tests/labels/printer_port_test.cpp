// Label texts sent to printer ports: device and file paths, names that only look like Windows
// devices, network label printers, and the ports that need a print server when none answers.
#include "job_listener.h"
#include "network_printer.h"
#include "printer_port.h"
#include "printer_test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

namespace {

// The message expected for a port that fails, with the port's name as the caller gave it; an empty
// name leaves two blanks in a row.
QString portMessage(const QString& port) {
    return QStringLiteral("Problemas ao abrir conexão com a porta ") + port +
           QStringLiteral(" da impressora !");
}

} // namespace

class PrinterPortTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // If the temporary folder could not be made, the file tests would work on meaningless
        // paths, so the run stops here.
        QVERIFY(m_dir.isValid());
        // No print server: the ports that need one fail.
        qputenv("CUPS_SERVER", QFile::encodeName(m_dir.filePath(QStringLiteral("no-print-server.sock"))));
    }

    void files_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("before"); // the file's content before; empty: no file
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("label") << "^XA^FO50,50^FDCaixa 12^FS^XZ" << QByteArray()
                               << QByteArray("^XA^FO50,50^FDCaixa 12^FS^XZ\r\n");
        QTest::newRow("accented text as UTF-8")
            << QString::fromUtf8("^FDPernil suíno ção – 1,5 kg €^FS") << QByteArray()
            << QByteArray("^FDPernil su\xC3\xADno \xC3\xA7\xC3\xA3o \xE2\x80\x93 1,5 kg \xE2\x82\xAC^FS\r\n");
        // Only the end of the text gets a CR LF; the one inside is neither doubled nor removed.
        QTest::newRow("line ends inside stay")
            << "^XA\r\n^XZ" << QByteArray() << QByteArray("^XA\r\n^XZ\r\n");
        // The 200 old bytes must be gone and not just covered at the start: the file ends up 5
        // bytes long.
        QTest::newRow("longer file overwritten") << "^XZ" << QByteArray(200, 'x') << QByteArray("^XZ\r\n");
        QTest::newRow("blanks around kept") << " ^XZ " << QByteArray() << QByteArray(" ^XZ \r\n");
    }

    void files() {
        QFETCH(QString, text);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, bytes);
        // The row's name is part of the file name, so each row has a port of its own and finds no
        // file left by another.
        const QString port = m_dir.filePath(QStringLiteral("lp-%1").arg(QTest::currentDataTag()));
        if (!before.isEmpty())
            writeAll(port, before);
        // There is no result to check: a failure is thrown as a PrinterError, which would fail the
        // test.
        EnviaPortaImpressora(text, port);
        QCOMPARE(readAll(port), bytes);
    }

    void blank_text_sends_nothing_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
        QTest::newRow("line ends and tabs") << " \r\n\t ";
        // Control characters count as blank along with spaces, tabs and line ends.
        QTest::newRow("control characters") << QString::fromLatin1("\x01\x1f ");
    }

    void blank_text_sends_nothing() {
        QFETCH(QString, text);
        const QString absent = m_dir.filePath(QStringLiteral("blank-absent"));
        EnviaPortaImpressora(text, absent);
        // The port must not even be opened, as opening it for writing would create the file.
        QVERIFY(!QFile::exists(absent));
        const QString present = m_dir.filePath(QStringLiteral("blank-present"));
        writeAll(present, "before");
        EnviaPortaImpressora(text, present);
        // Opening would also have emptied an existing file, so its old content shows that the
        // blank text was dropped beforehand.
        QCOMPARE(readAll(present), QByteArray("before"));
        // Not even a port that cannot be opened fails.
        EnviaPortaImpressora(text, QStringLiteral("/nonexistent-folder/lp0"));
        EnviaPortaImpressora(text, QStringLiteral("GENERIC"));
    }

    void failures_data() {
        QTest::addColumn<QString>("port");
        QTest::newRow("folder missing") << "/nonexistent-folder/lp0";
        QTest::newRow("a folder") << QDir::tempPath();
        // On Linux this device opens normally and refuses what is written with "no space left", so
        // the error appears only when the bytes go out. It must be reported like a port that does
        // not open.
        QTest::newRow("device refusing the bytes") << "/dev/full";
        QTest::newRow("empty name") << "";
        QTest::newRow("GENERIC without a print server") << "GENERIC";
        // GENERIC is recognised in any case. If it were not, this row would write a plain file
        // named generic and raise no error.
        QTest::newRow("generic in lower case, too") << "generic";
        QTest::newRow("TSPRN without a print server") << "TSPRN";
    }

    void failures() {
        QFETCH(QString, port);
        QCOMPARE(errorOf(QStringLiteral("^XA^XZ"), port), portMessage(port));
    }

    void what_holds_the_message_in_utf8() {
        // Caught as std::exception, the way code that knows nothing of PrinterError would see it;
        // the accents must survive in what().
        try {
            EnviaPortaImpressora(QStringLiteral("^XZ"), QStringLiteral("/nonexistent-folder/lp0"));
            QFAIL("no error");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), portMessage(QStringLiteral("/nonexistent-folder/lp0")));
        }
    }

    // Names that are devices or special words elsewhere are plain files in the working folder here.
    void names_in_the_working_folder_data() {
        QTest::addColumn<QString>("port");
        // Unlike generic, TSPRN is special only in capitals; any other spelling is a file name.
        QTest::newRow("tsprn in lower case") << "tsprn";
        QTest::newRow("Tsprn") << "Tsprn";
        QTest::newRow("PRN") << "PRN";
        QTest::newRow("LPT1") << "LPT1";
        QTest::newRow("COM1:") << "COM1:";
        // The backslash is an ordinary character in a file name here, so the whole text names one
        // file.
        QTest::newRow("drive path") << "C:\\x";
        // A single letter before the colon is not taken for a host, so nothing is sent over the
        // network.
        QTest::newRow("drive and digits") << "C:9100";
        QTest::newRow("generic with more") << "generic.txt";
    }

    void names_in_the_working_folder() {
        QFETCH(QString, port);
        QTemporaryDir work;
        // The working folder belongs to the whole process. It is put back before any check can
        // return, and before the temporary folder it points to is deleted.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        QString error;
        try {
            EnviaPortaImpressora(QStringLiteral("^XA^XZ"), port);
        } catch (const PrinterError& e) {
            error = e.message();
        }
        QDir::setCurrent(before);
        QCOMPARE(error, QString());
        // The list must hold exactly one file, named just like the port, with its colon or
        // backslash kept.
        QCOMPARE(QDir(work.path()).entryList(QDir::Files), QStringList{port});
        QCOMPARE(readAll(work.filePath(port)), QByteArray("^XA^XZ\r\n"));
    }

    void network_address_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("host"); // empty: not a network printer
        QTest::addColumn<int>("number");
        QTest::newRow("address") << "127.0.0.1:9100"
                                 << "127.0.0.1" << 9100;
        QTest::newRow("host name") << "zebra-03.plant.local:9100"
                                   << "zebra-03.plant.local" << 9100;
        // Two letters are the shortest host accepted; a single one is read as a drive, as in the
        // row for C:9100.
        QTest::newRow("two-letter host") << "pr:1"
                                         << "pr" << 1;
        QTest::newRow("highest port") << "printer:65535"
                                      << "printer" << 65535;
        // The brackets only separate the address from the port, and they are not part of the host
        // returned.
        QTest::newRow("IPv6") << "[::1]:9100"
                              << "::1" << 9100;
        QTest::newRow("port 0") << "printer:0"
                                << "" << 0;
        QTest::newRow("port too high") << "printer:65536"
                                       << "" << 0;
        // Its value would be 9100 and in range, but more than five digits are refused whatever
        // they amount to.
        QTest::newRow("six digits") << "printer:009100"
                                    << "" << 0;
        QTest::newRow("no port") << "printer:"
                                 << "" << 0;
        QTest::newRow("no host") << ":9100"
                                 << "" << 0;
        QTest::newRow("letters in the port") << "printer:91a0"
                                             << "" << 0;
        // Only digits may follow the colon, although a usual number conversion would accept the
        // sign.
        QTest::newRow("signed port") << "printer:+9100"
                                     << "" << 0;
        QTest::newRow("drive letter") << "C:9100"
                                      << "" << 0;
        QTest::newRow("drive path") << "C:\\x"
                                    << "" << 0;
        QTest::newRow("device") << "LPT1"
                                << "" << 0;
        QTest::newRow("device path") << "/dev/usb/lp0"
                                     << "" << 0;
        QTest::newRow("path with a colon") << "/tmp/a:9100"
                                           << "" << 0;
        QTest::newRow("blank in the host") << "a b:9100"
                                           << "" << 0;
        QTest::newRow("host ending in a dot") << "printer.:9100"
                                              << "" << 0;
        QTest::newRow("unclosed bracket") << "[::1:9100"
                                          << "" << 0;
    }

    void network_address() {
        QFETCH(QString, port);
        QFETCH(QString, host);
        QFETCH(int, number);
        const auto address = networkPrinterAddress(port);
        // An empty host in the row stands for a name that is no network address; there is then
        // nothing more to compare.
        QCOMPARE(address.has_value(), !host.isEmpty());
        if (address) {
            QCOMPARE(address->host, host);
            // QCOMPARE wants both sides of the same type, and the column holds an int.
            QCOMPARE(int(address->port), number);
        }
    }

    void network_printer() {
        JobListener printer;
        QVERIFY(printer.port() != 0);
        EnviaPortaImpressora(QString::fromUtf8("^XA^FDAção 1,5 kg^FS^XZ"), printer.portName());
        QVERIFY(printer.waitForJobs(1));
        // A network printer gets the same bytes as a file port: the text in UTF-8 and one CR LF.
        QCOMPARE(printer.jobs(), QList<QByteArray>{QByteArray("^XA^FDA\xC3\xA7\xC3\xA3o 1,5 kg^FS^XZ\r\n")});
    }

    // Label jobs run on threads of their own, without an event loop.
    void network_printer_from_a_job_thread() {
        JobListener printer;
        const QString port = printer.portName();
        // The starting value differs from the empty text that means success, so the check below
        // also fails if the job did not run.
        QString error = QStringLiteral("<not run>");
        std::thread job([&] { error = errorOf(QStringLiteral("^XA^FDfio^FS^XZ"), port); });
        job.join();                 // the system takes the connection and its bytes meanwhile
        QCOMPARE(error, QString()); // sent
        QVERIFY(printer.waitForJobs(1));
        QCOMPARE(printer.jobs(), QList<QByteArray>{"^XA^FDfio^FS^XZ\r\n"});
    }

    void network_printer_refusing() {
        quint16 closed = 0;
        {
            JobListener gone;
            // The listener supplies a port number that was free a moment ago. Once the block ends
            // nothing listens on it, so the connection is refused.
            closed = gone.port();
        }
        const QString port = QStringLiteral("127.0.0.1:%1").arg(closed);
        QCOMPARE(errorOf(QStringLiteral("^XA^XZ"), port), portMessage(port));
    }

private:
    // Lives as long as the test object, so the socket path in CUPS_SERVER stays inside a folder
    // that exists while the tests run.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(PrinterPortTest)
#include "printer_port_test.moc"
