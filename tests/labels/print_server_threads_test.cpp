// Label jobs on several threads at once printing through one print server: each label reaches the
// printer its job chose although the jobs change the module's current printer meanwhile.
#include "current_printer.h"
#include "job_listener.h"
#include "local_cups.h"
#include "print_file_spooler.h"
#include "spooler.h"

#include <QtTest>
#include <atomic>
#include <mutex>
#include <thread>

class PrintServerThreadsTest : public QObject {
    Q_OBJECT

    LocalCups m_cups;
    // These listeners stand behind the two queues, and both must be listening before initTestCase
    // hands their port numbers to the server.
    JobListener m_zebra;
    JobListener m_generic;

private slots:
    void initTestCase() {
        if (!LocalCups::installed())
            QSKIP("cupsd is not installed (Debian package cups): no print server for these tests");
        QString why;
        QVERIFY2(m_cups.startWithLineQueues(m_zebra.port(), m_generic.port(), &why), qPrintable(why));
    }

    void cleanupTestCase() { m_cups.stop(); }

    void jobs_alongside() {
        constexpr int kThreads = 4;
        constexpr int kLabels = 3;
        QTemporaryDir dir;
        // Written once before the threads start and only read by them. Its content begins with
        // ^XA, which the label texts do not, so the two kinds of job can be told apart on arrival.
        const QString printFile = dir.filePath(QStringLiteral("etiqueta_1"));
        {
            QFile f(printFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("^XA^FDarquivo^FS^XZ\r\n");
        }
        const std::string file = printFile.toStdString();

        std::mutex failuresMutex;
        QStringList failures; // guarded by failuresMutex
        std::atomic<int> spooled{0};
        std::vector<std::thread> jobs;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop goes on changing it. All
            // else is captured by reference, so the threads must be joined before this function
            // returns.
            jobs.emplace_back([&, t] {
                // Half the jobs choose the generic printer, half the Zebra; every one changes the selection.
                const QString word = t % 2 == 0 ? QStringLiteral("generic") : QStringLiteral("zebra");
                for (int i = 0; i < kLabels; ++i) {
                    QString failure;
                    if (!EnviaSpoolerRaw(word, QStringLiteral("%1-%2-%3").arg(word).arg(t).arg(i),
                                         &failure)) {
                        // QCOMPARE is left to the main thread; the jobs only note what went wrong,
                        // under the lock because QStringList is not safe for several writers.
                        const std::lock_guard lock(failuresMutex);
                        failures.append(failure);
                    }
                }
                // A print file goes to whichever printer is current now.
                const int code =
                    ImprimeArquivoSpooler(QString::fromStdString(file), [&](const QString& text, int) {
                        const std::lock_guard lock(failuresMutex);
                        failures.append(text);
                    });
                if (code == 0)
                    ++spooled;
            });
        }
        // Four threads with three labels each, and one print file per thread: 4 × 3 + 4 = 16 jobs.
        const int expected = kThreads * kLabels + kThreads;
        // The result is kept and not checked at once: a failed check would return while threads
        // are still running.
        const bool arrived = QTest::qWaitFor(
            [&] { return m_zebra.jobs().size() + m_generic.jobs().size() >= expected; }, 60000);
        // Destroying a std::thread that has not been joined ends the program, so this comes before
        // the first check that can return.
        for (std::thread& job : jobs)
            job.join();
        QCOMPARE(failures, QStringList());
        QCOMPARE(spooled.load(), kThreads);
        QVERIFY2(arrived, qPrintable(m_cups.errorLog()));

        QStringList atZebra;
        QStringList atGeneric;
        int files = 0;
        for (const QByteArray& job : m_zebra.jobs())
            job.startsWith("^XA") ? void(++files) : atZebra.append(QString::fromUtf8(job));
        for (const QByteArray& job : m_generic.jobs())
            job.startsWith("^XA") ? void(++files) : atGeneric.append(QString::fromUtf8(job));
        // Jobs of different threads arrive in no fixed order. Sorted, they match the lists built
        // below by thread and label, which holds as long as both numbers have a single digit; "10"
        // would sort before "2".
        atZebra.sort();
        atGeneric.sort();
        QStringList zebra;
        QStringList generic;
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kLabels; ++i)
                (t % 2 == 0 ? generic : zebra)
                    .append(QStringLiteral("%1-%2-%3").arg(t % 2 == 0 ? "generic" : "zebra").arg(t).arg(i));
        }
        // Comparing the full lists catches a label at the wrong printer as well as one that is
        // lost or printed twice.
        QCOMPARE(atZebra, zebra);
        QCOMPARE(atGeneric, generic);
        // Only the sum over both printers is certain: another job may change the selection between
        // a thread's last label and its print file.
        QCOMPARE(files, kThreads);
        const QString selected = selectedPrinter();
        // The last job to choose a printer decides, and which one that is varies from run to run.
        QVERIFY(selected == u"Zebra_Linha" || selected == u"GENERIC_TEXT");
    }
};

QTEST_GUILESS_MAIN(PrintServerThreadsTest)
#include "print_server_threads_test.moc"
