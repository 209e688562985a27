#include "raw_print_job.h"

namespace {

constexpr qsizetype kChunk = 64 * 1024;

} // namespace

RawPrintJob::RawPrintJob(PrintServer& server, const QString& printer)
    : m_server(server), m_printer(printer.toUtf8()) {}

RawPrintJob::~RawPrintJob() {
    if (m_id != 0 && !m_finished)
        cancel();
}

bool RawPrintJob::fail(int fallback, const QString& what) {
    m_status = PrintServer::lastFailure(fallback);
    m_error = QStringLiteral("Impressora %1: %2: %3")
                  .arg(QString::fromUtf8(m_printer), what, QString::fromUtf8(cupsLastErrorString()));
    return false;
}

bool RawPrintJob::create(const QString& title) {
    if (!m_server.connected()) {
        m_status = m_server.status();
        m_error = m_server.error();
        return false;
    }
    m_title = title.toUtf8();
    m_id = cupsCreateJob(m_server.http(), m_printer.constData(), m_title.constData(), 0, nullptr);
    if (m_id == 0)
        return fail(IPP_STATUS_ERROR_INTERNAL, QStringLiteral("trabalho não criado"));
    return true;
}

bool RawPrintJob::startDocument() {
    if (m_id == 0)
        return fail(IPP_STATUS_ERROR_INTERNAL, QStringLiteral("sem trabalho"));
    if (cupsStartDocument(m_server.http(), m_printer.constData(), m_id, m_title.constData(), CUPS_FORMAT_RAW,
                          1) != HTTP_STATUS_CONTINUE)
        return fail(IPP_STATUS_ERROR_INTERNAL, QStringLiteral("documento não iniciado"));
    m_documentOpen = true;
    return true;
}

bool RawPrintJob::write(const QByteArray& bytes) {
    if (!m_documentOpen)
        return fail(IPP_STATUS_ERROR_INTERNAL, QStringLiteral("documento não iniciado"));
    for (qsizetype at = 0; at < bytes.size(); at += kChunk) {
        const size_t length = size_t(std::min(kChunk, bytes.size() - at));
        if (cupsWriteRequestData(m_server.http(), bytes.constData() + at, length) != HTTP_STATUS_CONTINUE)
            return fail(IPP_STATUS_ERROR_INTERNAL, QStringLiteral("dados não enviados"));
    }
    return true;
}

bool RawPrintJob::finish() {
    if (!m_documentOpen)
        return fail(IPP_STATUS_ERROR_INTERNAL, QStringLiteral("documento não iniciado"));
    m_documentOpen = false;
    const ipp_status_t status = cupsFinishDocument(m_server.http(), m_printer.constData());
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE)
        return fail(status, QStringLiteral("trabalho não escalonado"));
    m_finished = true;
    return true;
}

void RawPrintJob::cancel() {
    if (m_id == 0 || m_finished)
        return;
    // A connection of its own: the job's connection may be halfway through a document.
    PrintServer server;
    if (server.connected())
        cupsCancelJob2(server.http(), m_printer.constData(), m_id, 1);
    m_finished = true;
}

bool RawPrintJob::send(const QString& title, const QByteArray& bytes) {
    return create(title) && startDocument() && write(bytes) && finish();
}
