/*
 * Keeps the error codes in one table and derives three things from it: the text a box carries, the
 * number read back out of such a text, and the SQL that publishes the codes. The table is built on
 * first use and only read afterwards. Lookups index straight into it by enum value, so its rows
 * must follow the enum's order without a gap. A text begins with the code's name, which lets the
 * number be cut out again by position.
 */
#include "error_codes.h"

#include <QLocale>
#include <QStringList>

namespace {

QVector<ErrorCodeEntry> buildTable() {
    const QString read1 = QStringLiteral("CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g");
    const QString read2 = QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP%12345g");
    // An empty published text falls back to the station's wording, so a row gives one only where
    // the two differ, as ERROR_0020 does; ERROR_0001 passes {} merely to reach its examples.
    // Leaving the published table takes the last argument.
    auto entry = [](ErrorCode code, const char* name, const QString& text,
                    const QString& published = QString(), const QString& e1 = QString(),
                    const QString& e2 = QString(), bool inTable = true) {
        return ErrorCodeEntry{code, name, text, published.isEmpty() ? text : published, e1, e2, inTable};
    };
    using E = ErrorCode;
    // A new code goes into the enum and into this list at the same place: ERROR_9992 has the enum
    // value 23 and is row 23, counted from 0. Adding it to one of them alone would give later
    // codes their neighbour's text.
    return {
        entry(E::ERROR_0001, "ERROR_0001", QStringLiteral("Não leitura de pré-etiqueta na balança"), {},
              QStringLiteral("CB1_Balanza = 0000000000000000000000 Peso = 12345g"),
              QStringLiteral("0000000000000000000000%12345g")),
        entry(E::ERROR_0002, "ERROR_0002", QStringLiteral("Não leitura de peso na balança"), {},
              QStringLiteral("CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 00000g"),
              QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP%00000g")),
        entry(E::ERROR_0003, "ERROR_0003", QStringLiteral("Peso fora do range ou diferente com o primário"),
              {}, read1, read2),
        entry(E::ERROR_0004, "ERROR_0004",
              QStringLiteral("Código não gerado no encaixotamento (Caixa não existe)"), {}, read1, read2),
        entry(E::ERROR_0005, "ERROR_0005",
              QStringLiteral("Código com etiqueta de caixa gerada (Caixa já utilizada)"), {}, read1, read2),
        entry(E::ERROR_0006, "ERROR_0006", QStringLiteral("Código sem ordem de produção"), {}, read1,
              QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP")),
        entry(E::ERROR_0007, "ERROR_0007", QStringLiteral("Peso médio não coincide com pesagem"), {}, read1,
              read2),
        entry(E::ERROR_0008, "ERROR_0008", QStringLiteral("Peso abaixo do permitido"), {}, read1, read2),
        entry(E::ERROR_0009, "ERROR_0009", QStringLiteral("Peso acima do permitido"), {}, read1, read2),
        entry(E::ERROR_0010, "ERROR_0010", QStringLiteral("Não leitura de quantidade de peças"),
              QStringLiteral("ERROR_0010: Não leitura de quantidade de peças"), read1,
              QStringLiteral("CCCCCCCCCSSSSSSSSSST00%12345g")),
        entry(E::ERROR_0011, "ERROR_0011", QStringLiteral("Quantidade de peças abaixo do permitido")),
        entry(E::ERROR_0012, "ERROR_0012", QStringLiteral("Quantidade de peças acima do permitido")),
        entry(E::ERROR_0013, "ERROR_0013", QStringLiteral("Quantidade de OP acima do permitido")),
        entry(E::ERROR_0014, "ERROR_0014",
              QStringLiteral("Linha de produção não está ativa ou não pertence a linha automática")),
        entry(E::ERROR_0015, "ERROR_0015",
              QStringLiteral("Utilização de peso padrão fora do limite mínimo e máximo permitidos")),
        entry(E::ERROR_0016, "ERROR_0016", QStringLiteral("Item já concluído!")),
        entry(E::ERROR_0017, "ERROR_0017",
              QStringLiteral(
                  "Quantidade de peça informada ultrapassou a quantidade restante possível em relação a "
                  "matéria prima que entrou na produção!")),
        entry(E::ERROR_0018, "ERROR_0018", QStringLiteral("Coleta de amostra não realizada!")),
        entry(E::ERROR_0019, "ERROR_0019",
              QStringLiteral("Layout de etiqueta com diferença no tamanho de caracteres permitidos.")),
        entry(E::ERROR_0020, "ERROR_0020", QStringLiteral("Caixa selecionada para amostra."),
              QStringLiteral("Caixa selecionada para Coleta de Amostra.")),
        entry(E::ERROR_0021, "ERROR_0021",
              QStringLiteral("Esta O.P já atingiu a quantidade de peso programada para este produto!"),
              QStringLiteral("O.P já atingiu a quantidade de peso programada para este produto.")),
        entry(E::ERROR_0022, "ERROR_0022", QStringLiteral("Falta pesar o restante da O.P")),
        entry(E::ERROR_0023, "ERROR_0023", QStringLiteral("Não leitura de pré-etiqueta na Aplipack"), {}, {},
              {}, false),
        entry(E::ERROR_9992, "ERROR_9992", QStringLiteral("Erro na impressão da etiqueta testeira")),
        entry(E::ERROR_9993, "ERROR_9993",
              QStringLiteral("Erro ao montar estrutura de leitura: Quantidade de tag's divergente")),
        entry(E::ERROR_9994, "ERROR_9994",
              QStringLiteral("Erro ao buscar nomes da tag's na tabela de parâmetros")),
        entry(E::ERROR_9995, "ERROR_9995",
              QStringLiteral("Tag referente ao servidor divergente ou não parametrizada")),
        entry(E::ERROR_9996, "ERROR_9996",
              QStringLiteral("Tag referente ao identificador de leitura divergente ou não parametrizada")),
        entry(E::ERROR_9997, "ERROR_9997",
              QStringLiteral("Tag referente aos dados da balança divergente ou não parametrizada")),
        entry(E::ERROR_9998, "ERROR_9998",
              QStringLiteral("Tag referente a confirmação de leitura divergente ou não parametrizada")),
        entry(E::ERROR_9999, "ERROR_9999", QStringLiteral("Erro geral")),
    };
}

// Makes an SQL text literal. Doubling the apostrophe keeps it inside the literal: the "tag's" of
// ERROR_9993 becomes "tag''s", where a single one would end the text early.
QString quoted(const QString& text) {
    QString escaped = text;
    escaped.replace(u'\'', QStringLiteral("''"));
    return u'\'' + escaped + u'\'';
}

} // namespace

const QVector<ErrorCodeEntry>& errorCodes() {
    // Built once even if two threads ask first at the same moment; the reference handed out stays
    // valid until the program exits.
    static const QVector<ErrorCodeEntry> table = buildTable();
    return table;
}

QString errorName(ErrorCode code) {
    // The index is the enum value, not the number in the name. Casting a result of errorNumber()
    // to ErrorCode would therefore miss: 5 is the row of ERROR_0006.
    return QString::fromLatin1(errorCodes()[int(code)].name);
}

QString errorText(ErrorCode code) {
    const ErrorCodeEntry& e = errorCodes()[int(code)];
    return QString::fromLatin1(e.name) + QStringLiteral(": ") + e.description;
}

int errorNumber(const QString& message) {
    const QString text = message.trimmed();
    if (!text.contains(QStringLiteral("ERROR")))
        return 0;
    bool ok = false;
    // Takes positions 6 to 9 of the trimmed text: "ERROR_0005: ..." gives "0005", so 5. ERROR may
    // stand anywhere for the test above, but the digits are found only with the code in front:
    // "400: ERROR_0005" gives "RROR", which is no number, so 0.
    const int number = text.mid(6, 4).toInt(&ok);
    return ok ? number : 0;
}

QString listErrorSql() {
    QStringList rows;
    for (const ErrorCodeEntry& e : errorCodes()) {
        // Drops ERROR_0023, leaving 30 rows. The four values below go into one arg() call, which
        // fills the markers in a single pass, so the "%12345g" of an example is not taken for a
        // marker.
        if (!e.published)
            continue;
        // An empty example is NULL on Oracle; the published table shows it empty all the same.
        rows << QStringLiteral("SELECT %1 CODIGO, %2 DESCRICAO, %3 LABEL1, %4 LABEL2 FROM DUAL")
                    .arg(quoted(QString::fromLatin1(e.name)), quoted(e.publishedDescription),
                         quoted(e.example1), quoted(e.example2));
    }
    // UNION ALL promises no order, hence the sort by the first column. Names sort correctly as
    // text because their numbers have four digits: ERROR_0009 comes before ERROR_0010.
    return rows.join(QStringLiteral("\nUNION ALL\n")) + QStringLiteral("\nORDER BY 1");
}

// Worded here and not from the table's description, but it still opens with the name and a colon,
// so errorNumber() gives 22 for it as for errorText()'s form.
QString orderToFinishFirstText(const QString& order, double remainingKg) {
    // The locale is fixed so that the weight reads the same whatever the system's settings: 0.5
    // prints as 0,50.
    return QStringLiteral("%1: Operação não permitida! A O.P ( %2 ), falta pesar %3 Kg, é necessário "
                          "concluir a mesma!")
        .arg(errorName(ErrorCode::ERROR_0022), order,
             QLocale(QLocale::Portuguese, QLocale::Brazil).toString(remainingKg, 'f', 2));
}
