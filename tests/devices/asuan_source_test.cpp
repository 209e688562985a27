// The Asuan link on the station's side, against a PLC whose tags live in a stand-in client library
// (libWTClient.so built from fake_tag_library.cpp in a folder of its own): the set-up, the box
// taken on the identifier's rise, the handshake on the ERP-available tag, and what fails.
#include "asuan_source.h"
#include "opc_client.h"
#include "test_database.h"

#include <QtTest>
#include <dlfcn.h>
#include <future>

namespace {

const QString kStation = QStringLiteral("ESTACAO01");
const char* const kIdentifier = "ns=1;s=Linha3.LeituraPronta";
const char* const kWrite = "ns=1;s=Linha3.ErpDisponivel";

// The test's hold on the stand-in PLC (the library the client loaded, found again by name).
struct FakePlc {
    void (*reset)() = nullptr;
    void (*set)(const char*, const char*) = nullptr;
    void (*unreadable)(const char*, int) = nullptr;
    void (*written)(const char*, char*, int32_t) = nullptr;
    int32_t (*reads)(const char*) = nullptr;

    bool find() {
        void* handle =
            ::dlopen((QStringLiteral(FAKE_TAG_LIBRARY_DIR) + QStringLiteral("/libWTClient.so")).toLocal8Bit(),
                     RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return false;
        reset = reinterpret_cast<void (*)()>(::dlsym(handle, "FakeReset"));
        set = reinterpret_cast<void (*)(const char*, const char*)>(::dlsym(handle, "FakeSet"));
        unreadable = reinterpret_cast<void (*)(const char*, int)>(::dlsym(handle, "FakeUnreadable"));
        written = reinterpret_cast<void (*)(const char*, char*, int32_t)>(::dlsym(handle, "FakeWritten"));
        reads = reinterpret_cast<int32_t (*)(const char*)>(::dlsym(handle, "FakeReads"));
        ::dlclose(handle); // the client keeps it loaded
        return reset && set && unreadable && written && reads;
    }
    // The 32 read tags holding `reading`, one character code each (blank past its end).
    void present(const QString& reading) {
        for (int i = 0; i <= AsuanSource::kLastReadSlot; ++i)
            set(QStringLiteral("ns=1;s=Linha3.Leitura[%1]").arg(i).toLatin1(),
                i < reading.size() ? QByteArray::number(reading[i].unicode()).constData() : "");
    }
    // Until the station has polled the identifier `polls` more times (bounded).
    bool polled(int polls) {
        const int from = reads(kIdentifier);
        return QTest::qWaitFor([&] { return reads(kIdentifier) >= from + polls; }, 5000);
    }
    QString writtenTo(const char* node) {
        char out[1024];
        written(node, out, sizeof out);
        return QString::fromLatin1(out);
    }
};

} // namespace

class AsuanSourceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    OpcClient client; // loads the stand-in once, as the station loads the real one
    FakePlc plc;
    std::mutex linesMutex; // the source logs on the reading thread
    QStringList lines;
    QList<ReadingSource::StartUpFailure> failures;

