// The OPC client library's binary encoding without a server: values written and read back,
// node ids in their text and wire forms, and the first message of a connection byte by byte.

#include "binary_reader.h"
#include "binary_writer.h"
#include "node_id.h"
#include "opc_error.h"
#include "secure_channel.h"
#include "value_text.h"

#include <QTest>

namespace {

// Copies the bytes, so the result does not depend on the vector's lifetime; the tests compare its
// hex form, which makes a mismatch readable.
QByteArray bytesOf(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

// Checks that what the writer produces is what the reader takes in, and pins some of the bytes
// themselves: a round trip alone would still pass if both sides shared the same mistake. The data
// functions use an empty expected value to mark input that must be refused.
class OpcEncodingTest : public QObject {
    Q_OBJECT

private slots:
    void helloMessageBytes();
    void scalarsRoundTrip();
    void nodeIdWireForms_data();
    void nodeIdWireForms();
    void nodeIdText_data();
    void nodeIdText();
    void valueTextRoundTrip_data();
    void valueTextRoundTrip();
    void shortMessageThrows();
};

// The size 44 (2c) covers the whole message: 8 bytes of header, five 4-byte numbers, 4 bytes of
// string length and the 12 characters of the URL (0c).
void OpcEncodingTest::helloMessageBytes() {
    // Header "HELF" and size 44, protocol 0, buffers 8192, message limit 16 MiB, no chunk limit,
    // then the URL as a length-prefixed string.
    const QByteArray expected = QByteArray::fromHex("48454c46"
                                                    "2c000000"
                                                    "00000000"
                                                    "00200000"
                                                    "00200000"
                                                    "00000001"
                                                    "00000000"
                                                    "0c000000") +
                                "opc.tcp://h:";
    QCOMPARE(bytesOf(SecureChannel::helloMessage("opc.tcp://h:")).toHex(), expected.toHex());
}

// Plain values carry no type mark on the wire, so they have to be read in exactly the order in
// which they were written.
void OpcEncodingTest::scalarsRoundTrip() {
    BinaryWriter out;
    out.writeBoolean(true);
    out.writeInt16(-2);
    out.writeUInt32(0xDEADBEEF);
    out.writeInt64(-1234567890123LL);
    out.writeFloat(1.5f);
    out.writeDouble(-20.8);
    out.writeString("Linha1.CB1_Balanza[0]");
    out.writeString("");
    out.writeByteString({1, 2, 3});
    // Little-endian on the wire whatever the machine.
    QCOMPARE(bytesOf(out.bytes()).mid(3, 4).toHex(), QByteArray("efbeadde"));

    BinaryReader in(out.bytes());
    QCOMPARE(in.readBoolean(), true);
    QCOMPARE(in.readInt16(), int16_t(-2));
    QCOMPARE(in.readUInt32(), 0xDEADBEEFu);
    QCOMPARE(in.readInt64(), -1234567890123LL);
    QCOMPARE(in.readFloat(), 1.5f);
    QCOMPARE(in.readDouble(), -20.8);
    QCOMPARE(in.readString(), std::string("Linha1.CB1_Balanza[0]"));
    QCOMPARE(in.readString(), std::string());
    QCOMPARE(in.readByteString(), (std::vector<uint8_t>{1, 2, 3}));
    // Nothing may be left over; a reader that took too few bytes for the last value would show up
    // here.
    QCOMPARE(in.remaining(), size_t(0));
}

// The first byte tells the form, and the writer picks the shortest that fits. 85 is 0x55 and goes
// in one byte in namespace 0. 1001 is 0x03e9, sent as e903 after a one-byte namespace. 70000 is
// 0x00011170, too large for 16 bits, so it takes the form with a two-byte namespace and a
// four-byte number.
void OpcEncodingTest::nodeIdWireForms_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("two-byte") << "i=85" << QByteArray("0055");
    QTest::newRow("four-byte") << "ns=1;i=1001" << QByteArray("0101e903");
    QTest::newRow("numeric, large") << "ns=2;i=70000" << QByteArray("02020070110100");
    // Form 03, namespace 0200, length 04000000, then the characters 41 5b 30 5d. The literal is
    // split in the middle of the byte 41.
    QTest::newRow("string") << "ns=2;s=A[0]"
                            << QByteArray("030200040000004"
                                          "15b305d");
}

void OpcEncodingTest::nodeIdWireForms() {
    QFETCH(QString, text);
    QFETCH(QByteArray, wire);
    const auto id = NodeId::parse(text.toStdString());
    QVERIFY(id);
    BinaryWriter out;
    out.writeNodeId(*id);
    QCOMPARE(bytesOf(out.bytes()).toHex(), wire);
    BinaryReader in(out.bytes());
    // The id read back must equal the parsed one whichever form was written, so the form is not
    // part of an id's identity.
    QVERIFY(in.readNodeId() == *id);
}

void OpcEncodingTest::nodeIdText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized"); // empty: not a node id

