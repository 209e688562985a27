// The Asuan link end to end on the station's side: the station's source and the OPC client
// library (libWTClient.so) against a node-opcua tag server playing the demo's line 3 PLC, whose
// tags the test sets through a connection of its own, as the PLC would.
#include "asuan_source.h"
#include "opc_client.h"
#include "tag_server.h"
#include "test_database.h"

#include <QtTest>
#include <future>

namespace {

const QString kStation = QStringLiteral("ESTACAO01");
const QString kIdentifier = QStringLiteral("ns=1;s=Linha3.LeituraPronta");
const QString kWrite = QStringLiteral("ns=1;s=Linha3.ErpDisponivel");

// The PLC's side: a connection of its own to the tag server.
class Plc {
public:
    bool connect(const QString& url) {
        QString error;
        if (!m_client.load(QStringLiteral(WT_CLIENT_FOLDER), &error))
            return false;
        m_connection = m_client.connect(url);
        m_group = m_client.addGroup(m_connection);
        return m_connection != -1 && m_group != -1;
    }
    bool set(const QString& tag, const QString& value) {
        return m_client.write(m_connection, m_group, item(tag), value);
    }
    QString get(const QString& tag) {
        return m_client.read(m_connection, m_group, item(tag)).value_or(QString());
    }
    // The 32 read tags holding `reading`, one character code each.
    bool present(const QString& reading) {
        for (int i = 0; i <= AsuanSource::kLastReadSlot; ++i)
            if (!set(QStringLiteral("ns=1;s=Linha3.Leitura[%1]").arg(i),
                     i < reading.size() ? QString::number(reading[i].unicode()) : QStringLiteral("0")))
                return false;
        return true;
    }

private:
    int item(const QString& tag) {
        if (!m_items.contains(tag))
            m_items.insert(tag, m_client.addItem(m_connection, m_group, tag));
        return m_items.value(tag);
    }

    OpcClient m_client;
    int m_connection = -1;
    int m_group = -1;
    QHash<QString, int> m_items;
};

} // namespace

class AsuanPlcTest : public QObject {
    Q_OBJECT

private slots:
    // A box presented in the tags is read once the identifier rises; the station's handshake
    // reaches the PLC as "1" when it is free, "0" while it handles the box, "0" at the stop.
    void aBoxThroughTheTagServer() {
        TagServer server;
        QVERIFY2(server.start({"--port", "0", "--asuan-line"}), server.failure().constData());
        TestDatabase db(true, QStringLiteral("OPERADOR"), kStation);
        db.run(QStringLiteral("update velda_pcp.parametro_balanca set plc_tag_server = :url"),
               {{QStringLiteral("url"), QString::fromLatin1(server.url())}});

        OpcClient client;
        AsuanSource source(client, QStringLiteral(WT_CLIENT_FOLDER));
        QList<ReadingSource::StartUpFailure> failures;
        source.startUpFailed = [&](ReadingSource::StartUpFailure f, const QString& why) {
            failures << f;
            qWarning("set-up: %s", qPrintable(why));
        };
        ReadingSource::LineSettings line;
        line.company = 1;
        line.stationName = kStation;
        QString error;
        QVERIFY(source.open(line, &error));
        QVERIFY(failures.isEmpty());

        Plc plc;
        QVERIFY(plc.connect(QString::fromLatin1(server.url())));
        source.handshake(true);
        QCOMPARE(plc.get(kWrite), QStringLiteral("1"));

        const QString reading = QStringLiteral("0000030011300000002R1 04%15800g");
        auto next = std::async(std::launch::async, [&] { return source.next(); });
        QVERIFY(plc.present(reading));
        QVERIFY(plc.set(kIdentifier, QStringLiteral("1")));
        QCOMPARE(next.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const auto taken = next.get();
        QVERIFY(taken);
        QCOMPARE(taken->text, reading);

        source.handshake(false);
        QCOMPARE(plc.get(kWrite), QStringLiteral("0"));
        source.handshake(true);
        QCOMPARE(plc.get(kWrite), QStringLiteral("1"));
        source.close();
        QCOMPARE(plc.get(kWrite), QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(AsuanPlcTest)
#include "asuan_plc_test.moc"
