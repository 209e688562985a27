#include "simulated_line.h"

#include "simulator_console.h"

#include <algorithm>

qsizetype boxesToSend(qsizetype available, const FeedOptions& feed, int line, const QString& fileHolds) {
    if (available == 0) {
        simulatorErr() << "station: nada a enviar: "
                       << (feed.file.isEmpty()
                               ? QStringLiteral("nenhuma pré-etiqueta de hoje livre na linha %1").arg(line)
                               : QStringLiteral("o arquivo %1 não tem %2").arg(feed.file, fileHolds))
                       << Qt::endl;
        return 0;
    }
    if (feed.count > available)
        simulatorErr() << "station: só há " << available << " caixa(s) para enviar" << Qt::endl;
    return feed.count > 0 ? std::min<qsizetype>(available, feed.count) : available;
}
