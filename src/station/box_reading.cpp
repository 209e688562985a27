// The devices of a cycle and the reading of one box.
#include "reading_thread.h"

#include "station_controller.h"
#include "torfresma_server.h"

void TThreadLeitura::VerificarPerifericos() {
    Q_LinhaProducao.paramByName(QStringLiteral("id_linha_producao")).value =
        m_window.lineValue(QStringLiteral("id_linha_producao"));
    Q_LinhaProducao.open();
    if (m_vEsteira == u"Torfresma") {
        auto* server = new TorfresmaServer;
        m_server = server;
        // A new box wakes the cycle at once; the queue itself is thread-safe.
        connect(
            server, &TorfresmaServer::messageArrived, server, [this] { wake(); }, Qt::DirectConnection);
        connect(server, &TorfresmaServer::logLine, &m_window, &StationController::Monitoragem);
        const QVariant port = Q_LinhaProducao.fieldByName(QStringLiteral("port_automatizacao")).value();
        const QString host =
            Q_LinhaProducao.fieldByName(QStringLiteral("host_automatizacao")).asString().trimmed();
        QString error;
        if (!server->listen(quint16(port.toUInt()), host, &error))
            m_window.Advertencia(QStringLiteral("Não foi possível abrir a porta de comunicação \"") + error);
    }
}

QString TThreadLeitura::LeituraCaixa() {
    vERRO.clear();
    if (m_vEsteira == u"Torfresma") {
        // The next message of the conveyor; one identical to the last one taken is not taken again.
        QString message;
        const bool got = waitUntil([&] {
            while (m_server && m_server->hasMessage()) {
                message = m_server->takeMessage().trimmed();
                if (!message.isEmpty() && message != m_window.vControleValor)
                    return true;
            }
            return false;
        });
        if (!got)
            return QString();
        m_window.vControleValor = message;
        return message;
    }
    // The other links arrive with their own devices; until then the cycle waits for its stop.
    waitUntil([] { return false; });
    return QString();
}
