// The OPC client library as the station uses it: loaded with dlopen, called through its C entry
// points, against a real tag server (node-opcua, tools/opc_server) on 127.0.0.1.

#include "tag_server.h"
#include "wt_client.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <dlfcn.h>
#include <memory>
#include <thread>

namespace {

// The library's entry points, found by name as the station finds them.
struct Api {
    // decltype takes the signature from wt_client.h without evaluating the name, so these pointers
    // follow the header while the functions themselves come from dlopen at run time.
    decltype(&ConnectOPC) connect;
    decltype(&AddOPCGroup) addGroup;
    decltype(&NumberOfOPCItems) itemCount;
    decltype(&GetOPCItemName) itemName;
    decltype(&AddOPCItem) addItem;
    decltype(&ReadOPCItem) read;
    decltype(&ConvertFileTimeToVBDate) toVbDate;
    decltype(&WriteOPCItem) write;
    decltype(&DisconnectOPC) disconnect;
    decltype(&RemoveOPCItem) removeItem;
    decltype(&RemoveOPCGroup) removeGroup;
    decltype(&LastOPCError) lastError;
};

// FILETIME of a UTC time: 100 ns steps since 1601-01-01.
int64_t fileTimeOf(const QDateTime& time) {
    // A millisecond is 10000 steps of 100 ns, and the constant is the FILETIME of 1970-01-01,
    // where Qt's count starts: time 0 gives 116444736000000000.
    return time.toMSecsSinceEpoch() * 10000 + 116444736000000000LL;
}

} // namespace

// One library, one server, one connection and one group serve the whole run; tests that end
// connections, limit sessions or kill a server open their own. Calls report failure by -1 and
// leave the reason in LastOPCError. Qt runs the slots in the order declared here, and that order
// matters: the write tests change tag values that readGivesText expects untouched.
class WtClientTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void connectsAndDisconnects();
    void refusedConnectionFails_data();
    void refusedConnectionFails();
    void badPeerFailsTheConnect_data();
    void badPeerFailsTheConnect();
    void browseListsAtMostHundredVariables();
    void itemNameIsCutToTheBuffer();
    void addItem_data();
    void addItem();
    void readGivesText_data();
    void readGivesText();
    void readOfBadValueHasBadQuality();
    void writeConvertsToTheTagType_data();
    void writeConvertsToTheTagType();
    void removedItemAndGroupCannotBeRead();
    void threadsShareConnections();
    void channelTokenIsRenewed();
    void serviceFaultBecomesTheErrorText();
    void droppedServerFailsTheCall();
    void fileTimeToVbDate_data();
    void fileTimeToVbDate();

private:
    int32_t connectToServer();
    int32_t addItemOn(int32_t connection, int32_t group, const char* tag);

    void* m_library = nullptr;
    // Starts with null pointers, so cleanupTestCase can tell whether disconnect was ever resolved.
    Api m_api{};
    TagServer m_server;
    // Valid handles are above 0; -1 stands for none, which is also what a failed call returns.
    int32_t m_connection = -1;
    int32_t m_group = -1;
};

// Order matters: the entry points first, then the server, whose port is known once start returns,
// then the connection and the group on it.
void WtClientTest::initTestCase() {
    m_library = dlopen(WT_CLIENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_library, dlerror());
    // Inside the lambda decltype(entry) is a reference to the pointer, so the reference is removed
    // to get the function pointer type for the cast.
    auto resolve = [this](auto& entry, const char* name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(m_library, name));
        QVERIFY2(entry, name);
    };
    resolve(m_api.connect, "ConnectOPC");
    resolve(m_api.addGroup, "AddOPCGroup");
    resolve(m_api.itemCount, "NumberOfOPCItems");
    resolve(m_api.itemName, "GetOPCItemName");
    resolve(m_api.addItem, "AddOPCItem");
    resolve(m_api.read, "ReadOPCItem");
    resolve(m_api.toVbDate, "ConvertFileTimeToVBDate");
    resolve(m_api.write, "WriteOPCItem");
    resolve(m_api.disconnect, "DisconnectOPC");
    resolve(m_api.removeItem, "RemoveOPCItem");
    resolve(m_api.removeGroup, "RemoveOPCGroup");
    resolve(m_api.lastError, "LastOPCError");

    // 13 tags of the line and 120 more: more than the 100 names a browse keeps.
    QVERIFY2(m_server.start({"--extra-tags", "120"}), m_server.failure().constData());
    m_connection = connectToServer();
    QVERIFY2(m_connection > 0, m_api.lastError());
    m_group = m_api.addGroup(m_connection, "Leitura", 100, 0);
    QVERIFY2(m_group > 0, m_api.lastError());
}