    std::unique_ptr<AsuanSource> openSource(const QString& folder = QStringLiteral(FAKE_TAG_LIBRARY_DIR),
                                            const QString& station = kStation) {
        auto source = std::make_unique<AsuanSource>(client, folder);
        source->log = [this](QString line) {
            std::lock_guard lock(linesMutex);
            lines << line;
        };
        source->startUpFailed = [this](ReadingSource::StartUpFailure f, const QString&) { failures << f; };
        ReadingSource::LineSettings line;
        line.company = 1;
        line.stationName = station;
        QString error;
        if (!source->open(line, &error))
            qWarning("open failed: %s", qPrintable(error));
        return source;
    }
    // The tags of the demo's Asuan line but `missing`, the identifier down.
    void plcWithAllTags(const QStringList& missing = {}) {
        plc.reset();
        const auto add = [&](const QString& tag, const char* value) {
            if (!missing.contains(tag))
                plc.set(tag.toLatin1(), value);
        };
        add(QString::fromLatin1(kIdentifier), "0");
        add(QString::fromLatin1(kWrite), "0");
        for (int i = 0; i <= AsuanSource::kLastReadSlot; ++i)
            add(QStringLiteral("ns=1;s=Linha3.Leitura[%1]").arg(i), "");
    }

private slots:
    void initTestCase() {
        db = std::make_unique<TestDatabase>(true, QStringLiteral("OPERADOR"), kStation);
        QString error;
        QVERIFY2(client.load(QStringLiteral(FAKE_TAG_LIBRARY_DIR), &error), qPrintable(error));
        QVERIFY(plc.find());
    }
    // Until the source has logged `text` (bounded).
    bool logged(const QString& text) {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(linesMutex);
                return lines.join('\n').contains(text);
            },
            5000);
    }

    void init() {
        std::lock_guard lock(linesMutex);
        lines.clear();
        failures.clear();
    }
    void cleanupTestCase() { db.reset(); }

    // A box is taken on the identifier's change from 0 to 1 between two polls, once; its 32 tags
    // give the reading, a code of 48 giving "0".
    void aBoxOnTheIdentifiersRise() {
        plcWithAllTags();
        auto source = openSource();
        QVERIFY(failures.isEmpty());
        const QString reading = QStringLiteral("0000030011300000002R1 04%15800g");
        plc.present(reading);
        auto next = std::async(std::launch::async, [&] { return source->next(); });
        QVERIFY(logged(QStringLiteral("vDTRAnterior = 0")));
        plc.set(kIdentifier, "1");
        QCOMPARE(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const auto taken = next.get();
        QVERIFY(taken);
        QCOMPARE(taken->text, reading);
        QCOMPARE(int(taken->error), int(ReadingSource::ReadingError::None));
        // Still 1 at the next polls: no second box until it has gone down and up again.
        auto again = std::async(std::launch::async, [&] { return source->next(); });
        QVERIFY(plc.polled(3));
        QCOMPARE(again.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        source->stop();
        QVERIFY(!again.get());
    }

    // An identifier that reads 1 at the first poll is not a rise.
    void anIdentifierAlreadyUpIsNotABox() {
        plcWithAllTags();
        plc.set(kIdentifier, "1");
        auto source = openSource();
        plc.present(QStringLiteral("0000030011300000003R1 04%15800g"));
        auto next = std::async(std::launch::async, [&] { return source->next(); });
        QVERIFY(plc.polled(3));
        QCOMPARE(next.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        plc.set(kIdentifier, "0");
        QVERIFY(logged(QStringLiteral("vDTRAnterior = 0")));
        plc.set(kIdentifier, "1");
        QCOMPARE(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QCOMPARE(next.get()->text, QStringLiteral("0000030011300000003R1 04%15800g"));
    }

    // Every tag whose text is not empty adds the character of its code, 0 included, so a 0 inside
    // the reading keeps every later character in its place; the 0s past the reading's end, as a
    // PLC with number tags holds them, are not part of it.
    void eachTagAddsItsCharacter_data() {
        QTest::addColumn<QStringList>("tags"); // the 32 read tags' texts, in order
        QTest::addColumn<QString>("reading");
        const auto codes = [](const QString& text) {
            QStringList tags;
            for (const QChar c : text)
                tags << QString::number(c.unicode());
            return tags;
        };
        const QString head = QStringLiteral("0000030011300000002R1 04%");
        QTest::newRow("0 inside the weight")
            << codes(head) + QStringList{"49", "48", "0", "53", "48", "48", "103"}
            << head + QStringLiteral("10") + QChar(u'\0') + QStringLiteral("500g");
        const QString zeroAt22 = QStringLiteral("0000030011300000002R1") + QChar(u'\0') +
                                 QStringLiteral("04%15800g");
        QTest::newRow("0 in the unread position 22") << codes(zeroAt22) << zeroAt22;
        QTest::newRow("0s past the end") << codes(head + QStringLiteral("158g")) + QStringList{"0", "0", "0"}
                                         << head + QStringLiteral("158g");
        QTest::newRow("blank past the end") << codes(head + QStringLiteral("158g")) + QStringList{"", " "}
                                            << head + QStringLiteral("158g");
    }
    void eachTagAddsItsCharacter() {
        QFETCH(QStringList, tags);
        QFETCH(QString, reading);
        plcWithAllTags();
        auto source = openSource();
        for (int i = 0; i <= AsuanSource::kLastReadSlot; ++i)
            plc.set(QStringLiteral("ns=1;s=Linha3.Leitura[%1]").arg(i).toLatin1(),
                    i < tags.size() ? tags[i].toLatin1().constData() : "0");
        auto next = std::async(std::launch::async, [&] { return source->next(); });
        QVERIFY(logged(QStringLiteral("vDTRAnterior = 0")));
        plc.set(kIdentifier, "1");
        QCOMPARE(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const auto taken = next.get();
        QVERIFY(taken);
        QCOMPARE(int(taken->error), int(ReadingSource::ReadingError::None));
        QCOMPARE(taken->text, reading);
    }

    // A read tag that cannot be read, or holds no character code, rejects the box with what was
    // read before it.
    void aBadReadTagRejectsTheBox_data() {
        QTest::addColumn<QByteArray>("holds"); // empty: the read fails
        QTest::newRow("unreadable") << QByteArray();
        QTest::newRow("not a number") << QByteArray("4a");
        QTest::newRow("negative") << QByteArray("-48");
        QTest::newRow("beyond a character") << QByteArray("65536");
    }
    void aBadReadTagRejectsTheBox() {
        QFETCH(QByteArray, holds);
        plcWithAllTags();
        auto source = openSource();
        plc.present(QStringLiteral("0000030011300000004R1 04%15800g"));
        if (holds.isEmpty())
            plc.unreadable("ns=1;s=Linha3.Leitura[5]", 1);
        else
            plc.set("ns=1;s=Linha3.Leitura[5]", holds.constData());
        auto next = std::async(std::launch::async, [&] { return source->next(); });
        QVERIFY(logged(QStringLiteral("vDTRAnterior = 0")));
        plc.set(kIdentifier, "1");
        QCOMPARE(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const auto taken = next.get();
        QCOMPARE(int(taken->error), int(ReadingSource::ReadingError::TagUnreadable));
        QCOMPARE(taken->text, QStringLiteral("00000"));
    }

    // A PLC whose identifier cannot be read is one rejection, not one per poll; once it answers
    // again its boxes come as before.
    void anUnreadableIdentifierIsOneRejection() {
        plcWithAllTags();
        auto source = openSource();
        plc.unreadable(kIdentifier, 1);
        const auto failed = source->next();
        QVERIFY(failed);
        QCOMPARE(int(failed->error), int(ReadingSource::ReadingError::IdentifierUnreadable));
        QVERIFY(failed->text.isEmpty());
        auto next = std::async(std::launch::async, [&] { return source->next(); });
        QVERIFY(plc.polled(3));
        QCOMPARE(next.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        plc.present(QStringLiteral("0000030011300000005R1 04%15800g"));
        plc.unreadable(kIdentifier, 0);
        QVERIFY(logged(QStringLiteral("vDTRAnterior = 0")));
        plc.set(kIdentifier, "1");
        QCOMPARE(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const auto taken = next.get();
        QCOMPARE(int(taken->error), int(ReadingSource::ReadingError::None));
        QCOMPARE(taken->text, QStringLiteral("0000030011300000005R1 04%15800g"));
    }

    // The station free ("1"), busy ("0"), free again; the stop leaves "0" on the tag.
    void theHandshake() {
        plcWithAllTags();
        auto source = openSource();
        source->handshake(true);
        source->handshake(false);
        source->handshake(true);
        source->close();
        QCOMPARE(plc.writtenTo(kWrite), QStringLiteral("1,0,1,0"));
    }

    // What the set-up records when it falls short: an unknown tag each, or the library missing
    // and then every call failing.
    void setUpFailures_data() {
        QTest::addColumn<bool>("libraryThere");
        QTest::addColumn<QStringList>("missingTags");
        QTest::addColumn<int>("tagFailures");
        QTest::addColumn<bool>("libraryFailure");
        QTest::addColumn<QString>("station");
        QTest::addColumn<bool>("refused");
        QTest::newRow("two unknown read tags")
            << true << QStringList{"ns=1;s=Linha3.Leitura[0]", "ns=1;s=Linha3.Leitura[31]"} << 2 << false
            << kStation << false;
        QTest::newRow("no identifier") << true << QStringList{kIdentifier} << 1 << false << kStation << false;
        QTest::newRow("no library") << false << QStringList{} << 34 << true << kStation << false;
        // No tag names for the station: no server to connect to, so no tags either.
        QTest::newRow("no tag names") << true << QStringList{} << 34 << false << "OUTRA" << true;
    }
    void setUpFailures() {
        QFETCH(bool, libraryThere);
        QFETCH(QStringList, missingTags);
        QFETCH(int, tagFailures);
        QFETCH(bool, libraryFailure);
        QFETCH(QString, station);
        QFETCH(bool, refused);
        plcWithAllTags(missingTags);
        OpcClient unloaded;
        auto source = libraryThere ? openSource(QStringLiteral(FAKE_TAG_LIBRARY_DIR), station) : [&] {
            auto s = std::make_unique<AsuanSource>(unloaded, QStringLiteral("/nenhuma/pasta"));
            s->startUpFailed = [this](ReadingSource::StartUpFailure f, const QString&) { failures << f; };
            ReadingSource::LineSettings line;
            line.company = 1;
            line.stationName = kStation;
            QString error;
            s->open(line, &error);
            return s;
        }();
        using F = ReadingSource::StartUpFailure;
        QCOMPARE(failures.count(F::Tag), tagFailures);
        QCOMPARE(failures.contains(F::TagNames), libraryFailure);
        QCOMPARE(failures.contains(F::Connection), libraryFailure);
        QCOMPARE(failures.contains(F::ConnectionRefused), refused);
    }
};

QTEST_GUILESS_MAIN(AsuanSourceTest)
#include "asuan_source_test.moc"
