#include "scale_reader_settings.h"

#include "scale_parameters_query.h"
#include "session.h"
#include "sql_value.h"

namespace {

// A column of the row by name, without regard to case; Null as an invalid value.
class Row {
public:
    Row(const ResultSet& result) : m_result(result) {}
    QVariant value(const QString& column) const {
        for (qsizetype i = 0; i < m_result.columnNames.size(); ++i)
            if (m_result.columnNames[i].compare(column, Qt::CaseInsensitive) == 0)
                return m_result.rows.first()[i];
        return QVariant();
    }
    QString text(const QString& column) const {
        const QVariant v = value(column);
        return v.isValid() && !v.isNull() ? v.toString() : QString();
    }
    int number(const QString& column) const {
        const QVariant v = value(column);
        return v.isValid() && !v.isNull() ? v.toInt() : 0;
    }

private:
    const ResultSet& m_result;
};

} // namespace

std::optional<ScaleReaderSettings> ScaleReaderSettings::load(Session& session, const QString& station,
                                                             int company) {
    // The very statement the station loads its parameters with.
    const ResultSet result = session.run(
        scaleParametersSql(ScaleItemFilter::DefaultItemOnly, false),
        {Bind{QStringLiteral("NOME_ESTACAO"), station}, Bind{QStringLiteral("CODIGO_EMPRESA"), company}});
    if (result.rows.isEmpty())
        return std::nullopt;
    const Row row(result);
    ScaleReaderSettings s;
    s.communication = row.text(QStringLiteral("COMUNICACAO")).trimmed();
    s.networkScale = s.communication.compare(QStringLiteral("I"), Qt::CaseInsensitive) == 0;
    s.scalePort = row.text(QStringLiteral("PORTA")).trimmed();
    s.scaleAddress = row.text(QStringLiteral("IP")).trimmed();
    s.scaleNetworkPort = row.number(QStringLiteral("IP_PORTA"));
    s.frame.startCode = row.number(QStringLiteral("INICIO_STRING"));
    s.frame.endCode = row.number(QStringLiteral("FIM_STRING"));
    s.frame.weightPosition = row.number(QStringLiteral("POSICOES_PESO"));
    s.frame.weightSize = row.number(QStringLiteral("TAMANHO_STRING"));
    s.frame.decimals = row.number(QStringLiteral("NUMERO_DECIMAIS"));
    s.frame.stableChar = row.text(QStringLiteral("CARACTER_ESTAB")).left(1);
    s.frame.stablePosition = row.number(QStringLiteral("POSICOES_ESTAB"));
    s.frame.frameLength = row.number(QStringLiteral("TAMANHO_BUFFER"));
    s.readerPort = row.text(QStringLiteral("PORTA_LEITOR")).trimmed();
    s.readerStart = row.text(QStringLiteral("STRING_INICIO_LEITOR"));
    s.readerStop = row.text(QStringLiteral("STRING_FIM_LEITOR"));
    return s;
}
