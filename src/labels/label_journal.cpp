#include "label_journal.h"

#include "session.h"
#include "sql_value.h"

#include <stdexcept>

namespace {

const char* const kColumns =
    "id_fila_etiqueta, estacao, porta_impressora, id_lote_entrada, id_producao_automatica, numero_caixa, "
    "id_layout_exp, via, conteudo, situacao, tentativas, ultimo_erro, data_criacao, data_envio, reimpressao, "
    "usuario";

QString viaCode(JournalLabel::Via via) {
    switch (via) {
    case JournalLabel::Via::PortText:
        return QStringLiteral("P");
    case JournalLabel::Via::PortFile:
        return QStringLiteral("A");
    case JournalLabel::Via::Spooler:
        return QStringLiteral("S");
    }
    return QStringLiteral("P");
}

JournalLabel::Via viaOf(const QString& code) {
    if (code == u"A")
        return JournalLabel::Via::PortFile;
    if (code == u"S")
        return JournalLabel::Via::Spooler;
    return JournalLabel::Via::PortText;
}

QString stateCode(JournalLabel::State state) {
    switch (state) {
    case JournalLabel::State::Queued:
        return QStringLiteral("F");
    case JournalLabel::State::Sent:
        return QStringLiteral("E");
    case JournalLabel::State::Failed:
        return QStringLiteral("X");
    }
    return QStringLiteral("F");
}

JournalLabel::State stateOf(const QString& code) {
    if (code == u"E")
        return JournalLabel::State::Sent;
    if (code == u"X")
        return JournalLabel::State::Failed;
    return JournalLabel::State::Queued;
}

// A number bound as null when it is 0 (no record).
QVariant idOrNull(qint64 id) {
    return id > 0 ? QVariant(qlonglong(id)) : QVariant();
}

QDateTime dateOf(const QVariant& value) {
    return sqlvalue::isNull(value) ? QDateTime() : sqlvalue::toDateTime(value);
}

} // namespace

QString JournalLabel::stateText() const {
    switch (state) {
    case State::Queued:
        return QStringLiteral("na fila");
    case State::Sent:
        return QStringLiteral("enviada");
    case State::Failed:
        return QStringLiteral("falhou");
    }
    return QString();
}

LabelJournal::LabelJournal(Session& session) : m_session(session) {}

JournalLabel LabelJournal::fromRow(const QVector<QVariant>& row) {
    JournalLabel label;
    label.id = row[0].toLongLong();
    label.station = sqlvalue::toText(row[1]);
    label.port = sqlvalue::toText(row[2]);
    label.boxRecordId = row[3].toLongLong();
    label.productionRecordId = row[4].toLongLong();
    label.boxNumber = sqlvalue::toText(row[5]);
    label.layoutId = row[6].toLongLong();
    label.via = viaOf(sqlvalue::toText(row[7]));
    label.content = sqlvalue::toText(row[8]);
    label.state = stateOf(sqlvalue::toText(row[9]));
    label.attempts = row[10].toInt();
    label.lastError = sqlvalue::toText(row[11]);
    label.created = dateOf(row[12]);
    label.sent = dateOf(row[13]);
    label.reprint = row[14].toInt() == 1;
    label.user = sqlvalue::toText(row[15]);
    return label;
}

