#include "label_job.h"

#include "box_number.h"
#include "database_error.h"
#include "field_label.h"
#include "label_messages.h"
#include "label_parameters.h"
#include "layout_usage.h"
#include "print_file_port.h"
#include "print_file_spooler.h"
#include "printer_port.h"
#include "printer_queue.h"
#include "query.h"
#include "query_helpers.h"
#include "template_label.h"
#include "windows1252.h"

#include <chrono>
#include <thread>

namespace {

struct Settings {
    std::mutex mutex;
    int pauseMs = 800;
    LabelOutput output = printerOutput();
    // Jobs still running.
    int live = 0;
    std::condition_variable allEnded;
};

Settings& settings() {
    static Settings s;
    return s;
}

// A failure of a field-built label that the operator is told as a layout error.
struct LayoutFailure {
    QString text;
};

} // namespace

LabelOutput printerOutput() {
    LabelOutput output;
    output.sendText = EnviaPortaImpressora;
    output.openPrintFile = [](const QString& boxNumber) { return std::make_unique<PrintFile>(boxNumber); };
    output.sendFileToPort = ImprimeArquivoPorta;
    output.sendFileToSpooler = ImprimeArquivoSpooler;
    return output;
}

// --- Completion -----------------------------------------------------------------------------------

void LabelCompletion::finish(bool printed) {
    {
        std::lock_guard lock(m_mutex);
        m_printed = printed;
        m_finished = true;
    }
    m_done.notify_all();
}

bool LabelCompletion::waitUntilFinished(int pollMs, const std::function<bool()>& giveUp) const {
    std::unique_lock lock(m_mutex);
    while (!m_finished.load()) {
        if (giveUp && giveUp())
            return false;
        m_done.wait_for(lock, std::chrono::milliseconds(pollMs));
    }
    return true;
}

// --- The job --------------------------------------------------------------------------------------

void TGeraEtiquetaTesteira::setPauseAfterPrintMs(int ms) {
    std::lock_guard lock(settings().mutex);
    settings().pauseMs = ms;
}

int TGeraEtiquetaTesteira::pauseAfterPrintMs() {
    std::lock_guard lock(settings().mutex);
    return settings().pauseMs;
}

void TGeraEtiquetaTesteira::setOutput(LabelOutput output) {
    std::lock_guard lock(settings().mutex);
    settings().output = std::move(output);
}

LabelOutput TGeraEtiquetaTesteira::output() {
    std::lock_guard lock(settings().mutex);
    return settings().output;
}

void TGeraEtiquetaTesteira::waitForAll() {
    {
        std::unique_lock lock(settings().mutex);
        settings().allEnded.wait(lock, [] { return settings().live == 0; });
    }
    PrinterQueue::module().waitIdle();
}

TGeraEtiquetaTesteira::TGeraEtiquetaTesteira(const TEtiqueta& etq)
    : etiqueta(etq.detached()), m_output(output()), m_completion(std::make_shared<LabelCompletion>()) {
    const QString name = etiqueta.dataBaseName.trimmed();
    dataBaseNameThread = name.isEmpty() ? QStringLiteral("data_base") : name;
}

TGeraEtiquetaTesteira::TGeraEtiquetaTesteira(const TEtiqueta& etq, RenderedLabel* rendered)
    : TGeraEtiquetaTesteira(etq) {
    m_rendered = rendered;
    // Every send is kept as the piece the printer would receive, and counts as sent.
    const auto keepFile = [rendered](JournalLabel::Via via, const QString& file) {
        const std::optional<QByteArray> bytes = readPrintFile(file);
        if (!bytes)
            return false;
        rendered->pieces.push_back({via, fromWindows1252(*bytes)});
        return true;
    };
    m_output.sendText = [rendered](const QString& text, const QString&) {
        if (!text.trimmed().isEmpty()) // a blank text is never sent
            rendered->pieces.push_back({JournalLabel::Via::PortText, text});
    };
    m_output.sendFileToPort = [keepFile](const QString& file, const QString&, const MessageStep&) {
        return !keepFile(JournalLabel::Via::PortFile, file);
    };
    m_output.sendFileToSpooler = [keepFile](const QString& file, const MessageStep&) {
        return keepFile(JournalLabel::Via::Spooler, file) ? 0 : 1;
    };
}