// Qt calls this even when initTestCase failed halfway, hence the checks. The connection is closed
// while its server still runs, and the library is unloaded last because the entry points lie in
// it.
void WtClientTest::cleanupTestCase() {
    if (m_api.disconnect && m_connection > 0)
        m_api.disconnect(m_connection);
    m_server.stop();
    if (m_library)
        dlclose(m_library);
}

// The machine is left empty because the address already names it; refusedConnectionFails covers
// the two given apart.
int32_t WtClientTest::connectToServer() {
    return m_api.connect("", m_server.url().constData(), 0);
}

int32_t WtClientTest::addItemOn(int32_t connection, int32_t group, const char* tag) {
    return m_api.addItem(connection, group, tag);
}

// A second connection to the same server gets a handle of its own, and closing it must leave the
// shared one working. Handles of the closed connection are then used on purpose: they have to be
// refused with -1, not crash.
void WtClientTest::connectsAndDisconnects() {
    const int32_t second = connectToServer();
    QVERIFY2(second > 0, m_api.lastError());
    QVERIFY(second != m_connection);
    // A call that succeeds leaves no error text behind.
    QCOMPARE(QByteArray(m_api.lastError()), QByteArray());
    const int32_t group = m_api.addGroup(second, "Escrita", 0, 0);
    QVERIFY(group > 0);
    const int32_t item = addItemOn(second, group, "ns=1;s=Linha1.Ident");
    QVERIFY2(item > 0, m_api.lastError());

    m_api.disconnect(second);
    // The handle is gone with its groups and items.
    WtValue value{};
    QCOMPARE(m_api.read(second, group, item, &value, nullptr, nullptr), -1);
    QVERIFY(QByteArray(m_api.lastError()).contains("Conexão OPC inexistente"));
    QCOMPARE(m_api.addGroup(second, "Outro", 0, 0), -1);
    // The other connection goes on.
    QVERIFY(m_api.addGroup(m_connection, "Outro", 0, 0) > 0);
}

void WtClientTest::refusedConnectionFails_data() {
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("reason");

    QTcpServer probe; // a port nobody listens on once the probe is closed
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    // The port is read before close(), since serverPort() gives 0 once the probe no longer
    // listens.
    const QByteArray closedPort = QByteArray::number(probe.serverPort());
    probe.close();
    QTest::newRow("nobody listening")
        << QByteArray() << "opc.tcp://127.0.0.1:" + closedPort << QByteArray("Não foi possível conectar");
    QTest::newRow("machine named apart")
        << QByteArray("127.0.0.1") << "opc.tcp://:" + closedPort << QByteArray("127.0.0.1:" + closedPort);
    QTest::newRow("not an opc.tcp address") << QByteArray() << QByteArray("http://127.0.0.1:4840")
                                            << QByteArray("Endereço de servidor OPC inválido");
    // Neither argument names a host here, so there is nothing to fill the gap with.
    QTest::newRow("no host at all") << QByteArray() << QByteArray("opc.tcp://:4840")
                                    << QByteArray("sem máquina");
    QTest::newRow("name too long") << QByteArray() << "opc.tcp://" + QByteArray(100, 'a')
                                   << QByteArray("mais de 100 caracteres");
}

void WtClientTest::refusedConnectionFails() {
    QFETCH(QByteArray, machine);
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, reason);
    // The connect must fail with -1; the text is then copied at once, as the pointer belongs to
    // the library and a later call can change what it shows.
    QCOMPARE(m_api.connect(machine.constData(), server.constData(), 0), -1);
    const QByteArray error = m_api.lastError();
    QVERIFY2(error.contains(reason), error.constData());
}

