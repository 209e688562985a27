#include "aplipack_peer.h"

#include "arguments.h"
#include "box_feeder.h"
#include "pre_label_boxes.h"
#include "production_record_watch.h"
#include "session.h"
#include "simulated_line.h"
#include "simulator_console.h"
#include "stop_signals.h"
#include "windows1252.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTime>
#include <stdexcept>

namespace {

// Positions 21-25: the weight in kg with as many decimals as five characters hold.
QString kilograms(qint64 grams) {
    for (int decimals = 3; decimals >= 0; --decimals) {
        const QString text = QString::number(double(grams) / 1000.0, 'f', decimals);
        if (text.size() <= 5)
            return text.rightJustified(5, u'0');
    }
    throw std::runtime_error(
        QStringLiteral("o peso de %1 g não cabe nas 5 posições da mensagem").arg(grams).toStdString());
}

// The address to listen on: host_automatizacao, which the station connects to.
QHostAddress listenAddress(const QString& host) {
    QHostAddress address(host);
    if (!address.isNull())
        return address;
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    if (!info.addresses().isEmpty())
        return info.addresses().first();
    throw std::runtime_error(QStringLiteral("o host de automação da linha, %1, não foi encontrado: %2")
                                 .arg(host, info.errorString())
                                 .toStdString());
}

// The pre-label whose alphanumeric code a message names at positions 3-9; 0 when none.
qint64 preLabelOfMessage(Session& session, const QString& message) {
    const QString alfa = message.mid(2, 7).trimmed();
    if (alfa.isEmpty())
        return 0;
    const ResultSet found = session.run(
        QStringLiteral("select id_pre_etiqueta from velda_pcp.pre_etiqueta where id_alfa = :alfa"),
        {Bind{QStringLiteral("alfa"), alfa}});
    return found.rows.isEmpty() ? 0 : found.rows.first()[0].toLongLong();
}

} // namespace

QString AplipackPeer::message(int counter, const QString& alfa, qint64 product, int pieces, qint64 grams) {
    return QString::number(counter % 100).rightJustified(2, u'0') + alfa.leftJustified(7, u' ', true) + u'|' +
           QString::number(product).rightJustified(6, u'0', true) + u'R' +
           QString::number(pieces).rightJustified(2, u'0', true) + u'|' + kilograms(grams);
}

QString AplipackPeer::unreadMessage(int counter) {
    return QString::number(counter % 100).rightJustified(2, u'0') + QStringLiteral("NO LEIDO|00000000|00.00");
}

int AplipackPeer::simulate(const Arguments& options, const FeedOptions& feed, const SimulatedLine& line,
                           Session& session) {
    if (line.port <= 0 || line.port > 65535) {
        simulatorErr() << "station: a linha " << line.id << " não tem porta de automação configurada"
                       << Qt::endl;
        return 2;
    }
    const int stationWaitMs = options.number(QStringLiteral("--connect-wait"), 60000, 1);
    // The station takes a message only when it differs from the last one it took, for as long as
    // its window lives, so a box sent again by a later run must not repeat itself: positions 1-2
    // count the messages from a value of the clock.
    int counter = QTime::currentTime().second() + 1;

    QStringList messages;
    QVector<FedBox> fed;
    if (!feed.file.isEmpty()) {
        for (const QString& sent : readingsOfFile(feed.file)) {
            messages << sent;
            fed << FedBox{sent, preLabelOfMessage(session, sent)};
        }
    } else {
        int withoutCode = 0;
        for (const PreLabelBox& b : freePreLabelBoxes(session, line.id)) {
            if (b.alfa.trimmed().isEmpty()) {
                ++withoutCode;
                continue;
            }
            QString sent;
            try {
                sent = message(counter++, b.alfa, b.product, b.pieces, b.grams);
            } catch (const std::runtime_error& e) {
                simulatorErr() << "station: " << QString::fromUtf8(e.what()) << Qt::endl;
                return 2;
            }
            messages << sent;
            fed << FedBox{sent, b.serial};
        }
        if (withoutCode > 0)
            simulatorErr() << "station: " << withoutCode
                           << " pré-etiqueta(s) da linha sem código alfanumérico "
                           << "(id_alfa) ficam de fora: a esteira não as lê" << Qt::endl;
    }
    session.close();
    const qsizetype sent = boxesToSend(messages.size(), feed, line.id, QStringLiteral("mensagens"));
    if (sent == 0)
        return 1;
    messages = messages.mid(0, sent);
    fed.resize(sent);
    if (options.has(QStringLiteral("--no-read"))) {
        // The first box goes by with its pre-label unread; that pre-label stays free.
        messages[0] = unreadMessage(counter++);
        fed[0] = FedBox{messages[0], 0};
    }

    const StopSignals stopSignals;
    std::unique_ptr<AplipackPeer> peer;
    try {
        peer = std::make_unique<AplipackPeer>(line.host, line.port, messages);
    } catch (const std::runtime_error& e) {
        simulatorErr() << "station: " << QString::fromUtf8(e.what()) << Qt::endl;
        return 2;
    }
    simulatorOut() << "Linha " << line.id << " (" << line.description << "): escutando em " << peer->address()
                   << "; aguardando a conexão da estação (station run --line " << line.id << ")" << Qt::endl;
    const ProductionRecordWatch watch(line.databasePath, line.id);
    FeedTiming timing;
    timing.stationWaitMs = stationWaitMs;
    timing.intervalMs = feed.intervalMs;
    timing.dropEveryMs = feed.dropEveryMs;
    timing.downForMs = feed.downForMs;
    // The station weighs nothing on this line, but the record comes as on the direct line.
    timing.recordWaitMs = FeedTiming::recordWaitAfterWeighing(line.weighingTimeoutMs);
    BoxFeeder feeder(*peer, fed, watch, timing, line.description, stopSignals);
    return feeder.run();
}