RenderedLabel TGeraEtiquetaTesteira::render(const TEtiqueta& etq) {
    RenderedLabel rendered;
    TGeraEtiquetaTesteira job(etq, &rendered);
    try {
        job.numberIfNeeded();
        rendered.made = job.ImprimeEtiqueta();
    } catch (const std::exception& e) {
        rendered.made = false;
        job.MostraMensagem(QString::fromUtf8(e.what()), 20);
    }
    return rendered;
}

void TGeraEtiquetaTesteira::send(const RenderedLabel::Piece& piece, const QString& port) {
    const LabelOutput out = output();
    if (piece.via == JournalLabel::Via::PortText) {
        out.sendText(piece.content, port);
        return;
    }
    // A print file again, with the lines the label was made of.
    PrintFile file(QStringLiteral("fila"));
    QStringList lines = piece.content.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& line : std::as_const(lines))
        file.writeLine(line);
    file.close();
    QString said;
    const MessageStep keep = [&said](const QString& text, int) {
        if (!said.isEmpty())
            said += u' ';
        said += text;
    };
    if (piece.via == JournalLabel::Via::PortFile) {
        if (out.sendFileToPort(file.path(), port, keep))
            throw PrinterError(said.isEmpty() ? QStringLiteral("o arquivo de impressão não pôde ser lido") : said);
    } else if (const int code = out.sendFileToSpooler(file.path(), keep); code != 0) {
        throw PrinterError(said.isEmpty() ? QStringLiteral("a fila de impressão recusou a etiqueta (código %1)").arg(code)
                                          : said);
    }
    file.remove();
}

std::shared_ptr<const LabelCompletion> TGeraEtiquetaTesteira::CriarEtq(const TEtiqueta& etq) {
    auto* job = new TGeraEtiquetaTesteira(etq);
    std::shared_ptr<const LabelCompletion> completion = job->m_completion;
    {
        std::lock_guard lock(settings().mutex);
        ++settings().live;
    }
    const auto run = [job] {
        job->Execute();
        delete job;
        // Told under the lock: whoever waits for the jobs to end (and then frees what they used)
        // returns only once this thread has let the lock go.
        std::lock_guard lock(settings().mutex);
        --settings().live;
        settings().allEnded.notify_all();
    };
    try {
        // Port jobs go to the printer queue in the order the station asks for labels; spooler jobs
        // (error labels) run alongside on threads of their own.
        if (etq.usaSpoolImpressora)
            std::thread(run).detach();
        else
            PrinterQueue::module().enqueue(run);
    } catch (...) {
        {
            std::lock_guard lock(settings().mutex);
            --settings().live;
        }
        delete job;
        throw;
    }
    return completion;
}

void TGeraEtiquetaTesteira::numberIfNeeded() {
    if (!etiqueta.numeroCaixa.isEmpty())
        return;
    // A number that cannot be made leaves the label with an empty one.
    QString factoryCode;
    etiqueta.numeroCaixa = GeraNumeroCaixa(int(etiqueta.idLinhaProducao), dataBaseNameThread, &factoryCode);
    if (!factoryCode.isEmpty())
        etiqueta.codigoFabricaCodBar = factoryCode;
}