// Each row needs its own failure text, so a timeout, a hang-up and a malformed reply stay
// distinguishable. The last row announces 28 bytes (1c) and sends 12.
void WtClientTest::badPeerFailsTheConnect_data() {
    QTest::addColumn<QByteArray>("reply"); // what the peer answers the client's Hello with
    QTest::addColumn<bool>("hangUp");      // and whether it closes the connection then
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("silent peer") << QByteArray() << false << QByteArray("Tempo esgotado");
    QTest::newRow("peer hangs up") << QByteArray() << true << QByteArray("perdida");
    // A message starts with four bytes of type and four of size. Here "HTTP" stands in the type's
    // place and "/1.1" in the size's, which read little-endian makes 825110831 bytes, hence the
    // complaint about the size.
    QTest::newRow("not an OPC server")
        << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n") << false << QByteArray("tamanho inválido");
    // ERR, final, 16 bytes: BadCommunicationError and an empty reason.
    QTest::newRow("error message") << QByteArray::fromHex("45525246100000000000058000000000") << false
                                   << QByteArray("BadCommunicationError");
    // An ACK cut short: the peer closes before the rest arrives.
    QTest::newRow("short acknowledge")
        << QByteArray::fromHex("41434b461c00000000000000") << true << QByteArray("perdida");
}

void WtClientTest::badPeerFailsTheConnect() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, hangUp);
    QFETCH(QByteArray, reason);
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    const QByteArray url = "opc.tcp://127.0.0.1:" + QByteArray::number(peer.serverPort());
    // Both are written by the thread and read here after join(), so they need no lock. The error
    // text is fetched on the thread that made the call.
    int32_t result = 0;
    QByteArray error;
    // The call blocks its thread, as on the station's reading thread; the peer answers here.
    std::thread caller([&] {
        result = m_api.connect("", url.constData(), 0);
        error = m_api.lastError();
    });
    QVERIFY(peer.waitForNewConnection(10000));
    // The socket stays open until after join() unless the row hangs up; closing it sooner would
    // turn the silent peer's timeout into a lost connection. Declared after the server, its
    // parent, it is also destroyed before it, so it is not deleted twice.
    std::unique_ptr<QTcpSocket> socket(peer.nextPendingConnection());
    // The reply has to come after the client's first message, as it would from a server.
    QVERIFY(socket->waitForReadyRead(10000)); // the Hello
    // Writes nothing for the rows with an empty reply. The wait below gets the bytes out before a
    // possible close().
    socket->write(reply);
    socket->waitForBytesWritten(10000);
    if (hangUp)
        socket->close();
    caller.join();
    QCOMPARE(result, -1);
    QVERIFY2(error.contains(reason), error.constData());
}

void WtClientTest::browseListsAtMostHundredVariables() {
    // The server has 133 tags of its own, so 100 shows that the list is cut and not that it ran
    // out.
    QCOMPARE(m_api.itemCount(m_connection), 100);
    QSet<QByteArray> names;
    char name[128];
    for (int i = 0; i < 100; ++i) {
        QCOMPARE(m_api.itemName(m_connection, i, name, sizeof name), 0);
        // The set keeps a copy of the name, since the buffer is reused; 100 distinct entries at
        // the end mean that no tag is listed twice.
        names.insert(name);
    }
    QCOMPARE(names.size(), 100);
    // The line's tags come first (its folder is browsed before the extras are complete) and
    // nothing of the server's own namespace shows.
    QVERIFY(names.contains("ns=1;s=Linha1.CB1_Balanza[0]"));
    QVERIFY(names.contains("ns=1;i=1001"));
    QVERIFY(names.contains("ns=1;s=Linha1.Balan\xE7"
                           "a")); // in Latin-1, as the station names it
    for (const QByteArray& listed : names)
        QVERIFY2(listed.startsWith("ns=1;"), listed.constData());
    // Valid positions run from 0 to 99, so 100 is the first one past the end.
    QCOMPARE(m_api.itemName(m_connection, 100, name, sizeof name), -1);
    QCOMPARE(m_api.itemName(m_connection, -1, name, sizeof name), -1);
}

void WtClientTest::itemNameIsCutToTheBuffer() {
    QVERIFY(m_api.itemCount(m_connection) > 0);
    char full[128];
    QCOMPARE(m_api.itemName(m_connection, 0, full, sizeof full), 0);
    // Room for five characters and the terminator: a name that starts with "ns=1;" is cut to just
    // that. A cut is not an error, so the call still gives 0.
    char cut[6];
    // Filled with 'x' so that a missing terminator is not hidden by zeros already in the buffer.
    std::memset(cut, 'x', sizeof cut);
    QCOMPARE(m_api.itemName(m_connection, 0, cut, sizeof cut), 0);
    QCOMPARE(QByteArray(cut), QByteArray(full).left(5));
}

