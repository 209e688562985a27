#include "print_server.h"

#include <sys/socket.h>

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr double kRequestTimeoutSeconds = 20.0;

// A request that has waited kRequestTimeoutSeconds for the server fails instead of waiting on.
int giveUp(http_t*, void*) {
    return 0;
}

} // namespace

PrintServer::PrintServer() {
    const char* host = cupsServer();
    m_http =
        httpConnect2(host, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs, nullptr);
    if (!m_http) {
        m_status = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        m_error = QStringLiteral("Servidor de impressão %1 não responde").arg(QString::fromUtf8(host));
        return;
    }
    httpSetTimeout(m_http, kRequestTimeoutSeconds, giveUp, nullptr);
}

PrintServer::~PrintServer() {
    if (m_http)
        httpClose(m_http);
}

int PrintServer::lastFailure(int fallback) {
    const ipp_status_t status = cupsLastError();
    return status > IPP_STATUS_OK_EVENTS_COMPLETE ? int(status) : fallback;
}

void PrintServer::fail(int fallback, const QString& what) {
    m_status = lastFailure(fallback);
    m_error = what + QStringLiteral(": ") + QString::fromUtf8(cupsLastErrorString());
}

QStringList PrintServer::printers() {
    QStringList names;
    if (!m_http)
        return names;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(m_http, &dests);
    for (int i = 0; i < count; ++i) {
        // Instances are saved option sets of a printer, not printers of their own.
        if (!dests[i].instance)
            names.append(QString::fromUtf8(dests[i].name));
    }
    cupsFreeDests(count, dests);
    return names;
}

QString PrintServer::defaultPrinter() {
    if (!m_http)
        return QString();
    cups_dest_t* dest = cupsGetNamedDest(m_http, nullptr, nullptr);
    if (!dest)
        return QString();
    const QString name = QString::fromUtf8(dest->name);
    cupsFreeDests(1, dest);
    return name;
}

bool PrintServer::hasPrinter(const QString& name) {
    if (!m_http)
        return false;
    if (name.isEmpty()) {
        m_status = IPP_STATUS_ERROR_NOT_FOUND;
        m_error = QStringLiteral("Nenhuma impressora instalada");
        return false;
    }
    cups_dest_t* dest = cupsGetNamedDest(m_http, name.toUtf8().constData(), nullptr);
    if (!dest) {
        fail(IPP_STATUS_ERROR_NOT_FOUND, QStringLiteral("Impressora %1").arg(name));
        return false;
    }
    cupsFreeDests(1, dest);
    return true;
}
