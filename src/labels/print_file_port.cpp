#include "print_file_port.h"

#include "print_file.h"
#include "printer_channel.h"
#include "spooler.h"
#include "windows1252.h"

#include <QFileInfo>

namespace {

constexpr int kPortMessageFontSize = 20;

} // namespace

bool ImprimeArquivoPorta(const QString& fileName, const QString& portName, const MessageStep& show) {
    bool failed = false;
    const auto tell = [&](const QString& text) {
        failed = true;
        if (show)
            show(text, kPortMessageFontSize);
    };

    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.exists() || info.isDir())
        return true;

    const std::optional<QByteArray> content = readPrintFile(fileName);
    if (!content) {
        tell(QStringLiteral("Problemas ao ler o arquivo de impressão ") + quotedPath(fileName) + u'!');
        return failed;
    }
    QString text = fromWindows1252(*content);
    text.remove(u'\r');
    text.remove(u'\n');
    if (text.isEmpty())
        return failed;

    if (portName.compare(u"GENERIC", Qt::CaseInsensitive) == 0) {
        if (!EnviaSpoolerRaw(portName, text))
            tell(QStringLiteral("Problemas ao abrir conexão com a porta ") + portName +
                 QStringLiteral(" da impressora !"));
        return failed;
    }

    const std::unique_ptr<PrinterChannel> channel = printerChannel(portName, CurrentPrinterNames::TsprnOrPrn);
    if (!channel->open()) {
        tell(QStringLiteral("Problemas ao abrir a porta ") + portName + QStringLiteral(" da impressora !"));
        return failed;
    }
    if (!channel->write(toWindows1252(text + QStringLiteral("\r\n"))))
        tell(QStringLiteral("Problemas ao enviar dados para a impressora !"));
    if (!channel->close())
        tell(QStringLiteral("Problemas ao fechar a conexão com a impressora !"));
    return failed;
}