void TGeraEtiquetaTesteira::Execute() {
    try {
        numberIfNeeded();
        etiquetaImpressa = ImprimeEtiqueta();
        if (etiquetaImpressa) {
            const int pause = pauseAfterPrintMs();
            if (pause > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
    } catch (const std::exception& e) {
        // Nothing leaves the job's thread: what was not caught by a step is still told.
        etiquetaImpressa = false;
        MostraMensagem(QString::fromUtf8(e.what()), 20);
    }
    m_completion->finish(etiquetaImpressa);
}

bool TGeraEtiquetaTesteira::ImprimeEtiqueta() {
    Query layout(
        QStringLiteral("select id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, sql, ativo,\n"
                       "       nvl(novo_layout, 0) novo_layout,\n"
                       "       layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi\n"
                       "from velda_ven.layout_exp\n"
                       "where id_layout_exp = :ID_LAYOUT"),
        dataBaseNameThread);
    layout.paramByName(QStringLiteral("ID_LAYOUT")).setAsFloat(etiqueta.idLayoutImpressao);
    layout.open();
    const QString id = layoutIdText(etiqueta.idLayoutImpressao);
    if (layout.isEmpty()) {
        MostraMensagem(QStringLiteral("Verifique a existência do Layout Informado(%1)!").arg(id), 20);
        return false;
    }
    const QString sql = layout.fieldByName(QStringLiteral("sql")).asString();
    if (layout.fieldByName(QStringLiteral("novo_layout")).asFloat() == 1)
        return printTemplate(TemplateLayout::from(layout));
    return printFieldBuilt(sql, id, layout.fieldByName(QStringLiteral("descricao")).asString(),
                           layout.fieldByName(QStringLiteral("ativo")).isNull() ||
                               layout.fieldByName(QStringLiteral("ativo")).asFloat() != 0);
}

bool TGeraEtiquetaTesteira::printTemplate(const TemplateLayout& layout) {
    try {
        const TParametrosEtiquetaList parameters =
            labelParameters(etiqueta, LayoutKind::Template, layout.sql, dataBaseNameThread);
        return printTemplateLayout(layout, parameters, etiqueta.portaImpressora, etiqueta.idLayoutImpressao,
                                   m_output.sendText, dataBaseNameThread, !m_rendered);
    } catch (const DatabaseError& e) {
        MostraMensagem(e.message(), 20);
    } catch (const std::exception& e) {
        MostraMensagem(QString::fromUtf8(e.what()), 20);
    }
    return false;
}

bool TGeraEtiquetaTesteira::printFieldBuilt(const QString& sql, const QString& id, const QString& description,
                                            bool active) {
    const MessageStep show = [this](const QString& text, int fontSize) { MostraMensagem(text, fontSize); };
    bool printed = false;
    bool lineMode = true;
    bool fileComplete = false;
    std::unique_ptr<PrintFile> printFile;
    try {
        try {
            printFile = m_output.openPrintFile(etiqueta.numeroCaixa);
            if (!active) {
                const QString inactive =
                    QStringLiteral("O Layout Informado(%1) encontra-se inativo! Por favor, verifique!")
                        .arg(id);
                MostraMensagem(inactive, 20);
                throw LayoutFailure{inactive};
            }

            // The data query gives the columns' types; its rows are not read.
            Query data(sql, dataBaseNameThread);
            const TParametrosEtiquetaList parameters =
                labelParameters(etiqueta, LayoutKind::FieldBuilt, sql, dataBaseNameThread);
            bindLabelParameters(data, parameters, LayoutKind::FieldBuilt, id);
            data.open();

            Query fields(QStringLiteral("select r.ordem ordem_registro, l.id_layout_exp_campo, "
                                        "l.id_layout_exp_registro, l.ordem, l.tipo, l.formato, l.tamanho,\n"
                                        "       l.conteudo, l.nome, l.elimina_espaco_vazio, r.fixo\n"
                                        "from velda_ven.layout_exp_campo l\n"
                                        "join velda_ven.layout_exp_registro r\n"
                                        "  on r.id_layout_exp_registro = l.id_layout_exp_registro\n"
                                        "where r.id_layout_exp = :id_layout_exp\n"
                                        "order by r.ordem, l.ordem"),
                         dataBaseNameThread);
            fields.paramByName(QStringLiteral("id_layout_exp")).setAsFloat(etiqueta.idLayoutImpressao);
            fields.open();
            QStringList expressions;
            for (fields.first(); !fields.eof(); fields.next()) {
                LayoutField field;
                field.recordOrder = int(fields.fieldByName(QStringLiteral("ordem_registro")).asInteger());
                field.type = fields.fieldByName(QStringLiteral("tipo")).asString();
                field.format = fields.fieldByName(QStringLiteral("formato")).asString();
                field.width = int(fields.fieldByName(QStringLiteral("tamanho")).asInteger());
                field.content = fields.fieldByName(QStringLiteral("conteudo")).asString();
                field.trim = fields.fieldByName(QStringLiteral("elimina_espaco_vazio")).asFloat() == 1;
                field.fixed = fields.fieldByName(QStringLiteral("fixo")).asFloat() == 1;
                FieldType type = FieldType::Unknown;
                if (field.type == u"V" || field.type == u"U") {
                    // The column is named as a quoted identifier (the embedded database matches it
                    // without regard to case, as it does any identifier).
                    int column = -1;
                    for (int c = 0; c < data.fieldCount() && column < 0; ++c)
                        if (data.field(c).name().compare(field.content, Qt::CaseInsensitive) == 0)
                            column = c;
                    if (column < 0)
                        throw DatabaseError(
                            DatabaseError::Category::NotFound,
                            QStringLiteral("campo %1 não encontrado no SQL do layout").arg(field.content));
                    type = data.field(column).type();
                }
                const QString expression = MontaCampoLayout(field, type, &Impressaodll);
                if (!expression.isEmpty())
                    expressions << expression;
            }
            lineMode = !Impressaodll;

            Query label(fieldLabelQuery(expressions, sql), dataBaseNameThread);
            for (Param& p : label.params())
                for (const Param& bound : std::as_const(data.params()))
                    if (bound.name.compare(p.name, Qt::CaseInsensitive) == 0)
                        p.value = bound.value;
            label.open();
            if (label.isEmpty()) {
                QString text = QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (%1) ! "
                                              "Parametros: ")
                                   .arg(id);
                for (const Param& p : std::as_const(data.params()))
                    text += p.name + QStringLiteral(" = ") + sqlvalue::toText(p.value) + u'\r';
                text += QStringLiteral("Total parametros: ") + QString::number(data.params().size());
                MostraMensagem(text, 20);
                if (etiqueta.idLayoutImpressao != 0 && !m_rendered)
                    stampLayoutUse(dataBaseNameThread, etiqueta.idLayoutImpressao);
                Impressaodll = false;
                return false;
            }

            QStringList columns;
            for (int c = 0; c < label.fieldCount(); ++c)
                columns << label.field(c).name().toUpper();
            QVector<QVector<QString>> rows;
            for (label.first(); !label.eof(); label.next()) {
                QVector<QString> row;
                for (int c = 0; c < label.fieldCount(); ++c)
                    row << label.field(c).asString();
                rows << row;
            }
            if (lineMode) {
                for (const QString& line : fieldLabelLines(columns, rows))
                    printFile->writeLine(line);
                printFile->close();
                fileComplete = true;
            } else {
                try {
                    m_output.sendText(fieldLabelText(columns, rows), etiqueta.portaImpressora);
                    printed = true;
                } catch (const std::exception&) {
                    printed = false; // counted as not printed, without a message
                }
            }
        } catch (const LayoutFailure&) {
            throw;
        } catch (const DatabaseError& e) {
            throw LayoutFailure{e.message()};
        } catch (const std::exception& e) {
            throw LayoutFailure{QString::fromUtf8(e.what())};
        }
    } catch (const LayoutFailure& failure) {
        MostraMensagem(
            QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r%1 - %2!\r\r%3")
                .arg(id, description, failure.text),
            9);
        printed = false;
        fileComplete = false;
    }

    if (etiqueta.idLayoutImpressao != 0 && !m_rendered) {
        try {
            stampLayoutUse(dataBaseNameThread, etiqueta.idLayoutImpressao);
        } catch (const std::exception&) {
            // The stamp is for the layouts' housekeeping; a label is not lost for it.
        }
    }
    if (lineMode && fileComplete) {
        if (etiqueta.usaSpoolImpressora)
            printed = m_output.sendFileToSpooler(printFile->path(), show) == 0;
        else
            printed = !m_output.sendFileToPort(printFile->path(), etiqueta.portaImpressora, show);
    }
    if (printFile)
        printFile->remove();
    Impressaodll = false;
    return printed;
}

void TGeraEtiquetaTesteira::MostraMensagem(const QString& text, int fontSize) {
    if (m_rendered) {
        m_rendered->messages << text;
        return;
    }
    mensagemSincronizada = text;
    tamanhoFonteMsg = fontSize;
    disparaSomErro = true;
    labelmessages::showAndWait(mensagemSincronizada, tamanhoFonteMsg, disparaSomErro);
}
