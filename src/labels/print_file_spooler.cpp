#include "print_file_spooler.h"

#include "current_printer.h"
#include "print_file.h"
#include "print_server.h"
#include "raw_print_job.h"

#include <QFileInfo>

namespace {

constexpr int kSpoolerMessageFontSize = 9;

QString withCode(const QString& text, int code) {
    return text + QStringLiteral("\r\rCódigo Técnico do Erro => ") + QString::number(code);
}

} // namespace

int ImprimeArquivoSpooler(const QString& fileName, const MessageStep& show) {
    const auto tell = [&](const QString& text) {
        if (show)
            show(text, kSpoolerMessageFontSize);
    };

    PrintServer server;
    const QString printer = server.connected() ? currentPrinterName(server) : QString();
    if (!server.hasPrinter(printer)) {
        tell(QStringLiteral(
            "Impressora Padrão não localizada !\rCaso não exista impressora Padrão Instale uma ou use "
            "impressão diretamente para porta da Impressora selecionando por exemplo a porta "
            "\"LPT1\"!"));
        return server.status();
    }

    RawPrintJob job(server, printer);
    if (!job.create(QFileInfo(fileName).fileName())) {
        tell(withCode(QStringLiteral("Problemas ao adicionar a impressão na fila de Impressão!"),
                      job.status()));
        return job.status();
    }

    // The file goes whole or not at all.
    const std::optional<QByteArray> content = readPrintFile(fileName);
    int code = 0;
    if (!content)
        code = IPP_STATUS_ERROR_DOCUMENT_ACCESS;
    else if (!job.startDocument() || !job.write(*content))
        code = job.status();
    if (code != 0) {
        job.cancel();
        tell(withCode(QStringLiteral("Problemas ao transferir dados da impressão para fila de Impressão!"),
                      code));
        return code;
    }

    if (!job.finish()) {
        tell(
            withCode(QStringLiteral("Problemas ao escalonar impressão na fila de Impressão!"), job.status()));
        return job.status();
    }
    return 0;
}
