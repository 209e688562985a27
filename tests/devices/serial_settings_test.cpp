// The serial settings of the scale and the reader, port names and their devices, the port settings
// file and the module's temporary folder, and the check that a port is there and free, on
// pseudo-terminals.
#include "serial_settings.h"

#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <pty.h>
#include <unistd.h>

namespace {

// A pseudo-terminal pair: the slave side is the "serial port" a program opens by its path.
class PseudoTerminal {
public:
    // If openpty fails, the path stays empty and the object is still valid; the tests check
    // `path()` for emptiness before they use the terminal.
    PseudoTerminal() {
        // openpty copies the slave's name without being told the size of the buffer, so the buffer
        // has to be larger than a device path can get here.
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
            m_path = QFile::decodeName(name);
    }
    // The destructor ends the terminal for whoever has the slave open by its path. The tests
    // therefore declare the terminal before the QSerialPort: locals go in reverse order, so the
    // port is closed while the terminal still exists.
    ~PseudoTerminal() {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    // A copy would hold the same two descriptors and close them a second time, perhaps after the
    // system has given the numbers to another file.
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const QString& path() const { return m_path; }

private:
    // -1 means not opened. 0 is a valid descriptor, which is why the destructor tests for >= 0.
    int m_master = -1;
    // This end stays open for the life of the object, but with no claim to exclusive use, so a
    // second open by path still succeeds. aFreePortExists depends on that.
    int m_slave = -1;
    QString m_path;
};

// Points QDir::tempPath() at a folder of the test for as long as it lives.
class TemporaryFolderOverride {
public:
    // The old value is read in the initializer list, before the body overwrites the variable. The
    // environment belongs to the whole process, so two overrides may only nest, with the inner one
    // destroyed first.
    explicit TemporaryFolderOverride(const QString& folder)
        : m_wasSet(qEnvironmentVariableIsSet("TMPDIR")), m_saved(qgetenv("TMPDIR")) {
        // On Unix QDir::tempPath() reads TMPDIR when it is called, so code that asks for the
        // folder after this line gets the new one. The name goes through encodeName because the
        // environment holds bytes in the file system's encoding.
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    ~TemporaryFolderOverride() {
        if (m_wasSet)
            qputenv("TMPDIR", m_saved);
        else
            qunsetenv("TMPDIR");
    }

private:
    // Tells an unset variable from one that is set but empty. qgetenv gives an empty array for
    // both, so `m_saved` alone could not restore the right one.
    bool m_wasSet;
    QByteArray m_saved;
};

// A port with settings that no table value gives, so that a setting left alone shows.
void presetPort(QSerialPort& port) {
    // 1234 is in none of the rate lists of baudRates_data, so reading it back later proves that a
    // rate was refused. The port is closed here, so the values are just stored and no device has
    // to accept them.
    port.setBaudRate(1234);
    port.setDataBits(QSerialPort::Data6);
    port.setStopBits(QSerialPort::OneStop);
    port.setParity(QSerialPort::OddParity);
    port.setFlowControl(QSerialPort::SoftwareControl);
}

// A QVERIFY that fails inside a helper marks the test as failed but returns from the helper alone;
// the calling test runs on without the file.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Nothing is flushed here: the QFile destructor closes the file at the end of the helper, so
    // the content is on disk before the caller hands the path to other code.
    file.write(content);
}

} // namespace

// A slot with a partner named `_data` runs once per row of that partner. QFETCH finds a column by
// the variable's name and checks its type, so renaming or retyping a column means changing both
// slots together.
class SerialSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // --- From the record to the port ---

