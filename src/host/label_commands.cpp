#include "label_commands.h"

#include "arguments.h"
#include "database_error.h"
#include "label_journal.h"
#include "module_settings.h"
#include "plant_session.h"
#include "session.h"
#include "zpl_preview.h"

#include <QTextStream>
#include <stdexcept>

namespace {

QString when(const QDateTime& at) {
    return at.isValid() ? at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QStringLiteral("-");
}

QString kind(const JournalLabel& label) {
    if (label.reprint)
        return QStringLiteral("reimpressão (%1)").arg(label.user);
    return label.productionRecordId > 0 ? QStringLiteral("etiqueta de erro") : QStringLiteral("caixa");
}

} // namespace

int runLabelsCommand(const QStringList& args) {
    const Arguments options(QStringLiteral("labels"), args);
    Session session(QStringLiteral("station_labels"));
    openPlantSession(session, options.database(), options.user(), hostSettings());
    LabelJournal::Filter filter;
    filter.failedOnly = options.has(QStringLiteral("--failed"));
    filter.boxNumber = options.value(QStringLiteral("--box"));
    filter.limit = options.number(QStringLiteral("--limit"), 50, 1);
    const QVector<JournalLabel> labels = LabelJournal(session).list(filter);
    QTextStream out(stdout);
    if (labels.isEmpty()) {
        out << "nenhuma etiqueta no diário" << (filter.failedOnly ? " com falha" : "")
            << (filter.boxNumber.isEmpty() ? QString() : QStringLiteral(" da caixa %1").arg(filter.boxNumber))
            << '\n';
        return 0;
    }
    out << "id | caixa | tipo | impressora | situação | tentativas | pedida | enviada | último erro\n";
    for (const JournalLabel& l : labels)
        out << l.id << " | " << l.boxNumber << " | " << kind(l) << " | " << (l.port.isEmpty() ? "-" : l.port)
            << " | " << l.stateText() << " | " << l.attempts << " | " << when(l.created) << " | "
            << when(l.sent) << " | " << (l.lastError.isEmpty() ? QStringLiteral("-") : l.lastError) << '\n';
    return 0;
}

int runReprintCommand(const QStringList& args) {
    const Arguments options(QStringLiteral("reprint"), args);
    const QString box = options.required(QStringLiteral("--box"));
    Session session(QStringLiteral("station_reprint"));
    openPlantSession(session, options.database(), options.user(), hostSettings());
    JournalLabel again;
    try {
        Transaction unit(session);
        again = LabelJournal(session).reprint(box, session.user());
        unit.commit();
    } catch (const DatabaseError&) {
        throw;
    } catch (const std::runtime_error& e) {
        QTextStream(stderr) << "station: " << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
    QTextStream(stdout) << "etiqueta da caixa " << again.boxNumber << " na fila da impressora " << again.port
                        << " da estação " << again.station << " (id " << again.id
                        << "): a estação a envia quando estiver aberta\n";
    return 0;
}

int runLabelCommand(const QStringList& args) {
    const Arguments options(QStringLiteral("label"), args);
    const QString box = options.required(QStringLiteral("--box"));
    const QString png = options.required(QStringLiteral("--png"));
    Session session(QStringLiteral("station_label"));
    openPlantSession(session, options.database(), options.user(), hostSettings());
    QTextStream err(stderr);
    // The newest label of the box that has a text: what was (or is to be) printed.
    const std::optional<JournalLabel> label = LabelJournal(session).newestForBox(box);
    if (!label) {
        err << "station: a caixa " << box << " não tem etiqueta no diário de etiquetas\n";
        return 1;
    }
    const ZplPreview::Result picture = ZplPreview::render(label->content);
    if (!picture.ok()) {
        err << "station: a etiqueta da caixa " << label->boxNumber
            << " não pôde ser desenhada: " << picture.error << '\n';
        return 1;
    }
    QString why;
    if (!picture.savePng(png, &why)) {
        err << "station: " << why << '\n';
        return 1;
    }
    for (const QString& warning : picture.warnings)
        err << "aviso: " << warning << '\n';
    if (!picture.skipped.isEmpty())
        err << "comandos não desenhados: " << picture.skipped.join(u' ') << '\n';
    QTextStream(stdout) << "etiqueta da caixa " << label->boxNumber << " (" << label->stateText() << ") em "
                        << png << '\n';
    return 0;
}