qint64 LabelJournal::add(const JournalLabel& label) {
    const qint64 id = m_session.run(QStringLiteral("select velda_pcp.sq_fila_etiqueta.nextval id from dual"))
                          .rows[0][0]
                          .toLongLong();
    m_session.run(
        QStringLiteral(
            "insert into velda_pcp.fila_etiqueta (%1) values (:id, :estacao, :porta, :lote, :registro, "
            ":numero, :layout, :via, :conteudo, :situacao, 0, :erro, sysdate, null, :reimpressao, "
            ":usuario)")
            .arg(QLatin1String(kColumns)),
        {{QStringLiteral("id"), qlonglong(id)},
         {QStringLiteral("estacao"), label.station},
         {QStringLiteral("porta"), label.port},
         {QStringLiteral("lote"), idOrNull(label.boxRecordId)},
         {QStringLiteral("registro"), idOrNull(label.productionRecordId)},
         {QStringLiteral("numero"), label.boxNumber},
         {QStringLiteral("layout"), qlonglong(label.layoutId)},
         {QStringLiteral("via"), viaCode(label.via)},
         {QStringLiteral("conteudo"), label.content},
         {QStringLiteral("situacao"), stateCode(label.state)},
         {QStringLiteral("erro"), label.lastError},
         {QStringLiteral("reimpressao"), label.reprint ? 1 : 0},
         {QStringLiteral("usuario"), label.user}});
    return id;
}

std::optional<JournalLabel> LabelJournal::nextQueued(const QString& station, const QString& port) {
    // The oldest first: labels leave a printer in the order the boxes were answered.
    const ResultSet rows = m_session.run(
        QStringLiteral("select %1 from velda_pcp.fila_etiqueta where id_fila_etiqueta = (select "
                       "min(id_fila_etiqueta) from velda_pcp.fila_etiqueta where estacao = :estacao and "
                       "porta_impressora = :porta and situacao = 'F')")
            .arg(QLatin1String(kColumns)),
        {{QStringLiteral("estacao"), station}, {QStringLiteral("porta"), port}});
    if (rows.rows.isEmpty())
        return std::nullopt;
    return fromRow(rows.rows.first());
}

void LabelJournal::markSent(const JournalLabel& label) {
    Transaction unit(m_session); // one durable commit for both marks
    m_session.run(QStringLiteral("update velda_pcp.fila_etiqueta set situacao = 'E', data_envio = sysdate, "
                                 "tentativas = nvl(tentativas, 0) + 1, ultimo_erro = null "
                                 "where id_fila_etiqueta = :id"),
                  {{QStringLiteral("id"), qlonglong(label.id)}});
    if (label.boxRecordId > 0 && !label.reprint)
        m_session.run(QStringLiteral("update velda_pcp.lote_entrada set data_impressa = sysdate "
                                     "where id_lote_entrada = :id and data_impressa is null"),
                      {{QStringLiteral("id"), qlonglong(label.boxRecordId)}});
    unit.commit();
}

void LabelJournal::noteFailedAttempt(qint64 id, const QString& error) {
    m_session.run(QStringLiteral("update velda_pcp.fila_etiqueta set tentativas = nvl(tentativas, 0) + 1, "
                                 "ultimo_erro = :erro where id_fila_etiqueta = :id"),
                  {{QStringLiteral("erro"), error.left(4000)}, {QStringLiteral("id"), qlonglong(id)}});
}

void LabelJournal::markFailed(qint64 id, const QString& error) {
    m_session.run(QStringLiteral("update velda_pcp.fila_etiqueta set situacao = 'X', ultimo_erro = :erro "
                                 "where id_fila_etiqueta = :id"),
                  {{QStringLiteral("erro"), error.left(4000)}, {QStringLiteral("id"), qlonglong(id)}});
}

std::optional<JournalLabel> LabelJournal::find(qint64 id) {
    const ResultSet rows =
        m_session.run(QStringLiteral("select %1 from velda_pcp.fila_etiqueta where id_fila_etiqueta = :id")
                          .arg(QLatin1String(kColumns)),
                      {{QStringLiteral("id"), qlonglong(id)}});
    if (rows.rows.isEmpty())
        return std::nullopt;
    return fromRow(rows.rows.first());
}

int LabelJournal::queuedCount(const QString& station, const QString& port) {
    return m_session
        .run(QStringLiteral("select count(*) from velda_pcp.fila_etiqueta where estacao = :estacao and "
                            "porta_impressora = :porta and situacao = 'F'"),
             {{QStringLiteral("estacao"), station}, {QStringLiteral("porta"), port}})
        .rows[0][0]
        .toInt();
}