void WtClientTest::addItem_data() {
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("reason"); // empty: the item is added

    QTest::newRow("string id with brackets") << QByteArray("ns=1;s=Linha1.CB1_Balanza[0]") << QByteArray();
    QTest::newRow("numeric id") << QByteArray("ns=1;i=1001") << QByteArray();
    QTest::newRow("server's own variable") << QByteArray("i=2258") << QByteArray(); // its current time
    // Well formed, but the server has no such tag, so the reason is the server's status name; the
    // last row has no valid form at all and gets the library's own text.
    QTest::newRow("unknown string id")
        << QByteArray("ns=1;s=Linha1.CB1_Balanza[9]") << QByteArray("BadNodeIdUnknown");
    QTest::newRow("unknown numeric id") << QByteArray("ns=1;i=999999") << QByteArray("BadNodeIdUnknown");
    // The node exists, yet it has no value to read, so it is refused when the item is added and
    // not at the first read.
    QTest::newRow("a folder, not a variable") << QByteArray("i=85") << QByteArray("Item OPC inexistente");
    QTest::newRow("not a node id") << QByteArray("Linha1.Ident") << QByteArray("Nome de item OPC inválido");
}

void WtClientTest::addItem() {
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, reason);
    const int32_t item = addItemOn(m_connection, m_group, tag.constData());
    if (reason.isEmpty()) {
        QVERIFY2(item > 0, m_api.lastError());
        // Removed again so that the shared group is left as it was found.
        m_api.removeItem(m_connection, m_group, item);
    } else {
        QCOMPARE(item, -1);
        const QByteArray error = m_api.lastError();
        QVERIFY2(error.contains(reason), error.constData());
    }
}

void WtClientTest::readGivesText_data() {
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("Int32") << QByteArray("ns=1;s=Linha1.CB1_Balanza[0]") << QByteArray("1234");
    QTest::newRow("negative Int32") << QByteArray("ns=1;s=Linha1.CB1_Balanza[1]") << QByteArray("-5");
    QTest::newRow("Boolean") << QByteArray("ns=1;s=Linha1.Ident") << QByteArray("1");
    QTest::newRow("Int16") << QByteArray("ns=1;s=Linha1.Pecas") << QByteArray("-12");
    // 4000000000 is above 2147483647, so a conversion through a signed 32-bit number would show a
    // negative value.
    QTest::newRow("UInt32 above Int32") << QByteArray("ns=1;s=Linha1.Contador") << QByteArray("4000000000");
    // The text is the shortest that gives the same number back: 20.8, not a longer expansion of
    // its binary value.
    QTest::newRow("Double, shortest") << QByteArray("ns=1;s=Linha1.Peso") << QByteArray("20.8");
    QTest::newRow("Float, shortest") << QByteArray("ns=1;s=Linha1.Temperatura") << QByteArray("1.5");
    QTest::newRow("String to Latin-1")
        << QByteArray("ns=1;s=Linha1.Produto") << QByteArray("Pernil su\xEDno");
    // A character that Latin-1 lacks becomes "?", and the read still succeeds.
    QTest::newRow("beyond Latin-1") << QByteArray("ns=1;s=Linha1.Etiqueta") << QByteArray("Lote ?");
    QTest::newRow("numeric id") << QByteArray("ns=1;i=1001") << QByteArray("77");
    QTest::newRow("accented string id") << QByteArray("ns=1;s=Linha1.Balan\xE7"
                                                      "a")
                                        << QByteArray("3.25");
}

void WtClientTest::readGivesText() {
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, text);
    const int32_t item = addItemOn(m_connection, m_group, tag.constData());
    QVERIFY2(item > 0, m_api.lastError());
    WtValue value;
    // The text starts full of 'x', and quality at -1, so that anything the call leaves unwritten
    // fails the comparisons.
    std::memset(value.text, 'x', sizeof value.text);
    int64_t fileTime = 0;
    int16_t quality = -1;
    QCOMPARE(m_api.read(m_connection, m_group, item, &value, &fileTime, &quality), 0);
    QCOMPARE(QByteArray(value.text), text);
    // 192 is the classic OPC code for good quality; readOfBadValueHasBadQuality expects 0.
    QCOMPARE(quality, int16_t(192));
    // The server stamps every tag at 2026-01-02 03:04:05 UTC.
    QCOMPARE(fileTime, fileTimeOf(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC)));
    m_api.removeItem(m_connection, m_group, item);
}

