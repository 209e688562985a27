// The print file of a field-built label: its folder and name, the renamings while a name is taken,
// its bytes, and its deletion.
#include "print_file.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that cannot be opened reads as "<missing>", so a comparison tells it apart from an empty
// file, which reads as no bytes.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed QVERIFY in here leaves only this helper, not the test that called it; the test is still
// marked as failed. The content "taken" is what names() later looks for to see that the file was
// left alone.
void touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("taken");
}

// A clock that gives one second more at each reading, starting at 15/03/2024 08:05:09.
PrintFile::Clock steppingClock(int* readings) {
    // The counter goes up after its value is used: the first reading gives 08:05:09, the second
    // 08:05:10. The clock keeps only the pointer, so the caller's counter must outlive it; the
    // same counter tells the test how often the clock was read.
    return [readings] { return QDateTime(QDate(2024, 3, 15), QTime(8, 5, 9)).addSecs((*readings)++); };
}

} // namespace

class PrintFileTest : public QObject {
    Q_OBJECT

private slots:
    void default_folder() {
        QTemporaryDir tmp;
        const QByteArray before = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        const QString folder = PrintFile::defaultFolder();
        QString path;
        bool existed = false;
        {
            // The inner block ends the object's life, so its destructor has run by the time the
            // path is checked again. Whether the file existed has to be noted inside.
            PrintFile file(QStringLiteral("00012345"));
            path = file.path();
            existed = QFileInfo(path).isFile();
        }
        // TMPDIR belongs to the whole process and a failed QCOMPARE returns at once, so the
        // variable is put back before the first comparison.
        qputenv("TMPDIR", before);
        QCOMPARE(folder, tmp.filePath(QStringLiteral("VELDA/")));
        QCOMPARE(path, tmp.filePath(QStringLiteral("VELDA/etiqueta_00012345")));
        QVERIFY(existed);
        QVERIFY(!QFile::exists(path)); // deleted with the object
    }

    void folder_made_with_its_parents() {
        QTemporaryDir tmp;
        // Neither a nor b exists yet. The slash at the end belongs to the folder, as the file name
        // is appended to it directly.
        const QString folder = tmp.filePath(QStringLiteral("a/b/VELDA/"));
        // An empty clock is enough here: the name is free, so no time suffix is needed.
        PrintFile file(QStringLiteral("1"), {}, folder);
        QCOMPARE(file.path(), folder + QStringLiteral("etiqueta_1"));
        QVERIFY(QFileInfo(file.path()).isFile());
    }

    void names_data() {
        QTest::addColumn<int>("taken");       // how many of the names, in the order tried, exist already
        QTest::addColumn<bool>("sameSecond"); // the clock stands still
        QTest::addColumn<QString>("name");    // empty: the label fails
        QTest::addColumn<int>("readings");    // of the clock
        QTest::newRow("free name") << 0 << false << "etiqueta_77" << 0;
        // The suffix ddMMyy_HH_mm_ss follows the box number with nothing between them: 77 and
        // 15/03/2024 08:05:09 give 77150324_08_05_09.
        QTest::newRow("taken: time suffix") << 1 << false << "etiqueta_77150324_08_05_09" << 1;
        QTest::newRow("suffix taken too: next second") << 2 << false << "etiqueta_77150324_08_05_10" << 2;
        // Eleven files are the plain name and the suffixes from second 09 to second 18. The
        // eleventh reading gives second 19, which is free, and that is the last renaming tried.
        QTest::newRow("ten renamings taken") << 11 << false << "etiqueta_77150324_08_05_19" << 11;
        // With second 19 taken as well, the eleven readings are used up and the constructor throws
        // instead of trying second 20.
        QTest::newRow("eleven renamings taken") << 12 << false << "" << 11;
        // The plain name and second 09 are taken. Each reading gives second 09 again, so all
        // eleven renamings meet the same file.
        QTest::newRow("same second throughout") << 2 << true << "" << 11;
    }