    QTest::newRow("brackets and dots") << "ns=2;s=Linha1.CB1_Balanza[0]"
                                       << "ns=2;s=Linha1.CB1_Balanza[0]";
    // Just the semicolon after the namespace separates; later ones belong to the identifier.
    QTest::newRow("semicolon inside the string") << "ns=1;s=a;b"
                                                 << "ns=1;s=a;b";
    QTest::newRow("namespace 0 string") << "s=Tag"
                                        << "s=Tag";
    // Namespace 0 is the default and is left out of the normalized text, so both spellings give
    // the same string.
    QTest::newRow("namespace 0 written out") << "ns=0;i=85"
                                             << "i=85";
    QTest::newRow("no identifier kind") << "Linha1.Ident"
                                        << "";
    QTest::newRow("empty string id") << "ns=1;s="
                                     << "";
    QTest::newRow("number not a number") << "i=12a"
                                         << "";
    // The namespace index has 16 bits on the wire, so 70000 is above its largest value, 65535, and
    // is refused instead of being cut to 4464.
    QTest::newRow("namespace too large") << "ns=70000;i=1"
                                         << "";
    QTest::newRow("namespace without separator") << "ns=1"
                                                 << "";
}

void OpcEncodingTest::nodeIdText() {
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    const auto id = NodeId::parse(text.toStdString());
    if (normalized.isEmpty()) {
        QVERIFY(!id);
        return;
    }
    QVERIFY(id);
    QCOMPARE(QString::fromStdString(id->toString()), normalized);
}

// The number is the type's id on the wire and the row's name says which type it is. Written and
// read text may differ, since reading gives a normal form: "true" comes back as "1", " 65535 "
// without spaces, "+42" without its sign.
void OpcEncodingTest::valueTextRoundTrip_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("read"); // empty: the text does not fit the type

    QTest::newRow("Boolean true") << 1 << QByteArray("true") << QByteArray("1");
    QTest::newRow("SByte") << 2 << QByteArray("-128") << QByteArray("-128");
    // SByte ends at 127, so 128 is refused and does not wrap to -128.
    QTest::newRow("SByte overflow") << 2 << QByteArray("128") << QByteArray();
    QTest::newRow("Byte") << 3 << QByteArray("255") << QByteArray("255");
    QTest::newRow("UInt16 with spaces") << 5 << QByteArray(" 65535 ") << QByteArray("65535");
    QTest::newRow("Int32 with plus") << 6 << QByteArray("+42") << QByteArray("42");
    QTest::newRow("Int32 fraction") << 6 << QByteArray("4.2") << QByteArray();
    QTest::newRow("Int64") << 8 << QByteArray("-9223372036854775808") << QByteArray("-9223372036854775808");
    // The largest 64-bit value, 2^64 - 1; passing through a signed integer or a double on the way
    // would change it.
    QTest::newRow("UInt64") << 9 << QByteArray("18446744073709551615") << QByteArray("18446744073709551615");
    QTest::newRow("Float shortest") << 10 << QByteArray("0.1") << QByteArray("0.1");
    QTest::newRow("Double shortest") << 11 << QByteArray("20.80") << QByteArray("20.8");
    QTest::newRow("Double empty") << 11 << QByteArray("") << QByteArray();
    // The literal is split because a hex escape takes in all hex digits that follow: "\xE7a" would
    // be read as one escape.
    QTest::newRow("String Latin-1") << 12
                                    << QByteArray("Pe\xE7"
                                                  "a")
                                    << QByteArray("Pe\xE7"
                                                  "a");
    QTest::newRow("DateTime not writable") << 13 << QByteArray("1") << QByteArray();
}

void OpcEncodingTest::valueTextRoundTrip() {
    QFETCH(int, type);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, read);
    BinaryWriter out;
    const bool encoded = ValueText::encode(written.toStdString(), static_cast<uint8_t>(type), out);
    // encode reports by its result whether the text fits the type; after a refusal there is
    // nothing to read back.
    QCOMPARE(encoded, !read.isEmpty());
    if (!encoded)
        return;
    BinaryReader in(out.bytes());
    const Variant value = in.readVariant();
    // The reader is not told the type, so it must come from the bytes that encode wrote.
    QCOMPARE(int(value.type), type);
    QCOMPARE(in.remaining(), size_t(0));
    const auto text = ValueText::toText(value);
    QVERIFY(text);
    QCOMPARE(QByteArray::fromStdString(*text), read);
}

void OpcEncodingTest::shortMessageThrows() {
    // The length says 5 but two characters follow, so the read must throw and not run past the
    // end.
    const std::vector<uint8_t> truncatedString = {0x05, 0x00, 0x00, 0x00, 'a', 'b'};
    BinaryReader in(truncatedString);
    QVERIFY_THROWS_EXCEPTION(OpcError, in.readString());
    // A length that claims more elements than bytes remain.
    const std::vector<uint8_t> hugeArray = {0xff, 0xff, 0xff, 0x7f};
    // The length is 0x7fffffff, 2147483647 elements, with no byte left after it.
    BinaryReader array(hugeArray);
    QVERIFY_THROWS_EXCEPTION(OpcError, array.readArrayLength());
}

QTEST_GUILESS_MAIN(OpcEncodingTest)
#include "opc_encoding_test.moc"
