#include "pre_label_boxes.h"

#include "arguments.h"
#include "session.h"
#include "sql_value.h"

#include <QFile>
#include <QRegularExpression>
#include <cmath>

QVector<PreLabelBox> freePreLabelBoxes(Session& session, int line) {
    const ResultSet rows = session.run(
        QStringLiteral("select pe.id_pre_etiqueta, pr.codigo_produto, pe.pecas, pe.peso_liquido, pe.tara, "
                       "pr.peso_liquido peso_produto, pr.peso_bruto, pr.tara_producao, em.peso_embalagem, "
                       "pr.utiliza_embalagem_plastica, pr.peso_embalagem_plastica, pe.id_alfa "
                       "from velda_pcp.pre_etiqueta pe "
                       "join velda_ven.produto pr on pr.sequencial_produto = pe.sequencial_produto "
                       "left join velda_ven.embalagem em on em.codigo_embalagem = pr.codigo_embalagem "
                       "where pe.id_linha_producao = :linha and trunc(pe.data_criacao) = trunc(sysdate) "
                       "and not exists (select 1 from velda_pcp.producao_automatica pa "
                       "where pa.id_pre_etiqueta = pe.id_pre_etiqueta and pa.id_lote_entrada is not null) "
                       "order by pe.id_pre_etiqueta"),
        {Bind{QStringLiteral("linha"), line}});
    QVector<PreLabelBox> boxes;
    for (const auto& r : rows.rows) {
        PreLabelBox box;
        box.serial = r[0].toLongLong();
        box.product = qint64(std::llround(r[1].toDouble()));
        box.pieces = sqlvalue::isNull(r[2]) || r[2].toInt() <= 0 ? 1 : r[2].toInt();
        double productTare = r[7].toDouble() + r[8].toDouble();
        if (r[9].toInt() == 1)
            productTare += r[10].toDouble();
        double kg = 0;
        if (!sqlvalue::isNull(r[3]) && r[3].toDouble() > 0)
            kg = r[3].toDouble() + (sqlvalue::isNull(r[4]) ? productTare : r[4].toDouble());
        else if (!sqlvalue::isNull(r[6]) && r[6].toDouble() > 0)
            kg = r[6].toDouble();
        else if (!sqlvalue::isNull(r[5]) && r[5].toDouble() > 0)
            kg = r[5].toDouble() + productTare;
        else
            kg = 20.0 + productTare; // a plain box of meat
        box.grams = std::llround(kg * 1000);
        box.alfa = sqlvalue::isNull(r[11]) ? QString() : r[11].toString();
        boxes << box;
    }
    return boxes;
}

QString readingText(qint64 product, qint64 preLabel, int pieces, qint64 grams) {
    return QString::number(product).rightJustified(9, u'0') +
           QString::number(preLabel).rightJustified(10, u'0') + QStringLiteral("R1 ") +
           QString::number(pieces).rightJustified(2, u'0') + u'%' + QString::number(grams) + u'g';
}

qint64 preLabelOfReading(const QString& reading) {
    const QString serial = reading.mid(9, 10);
    static const QRegularExpression digits(QStringLiteral("^\\d{10}$"));
    return digits.match(serial).hasMatch() ? serial.toLongLong() : 0;
}

QStringList readingsOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(QStringLiteral("não foi possível ler o arquivo %1").arg(path));
    QStringList readings;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString reading = line.trimmed();
        if (!reading.isEmpty())
            readings << reading;
    }
    return readings;
}
