#include "asuan_peer.h"

#include "arguments.h"
#include "box_feeder.h"
#include "pre_label_boxes.h"
#include "production_record_watch.h"
#include "query_helpers.h"
#include "session.h"
#include "simulated_line.h"
#include "simulator_console.h"
#include "sql_value.h"
#include "stop_signals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QUrl>
#include <stdexcept>

namespace {

// The read tags hold one character each.
constexpr int kReadTags = 32;
// node-opcua takes a few seconds to start on a loaded machine.
constexpr int kStartWaitMs = 60000;
// The station handles a box in well under a second; this bounds the wait for its record.
constexpr int kRecordWaitMs = 10000;
constexpr qsizetype kKeptErrorBytes = 4096;
constexpr int kDefaultOpcPort = 4840;

std::runtime_error failure(const QString& message) {
    return std::runtime_error(message.toStdString());
}

QString text(const QVariant& v) {
    return v.isValid() && !v.isNull() ? v.toString().trimmed() : QString();
}

} // namespace

AsuanPeer::Tags AsuanPeer::tagsOf(Session& session, const SimulatedLine& line) {
    const QString station = GetStationName();
    const QString columns =
        QStringLiteral("select plc_tag_server, plc_tag_identificador, plc_tag_read_item1, "
                       "plc_tag_write_item1 from velda_pcp.parametro_balanca "
                       "where codigo_empresa = :empresa");
    ResultSet found = session.run(
        columns + QStringLiteral(" and estacao = :estacao"),
        {Bind{QStringLiteral("empresa"), line.company}, Bind{QStringLiteral("estacao"), station}});
    if (found.rows.isEmpty()) {
        found = session.run(columns + QStringLiteral(" and plc_tag_server is not null"),
                            {Bind{QStringLiteral("empresa"), line.company}});
        if (found.rows.size() != 1)
            throw failure(QStringLiteral("a estação %1 não tem tags de PLC na empresa %2, e a empresa tem %3 "
                                         "conjuntos de tags de outras estações (velda_pcp.parametro_balanca)")
                              .arg(station)
                              .arg(line.company)
                              .arg(found.rows.size()));
    }
    const auto& row = found.rows.first();
    const Tags tags{text(row[0]), text(row[1]), text(row[2]), text(row[3])};
    if (tags.server.isEmpty() || tags.identifier.isEmpty() || tags.read.isEmpty() || tags.write.isEmpty())
        throw failure(QStringLiteral("as tags de PLC da estação %1 estão incompletas: servidor \"%2\", "
                                     "identificador \"%3\", leitura \"%4\", escrita \"%5\"")
                          .arg(station, tags.server, tags.identifier, tags.read, tags.write));
    return tags;
}

int AsuanPeer::simulate(const Arguments& options, const FeedOptions& feed, const SimulatedLine& line,
                        Session& session) {
    const int stationWaitMs = options.number(QStringLiteral("--connect-wait"), 60000, 1);
    Tags tags;
    QStringList readings;
    QVector<FedBox> fed;
    try {
        tags = tagsOf(session, line);
    } catch (const std::runtime_error& e) {
        simulatorErr() << "station: " << QString::fromUtf8(e.what()) << Qt::endl;
        return 2;
    }
    if (feed.file.isEmpty()) {
        for (const PreLabelBox& b : freePreLabelBoxes(session, line.id)) {
            readings << readingText(b.product, b.serial, b.pieces, b.grams);
            fed << FedBox{readings.last(), b.serial};
        }
    } else {
        for (const QString& reading : readingsOfFile(feed.file)) {
            readings << reading;
            fed << FedBox{reading, preLabelOfReading(reading)};
        }
    }
    session.close();
    const qsizetype sent = boxesToSend(readings.size(), feed, line.id, QStringLiteral("leituras"));
    if (sent == 0)
        return 1;
    readings = readings.mid(0, sent);
    fed.resize(sent);
    for (const QString& reading : readings)
        if (reading.size() > kReadTags) {
            simulatorErr() << "station: a leitura " << reading << " tem mais de " << kReadTags
                           << " caracteres, um por tag de leitura" << Qt::endl;
            return 2;
        }

    const StopSignals stopSignals;
    std::unique_ptr<AsuanPeer> peer;
    try {
        peer = std::make_unique<AsuanPeer>(tags, readings);
    } catch (const std::runtime_error& e) {
        simulatorErr() << "station: " << QString::fromUtf8(e.what()) << Qt::endl;
        return 2;
    }
    simulatorOut() << "Linha " << line.id << " (" << line.description << "): PLC servindo as tags em "
                   << peer->address() << "; aguardando a estação escrever \"1\" em " << tags.write
                   << " (station run --line " << line.id << ")" << Qt::endl;
    const ProductionRecordWatch watch(line.databasePath, line.id);
    FeedTiming timing;
    timing.stationWaitMs = stationWaitMs;
    timing.intervalMs = feed.intervalMs;
    timing.dropEveryMs = feed.dropEveryMs;
    timing.downForMs = feed.downForMs;
    timing.recordWaitMs = kRecordWaitMs;
    BoxFeeder feeder(*peer, fed, watch, timing, line.description, stopSignals);
    return feeder.run();
}