void WtClientTest::readOfBadValueHasBadQuality() {
    const int32_t item = addItemOn(m_connection, m_group, "ns=1;s=Linha1.Sensor");
    QVERIFY2(item > 0, m_api.lastError());
    WtValue value{};
    int16_t quality = -1;
    // The read itself succeeds although the value is bad, so a caller has to look at the quality
    // as well as the result. The time may be left out with a null pointer.
    QCOMPARE(m_api.read(m_connection, m_group, item, &value, nullptr, &quality), 0);
    QCOMPARE(quality, int16_t(0));
}

// These rows leave their values in the server, so they must run after readGivesText, which expects
// for example -5 in CB1_Balanza[1] and 20.8 in Peso. CB1_Balanza[0] and i=1001 are left alone
// because later tests still read them.
void WtClientTest::writeConvertsToTheTagType_data() {
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("readBack"); // empty: the write fails
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("0 to Boolean") << QByteArray("ns=1;s=Linha1.Ident") << QByteArray("0") << QByteArray("0")
                                  << QByteArray();
    QTest::newRow("1 to Boolean") << QByteArray("ns=1;s=Linha1.Ident") << QByteArray("1") << QByteArray("1")
                                  << QByteArray();
    QTest::newRow("1 to Int32") << QByteArray("ns=1;s=Linha1.CB1_Balanza[1]") << QByteArray("1")
                                << QByteArray("1") << QByteArray();
    QTest::newRow("Int16") << QByteArray("ns=1;s=Linha1.Pecas") << QByteArray("-300") << QByteArray("-300")
                           << QByteArray();
    // The comma is accepted as the decimal sign when writing, but reading gives a point.
    QTest::newRow("decimal comma to Double")
        << QByteArray("ns=1;s=Linha1.Peso") << QByteArray("2,5") << QByteArray("2.5") << QByteArray();
    QTest::newRow("1 to Float") << QByteArray("ns=1;s=Linha1.Temperatura") << QByteArray("1")
                                << QByteArray("1") << QByteArray();
    QTest::newRow("Latin-1 to String") << QByteArray("ns=1;s=Linha1.Produto") << QByteArray("A\xE7\xE3o")
                                       << QByteArray("A\xE7\xE3o") << QByteArray();
    QTest::newRow("abc to Int32") << QByteArray("ns=1;s=Linha1.CB1_Balanza[1]") << QByteArray("abc")
                                  << QByteArray() << QByteArray("não serve");
    // Int16 ends at 32767, so 70000 is refused instead of being cut to its low 16 bits, 4464.
    QTest::newRow("out of Int16") << QByteArray("ns=1;s=Linha1.Pecas") << QByteArray("70000") << QByteArray()
                                  << QByteArray("não serve");
    QTest::newRow("negative to UInt32") << QByteArray("ns=1;s=Linha1.Contador") << QByteArray("-1")
                                        << QByteArray() << QByteArray("não serve");
    QTest::newRow("2 to Boolean") << QByteArray("ns=1;s=Linha1.Ident") << QByteArray("2") << QByteArray()
                                  << QByteArray("não serve");
    // The text fits the type here; it is the server that refuses, so its status name is the
    // reason.
    QTest::newRow("read-only tag") << QByteArray("ns=1;s=Linha1.SomenteLeitura") << QByteArray("7")
                                   << QByteArray() << QByteArray("BadNotWritable");
}

void WtClientTest::writeConvertsToTheTagType() {
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, readBack);
    QFETCH(QByteArray, reason);
    const int32_t item = addItemOn(m_connection, m_group, tag.constData());
    QVERIFY2(item > 0, m_api.lastError());
    // The value before the write is kept because a refused write must leave the tag exactly as it
    // was.
    WtValue before{};
    QCOMPARE(m_api.read(m_connection, m_group, item, &before, nullptr, nullptr), 0);

    WtValue value{};
    // qstrncpy cuts to the buffer's size and still ends the text with a terminator.
    qstrncpy(value.text, written.constData(), sizeof value.text);
    const int32_t result = m_api.write(m_connection, m_group, item, &value, 0);
    // Copied before the read below, which is another call and may replace the text.
    const QByteArray error = m_api.lastError();
    WtValue after{};
    QCOMPARE(m_api.read(m_connection, m_group, item, &after, nullptr, nullptr), 0);
    if (readBack.isEmpty()) {
        QCOMPARE(result, -1);
        QVERIFY2(error.contains(reason), error.constData());
        QCOMPARE(QByteArray(after.text), QByteArray(before.text));
    } else {
        QVERIFY2(result == 0, error.constData());
        QCOMPARE(QByteArray(after.text), readBack);
    }
    m_api.removeItem(m_connection, m_group, item);
}