QStringList LabelJournal::portsWithQueued(const QString& station) {
    QStringList ports;
    const ResultSet rows = m_session.run(
        QStringLiteral(
            "select distinct porta_impressora from velda_pcp.fila_etiqueta where estacao = :estacao "
            "and situacao = 'F' order by porta_impressora"),
        {{QStringLiteral("estacao"), station}});
    for (const auto& row : rows.rows)
        ports << sqlvalue::toText(row[0]);
    return ports;
}

QVector<JournalLabel> LabelJournal::unsentSince(const QDateTime& from) {
    const ResultSet rows = m_session.run(
        QStringLiteral(
            "select id_fila_etiqueta, id_lote_entrada, id_producao_automatica, numero_caixa, situacao, "
            "tentativas, ultimo_erro from velda_pcp.fila_etiqueta fe where situacao in ('F', 'X') "
            "and data_criacao >= :desde and not exists (select 1 from velda_pcp.fila_etiqueta s "
            "where s.id_lote_entrada = fe.id_lote_entrada and s.situacao = 'E' and "
            "s.id_fila_etiqueta > fe.id_fila_etiqueta) order by id_fila_etiqueta"),
        {{QStringLiteral("desde"), from}});
    QVector<JournalLabel> labels;
    for (const auto& row : rows.rows) {
        JournalLabel label;
        label.id = row[0].toLongLong();
        label.boxRecordId = row[1].toLongLong();
        label.productionRecordId = row[2].toLongLong();
        label.boxNumber = sqlvalue::toText(row[3]);
        label.state = stateOf(sqlvalue::toText(row[4]));
        label.attempts = row[5].toInt();
        label.lastError = sqlvalue::toText(row[6]);
        labels << label;
    }
    return labels;
}

QVector<JournalLabel> LabelJournal::list(const Filter& filter) {
    QString where = QStringLiteral("1 = 1");
    QVector<Bind> binds;
    if (filter.failedOnly)
        where += QStringLiteral(" and (situacao = 'X' or (situacao = 'F' and ultimo_erro is not null))");
    if (!filter.boxNumber.isEmpty()) {
        where += QStringLiteral(
            " and id_lote_entrada is not null and ltrim(numero_caixa, '0') = ltrim(:numero, '0')");
        binds.push_back({QStringLiteral("numero"), filter.boxNumber});
    }
    binds.push_back({QStringLiteral("limite"), filter.limit});
    const ResultSet rows = m_session.run(
        QStringLiteral("select %1 from (select %1, row_number() over (order by id_fila_etiqueta desc) ordem "
                       "from velda_pcp.fila_etiqueta where %2) t where ordem <= :limite order by "
                       "id_fila_etiqueta desc")
            .arg(QLatin1String(kColumns), where),
        binds);
    QVector<JournalLabel> labels;
    for (const auto& row : rows.rows)
        labels << fromRow(row);
    return labels;
}

std::optional<JournalLabel> LabelJournal::newestForBox(const QString& boxNumber) {
    Filter filter;
    filter.boxNumber = boxNumber.trimmed();
    if (filter.boxNumber.isEmpty())
        return std::nullopt;
    for (const JournalLabel& made : list(filter))
        if (made.state != JournalLabel::State::Failed && !made.content.isEmpty())
            return made;
    return std::nullopt;
}

JournalLabel LabelJournal::reprint(const QString& boxNumber, const QString& user) {
    if (boxNumber.trimmed().isEmpty())
        throw std::runtime_error("informe o número da caixa");
    std::optional<JournalLabel> again = newestForBox(boxNumber);
    if (!again)
        throw std::runtime_error(
            QStringLiteral("a caixa %1 não tem etiqueta no diário de etiquetas para reimprimir")
                .arg(boxNumber)
                .toStdString());
    again->state = JournalLabel::State::Queued;
    again->reprint = true;
    again->user = user;
    again->lastError.clear();
    again->id = add(*again);
    return *again;
}