AplipackPeer::AplipackPeer(const QString& host, int port, const QStringList& messages)
    : m_messages(messages) {
    const QHostAddress address = listenAddress(host);
    if (!m_server.listen(address, quint16(port)))
        throw std::runtime_error(
            QStringLiteral("não foi possível escutar em %1:%2, onde a estação se conecta: %3")
                .arg(address.toString())
                .arg(port)
                .arg(m_server.errorString())
                .toStdString());
    m_address = m_server.serverAddress();
    m_port = m_server.serverPort();
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
}

// The host restarts: it stops listening and its connection with the station goes.
bool AplipackPeer::drop() {
    m_server.close();
    if (m_station)
        m_station->abort();
    return true;
}

void AplipackPeer::restore() {
    if (!m_server.listen(m_address, m_port))
        throw std::runtime_error(QStringLiteral("não foi possível escutar de novo em %1:%2: %3")
                                     .arg(m_address.toString())
                                     .arg(m_port)
                                     .arg(m_server.errorString())
                                     .toStdString());
}

AplipackPeer::~AplipackPeer() {
    for (QTcpSocket* client : m_server.findChildren<QTcpSocket*>())
        QObject::disconnect(client, nullptr, nullptr, nullptr);
}

bool AplipackPeer::stationReady() const {
    return m_station && m_station->state() == QAbstractSocket::ConnectedState;
}

QString AplipackPeer::stationMissing(int waitedMs) const {
    return QStringLiteral("a estação não se conectou a %1 em %2 s; inicie a estação (station run) com o "
                          "simulador rodando: ela se conecta ao começar o ciclo")
        .arg(address())
        .arg(waitedMs / 1000.0);
}

void AplipackPeer::sendBox(qsizetype index) {
    if (!stationReady())
        throw std::runtime_error("a estação não está conectada");
    m_station->write(toWindows1252(m_messages[index]));
    m_station->flush();
}

QString AplipackPeer::address() const {
    return QStringLiteral("%1:%2").arg(m_server.serverAddress().toString()).arg(m_server.serverPort());
}

void AplipackPeer::accept() {
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        client->setParent(&m_server);
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // A station that starts its cycle again connects again: the newest connection is the one
        // its cycle reads.
        m_station = client;
        QObject::connect(client, &QTcpSocket::readyRead, client, [client] {
            const QByteArray bytes = client->readAll();
            if (!bytes.isEmpty())
                simulatorErr() << "station: a estação enviou, sem ser esperado: " << fromWindows1252(bytes)
                               << Qt::endl;
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, [this, client] {
            client->deleteLater();
            if (stationChanged)
                stationChanged();
        });
        if (stationChanged)
            stationChanged();
    }
}