// Removal works on two levels: taking one item out leaves its neighbour readable, while removing
// the group takes the remaining item with it and the old group handle accepts no new ones.
void WtClientTest::removedItemAndGroupCannotBeRead() {
    const int32_t group = m_api.addGroup(m_connection, "Temporario", 0, 0);
    const int32_t first = addItemOn(m_connection, group, "ns=1;s=Linha1.Pecas");
    const int32_t second = addItemOn(m_connection, group, "ns=1;s=Linha1.Peso");
    QVERIFY(group > 0 && first > 0 && second > 0);
    WtValue value{};
    // An item belongs to its group only.
    QCOMPARE(m_api.read(m_connection, m_group, first, &value, nullptr, nullptr), -1);

    m_api.removeItem(m_connection, group, first);
    QCOMPARE(m_api.read(m_connection, group, first, &value, nullptr, nullptr), -1);
    QCOMPARE(m_api.read(m_connection, group, second, &value, nullptr, nullptr), 0);
    m_api.removeGroup(m_connection, group);
    QCOMPARE(m_api.read(m_connection, group, second, &value, nullptr, nullptr), -1);
    QCOMPARE(addItemOn(m_connection, group, "ns=1;s=Linha1.Peso"), -1);
}

// Two of the three readers share one connection and group but expect different values, 77 and
// 1234, so an answer handed to the wrong caller is noticed. The third runs on a second connection
// to the same server.
void WtClientTest::threadsShareConnections() {
    // The station's reading thread and main thread call on one connection at once.
    const int32_t other = connectToServer();
    QVERIFY2(other > 0, m_api.lastError());
    const int32_t otherGroup = m_api.addGroup(other, "Outra", 0, 0);
    struct Reader {
        int32_t connection, group, item;
        QByteArray expected;
    };
    const Reader readers[] = {
        {m_connection, m_group, addItemOn(m_connection, m_group, "ns=1;i=1001"), "77"},
        {m_connection, m_group, addItemOn(m_connection, m_group, "ns=1;s=Linha1.CB1_Balanza[0]"), "1234"},
        {other, otherGroup, addItemOn(other, otherGroup, "ns=1;i=1001"), "77"},
    };
    // The threads count failures and leave the checking to the main thread: a QCOMPARE inside a
    // lambda would return from the lambda alone.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (const Reader& reader : readers) {
        QVERIFY(reader.item > 0);
        // The reader is captured by copy, the rest by reference; the main thread joins all three
        // before those locals go away.
        threads.emplace_back([&, reader] {
            for (int i = 0; i < 50; ++i) {
                WtValue value{};
                if (m_api.read(reader.connection, reader.group, reader.item, &value, nullptr, nullptr) != 0 ||
                    reader.expected != value.text)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
    m_api.disconnect(other);
}

void WtClientTest::channelTokenIsRenewed() {
    // A short token (the server may lengthen it a little), renewed at three quarters of its
    // lifetime: reads for a few seconds go through a renewal and then on the new token.
    qputenv("WT_OPC_TOKEN_LIFETIME_MS", "1000");
    const int32_t connection = connectToServer();
    qunsetenv("WT_OPC_TOKEN_LIFETIME_MS");
    QVERIFY2(connection > 0, m_api.lastError());
    const int32_t group = m_api.addGroup(connection, "Leitura", 0, 0);
    const int32_t item = addItemOn(connection, group, "ns=1;i=1001");
    QVERIFY2(item > 0, m_api.lastError());
    // With a 1000 ms token, renewal falls due after about 750 ms, so 4000 ms leaves room for
    // several renewals even if the server grants a little more.
    QDeadlineTimer lifetimes(4000);
    int reads = 0;
    while (!lifetimes.hasExpired()) {
        WtValue value{};
        // A single failed read ends the test: a renewal must go unnoticed by the caller.
        QVERIFY2(m_api.read(connection, group, item, &value, nullptr, nullptr) == 0, m_api.lastError());
        QCOMPARE(QByteArray(value.text), QByteArray("77"));
        ++reads;
    }
    QVERIFY(reads > 1);
    m_api.disconnect(connection);
}

void WtClientTest::serviceFaultBecomesTheErrorText() {
    // A server that takes two sessions answers the third CreateSession with a fault.
    TagServer small;
    QVERIFY2(small.start({"--max-sessions", "2"}), small.failure().constData());
    const int32_t first = m_api.connect("", small.url().constData(), 0);
    const int32_t second = m_api.connect("", small.url().constData(), 0);
    // Both sessions stay open while the third connect is tried; closing one first would free a
    // place for it.
    QVERIFY2(first > 0 && second > 0, m_api.lastError());
    QCOMPARE(m_api.connect("", small.url().constData(), 0), -1);
    const QByteArray error = m_api.lastError();
    QVERIFY2(error.contains("BadTooManySessions"), error.constData());
    m_api.disconnect(first);
    m_api.disconnect(second);
}

// Shows what a caller meets when the server goes away under a working connection: reading, writing
// and browsing all give -1 with a reason, while the handle still has to be given back with
// disconnect.
void WtClientTest::droppedServerFailsTheCall() {
    TagServer dropping;
    QVERIFY2(dropping.start({}), dropping.failure().constData());
    const int32_t connection = m_api.connect("", dropping.url().constData(), 0);
    QVERIFY2(connection > 0, m_api.lastError());
    const int32_t group = m_api.addGroup(connection, "Leitura", 0, 0);
    const int32_t item = addItemOn(connection, group, "ns=1;s=Linha1.Ident");
    QVERIFY2(item > 0, m_api.lastError());
    WtValue value{};
    // A good read beforehand makes sure that the failure below comes from the stop and not from
    // the set-up.
    QCOMPARE(m_api.read(connection, group, item, &value, nullptr, nullptr), 0);

    dropping.stop();
    QCOMPARE(m_api.read(connection, group, item, &value, nullptr, nullptr), -1);
    QVERIFY(QByteArray(m_api.lastError()).contains("servidor OPC"));
    qstrncpy(value.text, "1", sizeof value.text);
    QCOMPARE(m_api.write(connection, group, item, &value, 0), -1);
    QCOMPARE(m_api.itemCount(connection), -1);
    QVERIFY(QByteArray(m_api.lastError()).contains("perdida"));
    m_api.disconnect(connection);
}

// A day is 864000000000 steps of 100 ns. Day 0 lies at 94353120000000000, which is 109205 days
// after 1601-01-01, so FILETIME 0 gives -109205 and 12 hours past day 0 give 0.5.
void WtClientTest::fileTimeToVbDate_data() {
    QTest::addColumn<qint64>("fileTime");
    QTest::addColumn<double>("date");

    QTest::newRow("1899-12-30, day 0") << Q_INT64_C(94353120000000000) << 0.0;
    QTest::newRow("1899-12-30 12:00") << Q_INT64_C(94353552000000000) << 0.5;
    QTest::newRow("1900-01-01") << Q_INT64_C(94354848000000000) << 2.0;
    QTest::newRow("2000-01-01") << Q_INT64_C(125911584000000000) << 36526.0;
    QTest::newRow("2000-01-01 18:00") << Q_INT64_C(125912232000000000) << 36526.75;
    // Before day 0 the whole part counts days back while the fraction still counts the time of day
    // forwards: 06:00 on day -1 is -1 and 0.25 written as -1.25. Plain subtraction would give
    // -0.75, so negative results cannot be treated as a simple difference in days.
    QTest::newRow("1899-12-29 06:00, before day 0") << Q_INT64_C(94352472000000000) << -1.25;
    QTest::newRow("1899-12-29, a whole day back") << Q_INT64_C(94352256000000000) << -1.0;
    QTest::newRow("1601-01-01, FILETIME 0") << Q_INT64_C(0) << -109205.0;
}

void WtClientTest::fileTimeToVbDate() {
    QFETCH(qint64, fileTime);
    QFETCH(double, date);
    QCOMPARE(m_api.toVbDate(fileTime), date);
}

QTEST_GUILESS_MAIN(WtClientTest)
#include "wt_client_test.moc"