    void baudRates_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("scale");
        QTest::addColumn<bool>("reader");
        // These rates are known to the scale's table and unknown to the reader's. With 600, for
        // example, the scale's port must end at 600 and the reader's must keep its preset 1234.
        for (int rate : {110, 300, 600, 1200, 56000, 57600, 115200, 128000, 256000})
            QTest::addRow("%d scale only", rate) << rate << true << false;
        for (int rate : {2400, 4800, 9600, 14400, 19200, 38400})
            QTest::addRow("%d both", rate) << rate << true << true;
        // The match has to be exact. 9601 is one off a listed rate, 76800 lies between 57600 and
        // 115200, and 230400 between 128000 and 256000, so a table that rounds or checks a range
        // would fail here.
        for (int rate : {0, -9600, 9601, 76800, 230400})
            QTest::addRow("%d neither", rate) << rate << false << false;
    }
    void baudRates() {
        QFETCH(int, rate);
        QFETCH(bool, scale);
        QFETCH(bool, reader);
        // The mapping answers with the rate itself or with nothing. No substitute rate is offered,
        // so the caller can leave the port alone when the record holds a rate it does not know.
        QCOMPARE(scaleBaudRate(rate), scale ? std::optional<qint32>(rate) : std::nullopt);
        QCOMPARE(readerBaudRate(rate), reader ? std::optional<qint32>(rate) : std::nullopt);

        // Both devices get the same rate from one record, so that a difference between the two
        // ports can come from the tables alone. Which field belongs to which port is checked in
        // eachPortTakesItsOwnFields.
        TParametrizacaoPeriferico p;
        p.BitsSegundos = rate;
        p.BitsSegundosLeitor = rate;
        QSerialPort scalePort;
        presetPort(scalePort);
        applyScaleSerialSettings(scalePort, p);
        QCOMPARE(scalePort.baudRate(), scale ? rate : 1234);
        QSerialPort readerPort;
        presetPort(readerPort);
        applyReaderSerialSettings(readerPort, p);
        QCOMPARE(readerPort.baudRate(), reader ? rate : 1234);
    }

    void stopBits_data() {
        QTest::addColumn<double>("bits");
        QTest::addColumn<int>("setting");
        QTest::newRow("1") << 1.0 << int(QSerialPort::OneStop);
        QTest::newRow("1.5") << 1.5 << int(QSerialPort::OneAndHalfStop);
        QTest::newRow("2") << 2.0 << int(QSerialPort::TwoStop);
        // Stop bits have no "left as it was" case. Exactly 1 and exactly 1.5 have their own
        // settings, and the other values tried here, even 0, become two stop bits.
        QTest::newRow("1.4") << 1.4 << int(QSerialPort::TwoStop);
        QTest::newRow("0") << 0.0 << int(QSerialPort::TwoStop);
        // The comparison allows no tolerance: 1.0000001 is a ten-millionth above 1, and a check
        // that forgave a millionth would give one stop bit instead of two.
        QTest::newRow("just above 1") << 1.0000001 << int(QSerialPort::TwoStop);
    }
    void stopBits() {
        QFETCH(double, bits);
        QFETCH(int, setting);
        // The enum is compared as int because the column holds plain numbers. The other tables use
        // the same form, where -1 can then stand beside real settings.
        QCOMPARE(int(serialStopBits(bits)), setting);
        TParametrizacaoPeriferico p;
        p.BitsParada = bits;
        p.BitsParadaLeitor = bits;
        QSerialPort scalePort;
        presetPort(scalePort);
        applyScaleSerialSettings(scalePort, p);
        QCOMPARE(int(scalePort.stopBits()), setting);
        QSerialPort readerPort;
        presetPort(readerPort);
        applyReaderSerialSettings(readerPort, p);
        QCOMPARE(int(readerPort.stopBits()), setting);
    }

    void dataBits_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("setting"); // -1: left as it was
        QTest::newRow("5") << 5 << int(QSerialPort::Data5);
        QTest::newRow("6") << 6 << int(QSerialPort::Data6);
        QTest::newRow("7") << 7 << int(QSerialPort::Data7);
        QTest::newRow("8") << 8 << int(QSerialPort::Data8);
        // 0, 4 and 9 lie outside the range 5 to 8. They must map to nothing, and the port must
        // then keep its preset of 6 data bits.
        QTest::newRow("0") << 0 << -1;
        QTest::newRow("4") << 4 << -1;
        QTest::newRow("9") << 9 << -1;
    }
    void dataBits() {
        QFETCH(int, bits);
        QFETCH(int, setting);
        const auto mapped = serialDataBits(bits);
        // Whether there is a value is checked first, since reading an empty optional is undefined;
        // the rows with -1 skip the comparison below.
        QCOMPARE(mapped.has_value(), setting >= 0);
        if (mapped)
            QCOMPARE(int(*mapped), setting);
        TParametrizacaoPeriferico p;
        p.BitsDados = bits;
        p.BitsDadosLeitor = bits;
        // -1 is turned into the preset of presetPort, so this line has to change together with
        // that function. In the row for 6 the mapped and the preset value are equal; the rows for
        // 5, 7 and 8 show that the port is really changed.
        const int expected = setting >= 0 ? setting : int(QSerialPort::Data6);
        QSerialPort scalePort;
        presetPort(scalePort);
        applyScaleSerialSettings(scalePort, p);
        QCOMPARE(int(scalePort.dataBits()), expected);
        QSerialPort readerPort;
        presetPort(readerPort);
        applyReaderSerialSettings(readerPort, p);
        QCOMPARE(int(readerPort.dataBits()), expected);
    }

    void parity_data() {
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("setting"); // -1: left as it was
        QTest::newRow("none") << int(ppNenhum) << int(QSerialPort::NoParity);
        QTest::newRow("even") << int(ppPar) << int(QSerialPort::EvenParity);
        QTest::newRow("odd") << int(ppImpar) << int(QSerialPort::OddParity);
        QTest::newRow("mark") << int(ppMarca) << int(QSerialPort::MarkParity);
        QTest::newRow("space") << int(ppEspaco) << int(QSerialPort::SpaceParity);
        // 9 is cast to the enum and passed on as a record with a bad value would hold it. The
        // expected result is the preset odd parity, not a fall back to no parity.
        QTest::newRow("no such value") << 9 << -1;
    }
    void parity() {
        QFETCH(int, parity);
        QFETCH(int, setting);
        TParametrizacaoPeriferico p;
        p.Paridade = TParidadePeriferico(parity);
        p.ParidadeLeitor = TParidadePeriferico(parity);
        p.ControleFluxo = cfSoftware; // the port's preset, so that only parity can differ
        p.ControleFluxoLeitor = cfSoftware;
        // For the rows with -1 this is the parity set by presetPort. The row "odd" expects the
        // same value, so a wrong mapping there shows only if it changes the port.
        const int expected = setting >= 0 ? setting : int(QSerialPort::OddParity);
        QSerialPort scalePort;
        presetPort(scalePort);
        applyScaleSerialSettings(scalePort, p);
        QCOMPARE(int(scalePort.parity()), expected);
        QSerialPort readerPort;
        presetPort(readerPort);
        applyReaderSerialSettings(readerPort, p);
        QCOMPARE(int(readerPort.parity()), expected);
    }

    void flowControl_data() {
        QTest::addColumn<int>("flow");
        QTest::addColumn<int>("setting"); // -1: left as it was
        QTest::newRow("none") << int(cfNenhum) << int(QSerialPort::NoFlowControl);
        QTest::newRow("hardware") << int(cfHardware) << int(QSerialPort::HardwareControl);
        QTest::newRow("software") << int(cfSoftware) << int(QSerialPort::SoftwareControl);
        // As with parity, an unknown number must leave the port alone: the expected setting is the
        // preset software control, not "none".
        QTest::newRow("no such value") << 5 << -1;
    }
    void flowControl() {
        QFETCH(int, flow);
        QFETCH(int, setting);
        TParametrizacaoPeriferico p;
        p.ControleFluxo = TControleFluxo(flow);
        p.ControleFluxoLeitor = TControleFluxo(flow);
        const int expected = setting >= 0 ? setting : int(QSerialPort::SoftwareControl);
        QSerialPort scalePort;
        presetPort(scalePort);
        applyScaleSerialSettings(scalePort, p);
        QCOMPARE(int(scalePort.flowControl()), expected);
        QSerialPort readerPort;
        presetPort(readerPort);
        applyReaderSerialSettings(readerPort, p);
        QCOMPARE(int(readerPort.flowControl()), expected);
    }

    // The scale's port takes the scale's fields and the reader's port the reader's, never the other's.
    void eachPortTakesItsOwnFields() {
        // The scale's value and the reader's differ in each of the five pairs, so one field read
        // from the wrong device fails a check. If a field is added to the record, give it two
        // different values here as well.
        TParametrizacaoPeriferico p;
        p.BitsSegundos = 57600;
        p.BitsDados = 7;
        p.BitsParada = 1.5;
        p.Paridade = ppPar;
        p.ControleFluxo = cfHardware;
        p.BitsSegundosLeitor = 4800;
        p.BitsDadosLeitor = 5;
        p.BitsParadaLeitor = 1;
        p.ParidadeLeitor = ppMarca;
        p.ControleFluxoLeitor = cfNenhum;

        // These two ports are not preset and start from QSerialPort's defaults: 9600, 8 data bits,
        // 1 stop bit, no parity, no flow control. The five values expected of the scale all differ
        // from them, so a setting that was not applied cannot pass.
        QSerialPort scalePort;
        applyScaleSerialSettings(scalePort, p);
        QCOMPARE(scalePort.baudRate(), 57600);
        QCOMPARE(scalePort.dataBits(), QSerialPort::Data7);
        QCOMPARE(scalePort.stopBits(), QSerialPort::OneAndHalfStop);
        QCOMPARE(scalePort.parity(), QSerialPort::EvenParity);
        QCOMPARE(scalePort.flowControl(), QSerialPort::HardwareControl);

        QSerialPort readerPort;
        applyReaderSerialSettings(readerPort, p);
        QCOMPARE(readerPort.baudRate(), 4800);
        QCOMPARE(readerPort.dataBits(), QSerialPort::Data5);
        QCOMPARE(readerPort.stopBits(), QSerialPort::OneStop);
        QCOMPARE(readerPort.parity(), QSerialPort::MarkParity);
        QCOMPARE(readerPort.flowControl(), QSerialPort::NoFlowControl);
    }

    // A port opened with the settings of the table takes them: 14400 is no standard rate of the
    // machine's terminal layer.
    void settingsHoldOnAnOpenPort() {
        // The terminal is the first local, so it outlives the port that opens it.
        PseudoTerminal terminal;
        QVERIFY(!terminal.path().isEmpty());
        TParametrizacaoPeriferico p;
        p.BitsSegundos = 14400;
        p.BitsDados = 8;
        p.BitsParada = 1;
        p.Paridade = ppNenhum;
        p.ControleFluxo = cfNenhum;
        QSerialPort port;
        // A name that starts with a slash comes back from serialDevicePath unchanged, so the
        // terminal's path takes the same route as a configured port name.
        port.setPortName(serialDevicePath(terminal.path()));
        // The settings are applied before the port is opened. open() then has to hand them to the
        // device, and a rate the device layer refuses would make the open itself fail.
        applyScaleSerialSettings(port, p);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        QCOMPARE(port.baudRate(), 14400);
        QCOMPARE(port.dataBits(), QSerialPort::Data8);
        port.close();
    }

    // --- Port names ---

    void devicePaths_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("device");
        // COM1 to COM20 become /dev/ttyS with a number one lower, whatever the case of the
        // letters: Com10 gives /dev/ttyS9. A name outside that scheme is passed through as it is,
        // so a Linux device path can be configured in the same field.
        QTest::newRow("COM1") << "COM1"
                              << "/dev/ttyS0";
        QTest::newRow("com7") << "com7"
                              << "/dev/ttyS6";
        QTest::newRow("Com10") << "Com10"
                               << "/dev/ttyS9";
        QTest::newRow("COM20") << "COM20"
                               << "/dev/ttyS19";
        // The first number past the table. The name is not refused here; it comes back as it was,
        // and missingPortsDoNotExist shows that the later check finds no such port.
        QTest::newRow("COM21") << "COM21"
                               << "COM21";
        // Counting down from 0 would give /dev/ttyS-1, so 0 must be treated as no COM name at all.
        QTest::newRow("COM0") << "COM0"
                              << "COM0";
        // A leading zero makes it a different name, so reading the digits as a number alone, which
        // would turn 01 into COM1, is not enough.
        QTest::newRow("COM01") << "COM01"
                               << "COM01";
        QTest::newRow("COM") << "COM"
                             << "COM";
        // The name is not trimmed. A blank in front is kept and stops the name from being taken
        // for COM1.
        QTest::newRow("blank before") << " COM1"
                                      << " COM1";
        QTest::newRow("path") << "/dev/ttyUSB0"
                              << "/dev/ttyUSB0";
        // The whole name has to match; a path that merely ends in COM1 is left alone.
        QTest::newRow("path of a COM name") << "/tmp/COM1"
                                            << "/tmp/COM1";
        QTest::newRow("other name") << "ttyUSB0"
                                    << "ttyUSB0";
        QTest::newRow("empty") << ""
                               << "";
    }
    void devicePaths() {
        QFETCH(QString, name);
        QFETCH(QString, device);
        QCOMPARE(serialDevicePath(name), device);
    }

    // --- The module's temporary folder and the settings file ---

    void moduleTemporaryFolder() {
        QTemporaryDir tmp;
        // The temporary folder may be reached through a symbolic link. The canonical path gives
        // both sides of the comparison the same spelling.
        const QString base = QDir(tmp.path()).canonicalPath();
        // Declared after the folder, so it is destroyed first: TMPDIR points back to its old value
        // before QTemporaryDir removes the folder.
        const TemporaryFolderOverride folderOverride(base);
        const QString folder = PastaTemporariaModulo();
        // The slash at the end belongs to the result, so callers can append a file name directly.
        QCOMPARE(folder, base + QStringLiteral("/BORVANTO/"));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(PastaTemporariaModulo(), folder); // already there
    }

    void moduleTemporaryFolderFallsBack() {
        QTemporaryDir tmp;
        const QString base = QDir(tmp.path()).canonicalPath();
        // A plain file with the folder's name makes creating the folder fail, for root as well,
        // which taking away write permission would not do.
        writeFile(base + QStringLiteral("/BORVANTO"), "a file where the folder should be");
        const TemporaryFolderOverride folderOverride(base);
        const QString folder = PastaTemporariaModulo();
        // The second name is chosen because the first cannot become a folder. The test also
        // requires that the fallback has been created, not just named.
        QCOMPARE(folder, base + QStringLiteral("/VELDA/"));
        QVERIFY(QFileInfo(folder).isDir());
    }

    void settingsFileRoundTrip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored"); // the name in the file
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("flow");
        QTest::newRow("COM name") << "COM4"
                                  << "COM4" << 9600 << int(QSerialPort::Data8) << int(QSerialPort::OneStop)
                                  << int(QSerialPort::NoParity) << int(QSerialPort::NoFlowControl);
        // QSerialPort cuts "/dev/" from the name it reports: here portName() gives "ttyUSB3". The
        // file must still hold the full path, which is why the expected stored name has a column
        // of its own.
        QTest::newRow("device under /dev")
            << "/dev/ttyUSB3"
            << "/dev/ttyUSB3" << 256000 << int(QSerialPort::Data7) << int(QSerialPort::OneAndHalfStop)
            << int(QSerialPort::MarkParity) << int(QSerialPort::HardwareControl);
        QTest::newRow("device elsewhere")
            << "/run/portas/balanca"
            << "/run/portas/balanca" << 14400 << int(QSerialPort::Data5) << int(QSerialPort::TwoStop)
            << int(QSerialPort::SpaceParity) << int(QSerialPort::SoftwareControl);
        // An empty name that is written to the file still counts as settings, and loading it
        // succeeds. That differs from the row "no port name" of
        // loadingWithoutSettingsChangesNothing, where the key is missing and loading reports
        // failure.
        QTest::newRow("no name") << ""
                                 << "" << 2400 << int(QSerialPort::Data6) << int(QSerialPort::TwoStop)
                                 << int(QSerialPort::EvenParity) << int(QSerialPort::NoFlowControl);
    }
    void settingsFileRoundTrip() {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(int, stopBits);
        QFETCH(int, parity);
        QFETCH(int, flow);
        QTemporaryDir folder;
        QSerialPort saved;
        saved.setPortName(name);
        saved.setBaudRate(baud);
        saved.setDataBits(QSerialPort::DataBits(dataBits));
        saved.setStopBits(QSerialPort::StopBits(stopBits));
        saved.setParity(QSerialPort::Parity(parity));
        saved.setFlowControl(QSerialPort::FlowControl(flow));
        SalvaConfiguracaoPorta(saved, folder.path(), QStringLiteral("PORT.INI"));

        const QString path = folder.filePath(QStringLiteral("PORT.INI"));
        QVERIFY(QFileInfo(path).isFile());
        // The file is read here with QSettings and not with the module's own loader, so a wrong
        // group or key shows even if saving and loading agree with each other.
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("PortaSerial/Porta")).toString(),
                 stored);

        QSerialPort loaded;
        // The preset and the name COM19 make sure that a value the loader skips does not match by
        // chance. The row "no name" needs this most, because an untouched new port would have an
        // empty name too.
        presetPort(loaded);
        loaded.setPortName(QStringLiteral("COM19"));
        QVERIFY(CarregaConfiguracaoPorta(loaded, folder.path(), QStringLiteral("PORT.INI")));
        // Compared with what the saved port reports and not with `name`, since QSerialPort
        // shortens names under /dev.
        QCOMPARE(loaded.portName(), saved.portName());
        QCOMPARE(loaded.baudRate(), baud);
        QCOMPARE(int(loaded.dataBits()), dataBits);
        QCOMPARE(int(loaded.stopBits()), stopBits);
        QCOMPARE(int(loaded.parity()), parity);
        QCOMPARE(int(loaded.flowControl()), flow);
    }

    // Saving again replaces the settings of the last save.
    void savingAgainReplaces() {
        QTemporaryDir folder;
        QSerialPort port;
        port.setPortName(QStringLiteral("COM1"));
        port.setBaudRate(9600);
        SalvaConfiguracaoPorta(port, folder.path(), QStringLiteral("PORT.INI"));
        port.setPortName(QStringLiteral("COM2"));
        port.setBaudRate(4800);
        SalvaConfiguracaoPorta(port, folder.path(), QStringLiteral("PORT.INI"));
        // A new QSerialPort starts at 9600, the rate of the first save, so the 4800 expected below
        // can come only from the second.
        QSerialPort loaded;
        QVERIFY(CarregaConfiguracaoPorta(loaded, folder.path(), QStringLiteral("PORT.INI")));
        QCOMPARE(loaded.portName(), QStringLiteral("COM2"));
        QCOMPARE(loaded.baudRate(), 4800);
    }

    void emptyFolderIsTheModulesFolder() {
        QTemporaryDir tmp;
        const QString base = QDir(tmp.path()).canonicalPath();
        // Without the override the test would write PORT.INI to the real temporary folder of the
        // machine and could overwrite one in use there.
        const TemporaryFolderOverride folderOverride(base);
        QSerialPort port;
        port.setPortName(QStringLiteral("COM3"));
        port.setBaudRate(19200);
        // An empty folder argument stands for the folder PastaTemporariaModulo() returns. The load
        // below passes the same empty argument, so both sides must resolve it alike.
        SalvaConfiguracaoPorta(port, QString(), QStringLiteral("PORT.INI"));
        QVERIFY(QFileInfo(base + QStringLiteral("/BORVANTO/PORT.INI")).isFile());
        QSerialPort loaded;
        QVERIFY(CarregaConfiguracaoPorta(loaded, QString(), QStringLiteral("PORT.INI")));
        QCOMPARE(loaded.portName(), QStringLiteral("COM3"));
        QCOMPARE(loaded.baudRate(), 19200);
    }

    // A folder that cannot be made (a file stands in its way): nothing is written and nothing thrown.
    void unwritableFolderIsIgnored() {
        QTemporaryDir tmp;
        const QString blocker = tmp.filePath(QStringLiteral("arquivo"));
        writeFile(blocker, "not a folder");
        QSerialPort port;
        port.setPortName(QStringLiteral("COM1"));
        SalvaConfiguracaoPorta(port, blocker + QStringLiteral("/sub"), QStringLiteral("PORT.INI"));
        QVERIFY(!QFileInfo::exists(blocker + QStringLiteral("/sub/PORT.INI")));
        QSerialPort loaded;
        // Loading from such a folder is the same as having no file: it reports false and does not
        // throw.
        QVERIFY(
            !CarregaConfiguracaoPorta(loaded, blocker + QStringLiteral("/sub"), QStringLiteral("PORT.INI")));
    }

    void loadingWithoutSettingsChangesNothing_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::newRow("no file") << QByteArray();
        // The file exists and even has a key named Porta, but in another group. The loader must
        // look in PortaSerial and not take the printer's port.
        QTest::newRow("other settings") << QByteArray("[Impressora]\nPorta=/dev/usb/lp0\n");
        // A rate without a port name is not enough: the load reports false, and the rate must not
        // be applied either, so the name has to be checked before anything is set.
        QTest::newRow("no port name") << QByteArray("[PortaSerial]\nBitsSegundos=9600\n");
    }
    void loadingWithoutSettingsChangesNothing() {
        QFETCH(QByteArray, content);
        QTemporaryDir folder;
        // The row without content creates no file at all, so the loader meets a missing file and
        // not an empty one.
        if (!content.isEmpty())
            writeFile(folder.filePath(QStringLiteral("PORT.INI")), content);
        QSerialPort port;
        presetPort(port);
        port.setPortName(QStringLiteral("COM8"));
        QVERIFY(!CarregaConfiguracaoPorta(port, folder.path(), QStringLiteral("PORT.INI")));
        QCOMPARE(port.portName(), QStringLiteral("COM8"));
        QCOMPARE(port.baudRate(), 1234);
        QCOMPARE(port.dataBits(), QSerialPort::Data6);
        QCOMPARE(port.stopBits(), QSerialPort::OneStop);
        QCOMPARE(port.parity(), QSerialPort::OddParity);
        QCOMPARE(port.flowControl(), QSerialPort::SoftwareControl);
    }

    // A file edited by hand: what can be read is taken, the rest stays as the port had it.
    void unreadableValuesLeaveTheirSetting() {
        QTemporaryDir folder;
        // One readable name and one readable parity among values that cannot be used: a word for a
        // rate, 9 data bits, 3 stop bits and an unknown word for flow control. A bad value must
        // not keep the later keys from being read.
        writeFile(folder.filePath(QStringLiteral("PORT.INI")),
                  "[PortaSerial]\nPorta=COM2\nBitsSegundos=rapido\nBitsDados=9\nBitsParada=3\n"
                  "Paridade=par\nControleFluxo=RTS\n");
        QSerialPort port;
        presetPort(port);
        // The result depends on the port name, which is present, and not on how many of the other
        // values could be used.
        QVERIFY(CarregaConfiguracaoPorta(port, folder.path(), QStringLiteral("PORT.INI")));
        QCOMPARE(port.portName(), QStringLiteral("COM2"));
        QCOMPARE(port.baudRate(), 1234);
        QCOMPARE(port.dataBits(), QSerialPort::Data6);
        // The file is stricter than the record. serialStopBits turns odd values such as 0 or 1.4
        // into two stop bits, while 3 in the file leaves the port at its one.
        QCOMPARE(port.stopBits(), QSerialPort::OneStop);
        QCOMPARE(port.parity(), QSerialPort::EvenParity); // words are read in any case
        QCOMPARE(port.flowControl(), QSerialPort::SoftwareControl);
    }

    // --- Is the port there and free? ---

    void missingPortsDoNotExist_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("no such device") << "/dev/nao-existe-porta";
        QTest::newRow("no name") << "";
        // The table ends at COM20, so this name gets no device. It must be reported as missing and
        // not matched to some neighbouring port.
        QTest::newRow("COM name beyond the table") << "COM21";
        QTest::newRow("name that is no path") << "porta-inexistente";
    }
    void missingPortsDoNotExist() {
        QFETCH(QString, name);
        QVERIFY(!PortaSerialExiste(name));
    }

    void aFileIsNoPort() {
        // The path exists and can be opened, but it is no terminal. Checking that a path exists
        // would therefore not be enough to call it a port.
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("ttyFalso"));
        writeFile(path, "");
        QVERIFY(!PortaSerialExiste(path));
    }

    // The check lets the port go: it can be opened right after.
    void aFreePortExists() {
        PseudoTerminal terminal;
        QVERIFY(!terminal.path().isEmpty());
        QVERIFY(PortaSerialExiste(terminal.path()));
        QSerialPort port;
        port.setPortName(terminal.path());
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        port.close();
        // Asked again after the port was opened and closed, to show that neither the check nor the
        // open leaves it locked.
        QVERIFY(PortaSerialExiste(terminal.path()));
    }

    void aPortHeldOpenDoesNotExist() {
        PseudoTerminal terminal;
        QVERIFY(!terminal.path().isEmpty());
        // QSerialPort opens a device for exclusive use, so a second open of the same path is
        // refused while `holder` has it. That refusal is what makes the port count as not
        // available.
        QSerialPort holder;
        holder.setPortName(terminal.path());
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        QVERIFY(!PortaSerialExiste(terminal.path()));
        QVERIFY(holder.isOpen()); // the check did not disturb the holder
        holder.close();
        // The answer changes with the port's state at the moment of the call, so it must not be
        // kept: it was false a moment ago and is true as soon as the holder lets go.
        QVERIFY(PortaSerialExiste(terminal.path()));
    }
};

// This main creates a QCoreApplication, so the test runs on a machine without a display. The class
// is declared in a .cpp file, and so the .moc file has to be included after it.
QTEST_GUILESS_MAIN(SerialSettingsTest)
#include "serial_settings_test.moc"
