#include "box_number.h"

#include "query.h"
#include "query_helpers.h"
#include "session.h"

QString formatNumberPattern(qint64 value, const QString& pattern) {
    const bool negative = value < 0;
    QString digits = QString::number(negative ? -value : value);
    if (digits == u"0")
        digits.clear(); // a zero is written only by '0' placeholders
    int placeholders = 0;
    for (const QChar c : pattern)
        placeholders += (c == u'0' || c == u'#') ? 1 : 0;
    QString out;
    int next = digits.size() - 1;
    int seen = 0;
    for (int i = pattern.size() - 1; i >= 0; --i) {
        const QChar c = pattern[i];
        if (c != u'0' && c != u'#') {
            out.prepend(c);
            continue;
        }
        ++seen;
        if (seen == placeholders && next >= 0) {
            out.prepend(digits.left(next + 1)); // what does not fit goes in front
            next = -1;
        } else if (next >= 0) {
            out.prepend(digits[next--]);
        } else if (c == u'0') {
            out.prepend(u'0');
        }
    }
    if (placeholders == 0)
        out += digits;
    return negative ? u'-' + out : out;
}

QString GeraNumeroCaixa(int lineId, const QString& databaseName, QString* factoryCode, QString* failure) {
    const auto fail = [failure](const QString& why) {
        if (failure)
            *failure = why;
        return QString();
    };
    // A statement that fails here must not take the caller's unit with it (a server ends a unit's
    // work at its first failed statement): each attempt is a unit of its own, nested in the caller's.
    Session& session = Query(QString(), databaseName).session();
    QString factory;
    QString factoryProblem;
    try {
        Transaction attempt(session);
        Query line(QStringLiteral("select codigo_fabrica from velda_pcp.linha_producao "
                                  "where id_linha_producao = :id_linha_producao"),
                   databaseName);
        line.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(lineId);
        line.open();
        factory = line.fieldByName(QStringLiteral("codigo_fabrica")).asString();
        attempt.commit();
        if (factoryCode)
            *factoryCode = factory;
    } catch (const std::exception& e) {
        // The number is still made; only a pattern that prints the factory needs it.
        factoryProblem = QString::fromUtf8(e.what());
    }
    try {
        Transaction attempt(session);
        const QVariant company =
            LookupValue(QStringLiteral("VELDA_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                        QStringLiteral("ID_LINHA_PRODUCAO"), QString(), lineId);
        Query parameters(QStringLiteral("select p.*, e.sif, p.imprime_empresa\n"
                                        "from velda_pcp.parametro_numero_etiqueta p\n"
                                        "join velda_fis.empresa e on p.codigo_empresa = e.codigo_empresa\n"
                                        "where e.codigo_empresa = :codigo_empresa"),
                         databaseName);
        parameters.paramByName(QStringLiteral("codigo_empresa")).value = company;
        parameters.open();
        const QString pattern = parameters.fieldByName(QStringLiteral("formato_numero_caixa")).asString();
        const bool printsFactory = parameters.fieldByName(QStringLiteral("imprime_empresa")).asInteger() == 1;
        const qint64 running = qint64(NextSequenceValue(QStringLiteral("VELDA_PCP.SQ_NUMERO_CAIXA")));
        attempt.commit();
        QString number =
            formatNumberPattern(running, pattern.isEmpty() ? QStringLiteral("00000000") : pattern);
        if (printsFactory) {
            bool numeric = false;
            const qint64 code = factory.trimmed().toLongLong(&numeric);
            if (!numeric)
                return fail(factoryProblem.isEmpty()
                                ? QStringLiteral("o código de fábrica da linha %1 (\"%2\") não é um número")
                                      .arg(lineId)
                                      .arg(factory)
                                : QStringLiteral("o código de fábrica da linha %1 não pôde ser lido: %2")
                                      .arg(lineId)
                                      .arg(factoryProblem));
            number += formatNumberPattern(code, QStringLiteral("000"));
        }
        return number;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