AsuanPeer::AsuanPeer(const Tags& tags, const QStringList& readings) : m_tags(tags), m_readings(readings) {
    const QUrl url(tags.server);
    if (url.scheme() != u"opc.tcp" || url.host().isEmpty())
        throw failure(
            QStringLiteral("o servidor de tags %1 não é um endereço opc.tcp://host:porta").arg(tags.server));
    const QString script = QStringLiteral(STATION_PLC_SIMULATOR);
    if (!QFileInfo::exists(QFileInfo(script).dir().filePath(QStringLiteral("node_modules/node-opcua"))))
        throw failure(QStringLiteral("o simulador de PLC precisa do node-opcua em %1: rode scripts/setup.sh")
                          .arg(QFileInfo(script).path()));

    m_plc.setProgram(QStringLiteral("node"));
    m_plc.setArguments({script, QStringLiteral("--host"), url.host(), QStringLiteral("--port"),
                        QString::number(url.port(kDefaultOpcPort)), QStringLiteral("--identifier"),
                        tags.identifier, QStringLiteral("--read"), tags.read, QStringLiteral("--write"),
                        tags.write});
    startPlc();
    QObject::connect(&m_plc, &QProcess::readyReadStandardOutput, &m_plc, [this] { readEvents(); });
    QObject::connect(&m_plc, &QProcess::readyReadStandardError, &m_plc,
                     [this] { m_errors = (m_errors + m_plc.readAllStandardError()).right(kKeptErrorBytes); });
    QObject::connect(&m_plc, &QProcess::finished, &m_plc, [this] {
        if (m_dropped)
            return;
        simulatorErr() << "station: o simulador de PLC terminou: " << QString::fromUtf8(m_errors).trimmed()
                       << Qt::endl;
        if (stationChanged)
            stationChanged();
    });
    readEvents();
}

// Starts the PLC's process and waits until it serves the tags.
void AsuanPeer::startPlc() {
    m_plc.start();
    if (!m_plc.waitForStarted())
        throw failure(QStringLiteral("o simulador de PLC não iniciou (node): %1").arg(m_plc.errorString()));

    // Until it serves the tags the PLC says nothing but its ready line.
    QElapsedTimer waited;
    waited.start();
    bool ready = false;
    while (!ready && waited.elapsed() < kStartWaitMs && m_plc.state() == QProcess::Running) {
        if (!m_plc.canReadLine())
            m_plc.waitForReadyRead(200);
        while (!ready && m_plc.canReadLine())
            ready = m_plc.readLine().startsWith("READY ");
    }
    if (!ready) {
        m_plc.kill();
        m_plc.waitForFinished();
        throw failure(QStringLiteral("o simulador de PLC não passou a servir as tags em %1: %2")
                          .arg(m_tags.server, QString::fromUtf8(m_plc.readAllStandardError()).trimmed()));
    }
}

// The PLC's tag server goes away at once, as a PLC restarting, and starts again with its tags as
// they were when it started: no box on show, waiting for the station's "1".
bool AsuanPeer::drop() {
    m_dropped = true;
    m_plc.kill();
    m_plc.waitForFinished();
    return true;
}

void AsuanPeer::restore() {
    m_lastWritten.clear();
    m_boxUp = false;
    {
        // Until it serves the tags its lines are startPlc()'s to read, not events.
        const QSignalBlocker quiet(&m_plc);
        startPlc();
    }
    m_dropped = false;
    readEvents();
}

AsuanPeer::~AsuanPeer() {
    QObject::disconnect(&m_plc, nullptr, nullptr, nullptr);
    if (m_plc.state() != QProcess::NotRunning) {
        m_plc.closeWriteChannel(); // the PLC ends when its commands end
        if (!m_plc.waitForFinished(5000)) {
            m_plc.kill();
            m_plc.waitForFinished();
        }
    }
}

bool AsuanPeer::stationReady() const {
    return m_plc.state() == QProcess::Running && m_lastWritten == u"1" && !m_boxUp;
}

QString AsuanPeer::stationMissing(int waitedMs) const {
    if (m_plc.state() != QProcess::Running)
        return QStringLiteral("o simulador de PLC terminou");
    return QStringLiteral(
               "a estação não escreveu \"1\" em %1 (livre para uma caixa) em %2 s; inicie a estação "
               "(station run) com o simulador rodando")
        .arg(m_tags.write)
        .arg(waitedMs / 1000.0);
}

void AsuanPeer::sendBox(qsizetype index) {
    if (!stationReady())
        throw failure(QStringLiteral("a estação não está livre para uma caixa"));
    m_boxUp = true;
    m_plc.write("BOX " + m_readings[index].toUtf8() + '\n');
}

QString AsuanPeer::address() const {
    return m_tags.server;
}

void AsuanPeer::readEvents() {
    while (m_plc.canReadLine())
        onEvent(QString::fromUtf8(m_plc.readLine()).trimmed());
}

void AsuanPeer::onEvent(const QString& event) {
    const QStringList words = event.split(u' ');
    if (words.first() == u"WRITE" && words.size() == 3) {
        m_lastWritten = words[1];
        const qint64 sinceRiseUs = words[2].toLongLong();
        simulatorOut() << "  PLC: a estação escreveu \"" << m_lastWritten << "\" em " << m_tags.write;
        if (sinceRiseUs >= 0)
            simulatorOut() << " (" << QString::number(double(sinceRiseUs) / 1000.0, 'f', 1)
                           << " ms após a subida do identificador)";
        simulatorOut() << Qt::endl;
    } else if (words.first() == u"LOWERED") {
        m_boxUp = false;
        simulatorOut() << "  PLC: " << m_tags.identifier << " de volta a 0" << Qt::endl;
    } else {
        return; // the server's own logging, and events that change nothing here
    }
    if (stationChanged)
        stationChanged();
}