    void names() {
        QFETCH(int, taken);
        QFETCH(bool, sameSecond);
        QFETCH(QString, name);
        QFETCH(int, readings);
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        // The names to be taken come from a clock with a counter of its own, so that read counts
        // just the readings made by PrintFile.
        int takenReadings = 0;
        const PrintFile::Clock takenClock = steppingClock(&takenReadings);
        for (int i = 0; i < taken; ++i) {
            const QString suffix =
                i == 0 ? QString() : takenClock().toString(QStringLiteral("ddMMyy_HH_mm_ss"));
            touch(folder + QStringLiteral("etiqueta_77") + suffix);
        }
        int read = 0;
        const PrintFile::Clock stepping = steppingClock(&read);
        const PrintFile::Clock clock = sameSecond ? PrintFile::Clock([&read] {
            ++read;
            return QDateTime(QDate(2024, 3, 15), QTime(8, 5, 9));
        })
                                                  : stepping;
        QString made;
        QString error;
        try {
            PrintFile file(QStringLiteral("77"), clock, folder);
            made = file.path();
            // The constructor already makes the file, empty; this is what keeps its name from a
            // second job.
            QCOMPARE(readAll(made), QByteArray());
        } catch (const PrinterError& e) {
            error = e.message();
        }
        // On failure made is still empty, as the constructor threw before the path could be asked
        // for.
        QCOMPARE(made, name.isEmpty() ? QString() : folder + name);
        QCOMPARE(error.isEmpty(), !name.isEmpty());
        QCOMPARE(read, readings);
        // The object's own file was deleted at the end of the try block, so the count is that of
        // the files made beforehand.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), taken); // the taken ones stay, untouched
        for (const QString& f : QDir(folder).entryList(QDir::Files))
            QCOMPARE(readAll(folder + f), QByteArray("taken"));
    }

    void two_jobs_of_one_box() {
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        int read = 0;
        // Both objects stay alive, so the first file still holds its name when the second is made.
        // The first takes the free name without reading the clock, which leaves 08:05:09 for the
        // second although they share the counter.
        PrintFile first(QStringLiteral("5"), steppingClock(&read), folder);
        PrintFile second(QStringLiteral("5"), steppingClock(&read), folder);
        QCOMPARE(first.path(), folder + QStringLiteral("etiqueta_5"));
        QCOMPARE(second.path(), folder + QStringLiteral("etiqueta_5150324_08_05_09"));
    }

    void lines_in_windows1252_with_crlf() {
        QTemporaryDir dir;
        PrintFile file(QStringLiteral("9"), {}, dir.path() + u'/');
        file.writeLine(QStringLiteral("^XA"));
        // Characters with one byte each in Windows-1252: ç is E7, ã is E3, € is 80 and ½ is BD. In
        // UTF-8 each of them would take two or three bytes.
        file.writeLine(QString::fromUtf8("^FDAção € ½^FS"));
        file.writeLine(QString());
        file.writeLine(QStringLiteral("^XZ"));
        // Closed before it is read through another handle, so that the comparison does not depend
        // on what is still buffered.
        file.close();
        QCOMPARE(readAll(file.path()), QByteArray("^XA\r\n^FDA\xE7\xE3o \x80 \xBD^FS\r\n\r\n^XZ\r\n"));
        QCOMPARE(readPrintFile(file.path()),
                 std::optional<QByteArray>("^XA\r\n^FDA\xE7\xE3o \x80 \xBD^FS\r\n\r\n^XZ\r\n"));
        file.remove();
        // The path can still be asked for after remove(); only the file is gone.
        QVERIFY(!QFile::exists(file.path()));
        // A missing file gives no value at all, which differs from an empty file's empty bytes.
        QCOMPARE(readPrintFile(file.path()), std::nullopt);
    }

    void folder_that_cannot_be_made() {
        QTemporaryDir dir;
        // A plain file stands where a parent folder is needed. That stops the folder from being
        // made whatever rights the user has, even for root.
        touch(dir.filePath(QStringLiteral("file")));
        const QString folder = dir.filePath(QStringLiteral("file/VELDA/"));
        try {
            PrintFile file(QStringLiteral("1"), {}, folder);
            QFAIL("made");
        } catch (const PrinterError& e) {
            QCOMPARE(e.message(),
                     QString::fromUtf8("Problemas ao criar a pasta dos arquivos de impressão \"") + folder +
                         QStringLiteral("\"!"));
        }
    }
};

// The guiless main runs on a QCoreApplication, so no display is needed. The moc include after it
// is required because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(PrintFileTest)
#include "print_file_test.moc"
