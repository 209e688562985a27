// Label layouts: filling a template, printing a template layout and its failures, the column
// expressions of a field-built layout and the lines it writes. A real temporary database; the
// printer is a function that keeps what it was sent.
#include "connection.h"
#include "database_error.h"
#include "field_label.h"
#include "label_parameters.h"
#include "layout_usage.h"
#include "query_helpers.h"
#include "template_label.h"
#include "test_database.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

struct Sent {
    QStringList texts;
    QStringList ports;
    LabelSender sender() {
        return [this](const QString& text, const QString& port) {
            texts << text;
            ports << port;
        };
    }
};

} // namespace

class LabelLayoutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;

    void addLayout(int id, const QString& sql, const QVariant& t203, const QVariant& t300 = QVariant(),
                   const QVariant& t600 = QVariant(), int novo = 1) {
        db->run(
            "insert into velda_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, "
            "layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi) values (:id, 'Teste', :sql, 1, "
            ":novo, :a, :b, :c)",
            {{"id", id}, {"sql", sql}, {"novo", novo}, {"a", t203}, {"b", t300}, {"c", t600}});
    }
    void setResolution(const QVariant& code) {
        db->run("update velda_pcp.parametro_balanca set resolucao_impressora_zebra = :r", {{"r", code}});
    }
    QString failureOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const DatabaseError& e) {
            return e.message();
        }
        return QString();
    }

private slots:
    void init() {
        db = std::make_unique<TestDatabase>(true, "OPERADOR", GetStationName());
        db->setCompany(1); // the demo station's company
        forgetLayoutStamps();
    }
    void cleanup() { db.reset(); }

    void fillingATemplate_data() {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QString>("filled");
        QTest::newRow("every spelling once the column's own is there") << "^FD<<PESO>>^FS^FD<<peso>>^FS"
                                                                       << "^FD12.5^FS^FD12.5^FS";
        QTest::newRow("only another spelling: left alone") << "^FD<<peso>>^FS"
                                                           << "^FD<<peso>>^FS";
        QTest::newRow("UNICODE: hexadecimal UTF-16") << "^FD<<UNICODE NOME>>^FS"
                                                     << "^FDAB^FS";
        QTest::newRow("a column the query lacks stays") << "<<LOTE>> <<PESO>>"
                                                        << "<<LOTE>> 12.5";
        QTest::newRow("several columns, repeated") << "<<NOME>>/<<PESO>>/<<NOME>>"
                                                   << "41004200/12.5/41004200";
    }
    void fillingATemplate() {
        QFETCH(QString, templ);
        QFETCH(QString, filled);
        QCOMPARE(fillTemplate(templ, {"PESO", "NOME"}, {"12.5", "41004200"}), filled);
    }

    // Filling in one pass gives what the rule gives column after column, for templates made of
    // placeholders in every case, broken brackets and values that hold brackets themselves.
    void fillingInOnePassKeepsTheRule() {
        const QStringList pieces{"<<",   ">>",       "<",        ">",   "PESO", "peso", "NOME",
                                 "Nome", "UNICODE ", "unicode ", "^FD", "x",    " "};
        const QStringList valueChoices{"12.5", "", "<<NOME>>", "a>b", "41004200", "3C003E00"};
        QRandomGenerator random(20261215);
        for (int round = 0; round < 5000; ++round) {
            QString templ;
            const int length = 1 + int(random.bounded(12));
            for (int i = 0; i < length; ++i)
                templ += pieces[int(random.bounded(pieces.size()))];
            const QStringList columns =
                round % 7 == 0 ? QStringList{"PESO", "NOME", "PESO"} : QStringList{"PESO", "NOME"};
            QVector<QString> values;
            for (qsizetype c = 0; c < columns.size(); ++c)
                values << valueChoices[int(random.bounded(round % 3 == 0 ? valueChoices.size() : 2))];
            const QString expected = fillTemplateColumnByColumn(templ, columns, values);
            const QString filled = fillTemplate(templ, columns, values);
            if (filled != expected)
                QFAIL(qPrintable(
                    QStringLiteral("%1 with %2: %3, not %4")
                        .arg(templ, QStringList(values.begin(), values.end()).join('|'), filled, expected)));
        }
    }

    // Each row of the data query is one label, at the station's resolution.
    void templateLayout_data() {
        QTest::addColumn<QVariant>("resolution");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("203 dpi, three rows") << QVariant(1) << QStringList{"A1", "A2", "A3"};
        QTest::newRow("300 dpi") << QVariant(2) << QStringList{"B1", "B2", "B3"};
        QTest::newRow("600 dpi") << QVariant(3) << QStringList{"C1", "C2", "C3"};
        QTest::newRow("another code: empty text") << QVariant(4) << QStringList{"", "", ""};
        QTest::newRow("no scale parameters: 203 dpi") << QVariant() << QStringList{"A1", "A2", "A3"};
    }
    void templateLayout() {
        QFETCH(QVariant, resolution);
        QFETCH(QStringList, texts);
        if (resolution.isValid())
            setResolution(resolution);
        else
            db->run("delete velda_pcp.parametro_balanca");
        addLayout(100, "select 1 n from dual union all select 2 from dual union all select 3 from dual",
                  "A<<N>>", "B<<N>>", "C<<N>>");
        Sent sent;
        QVERIFY(ImprimeEtiquetaZPL({}, "/dev/null", 100, sent.sender()));
        QCOMPARE(sent.texts, texts);
        QCOMPARE(sent.ports, QStringList(3, "/dev/null"));
        QVERIFY(!db->scalar("select data_utilizacao from velda_ven.layout_exp where id_layout_exp = 100")
                     .isNull());
    }

    // A layout's use is stamped once a minute at most, not with a durable write per label.
    void layoutUseStampedOnceAMinute() {
        addLayout(108, "select 1 n from dual", "X");
        Sent sent;
        const QString stamp = "select data_utilizacao from velda_ven.layout_exp where id_layout_exp = 108";
        QVERIFY(ImprimeEtiquetaZPL({}, "p", 108, sent.sender()));
        QVERIFY(!db->scalar(stamp).isNull());
        db->run("update velda_ven.layout_exp set data_utilizacao = null where id_layout_exp = 108");
        QVERIFY(ImprimeEtiquetaZPL({}, "p", 108, sent.sender()));
        QVERIFY(db->scalar(stamp).isNull());
        QCOMPARE(sent.texts.size(), 2);
    }

    void templateWithoutRowsPrintsNothing() {
        addLayout(101, "select 1 n from dual where 1 = 0", "X");
        Sent sent;
        QVERIFY(ImprimeEtiquetaZPL({}, "p", 101, sent.sender()));
        QVERIFY(sent.texts.isEmpty());
    }

    // The request's data reach the data query as its parameters, with their types.
    void parametersOfTheRequest() {
        addLayout(102,
                  "select :NUMERO_CAIXA || '/' || to_char(:PESO_LIQUIDO, 'FM990D000') || '/' || "
                  "to_char(:DATA_VALIDADE, 'DD/MM/YYYY') || '/' || :QUANTIDADE || '/' || :ID_LOTE_ENTRADA "
                  "|| '/' || :CODIGO_EMPRESA t from dual",
                  "<<T>>");
        TEtiqueta request;
        request.numeroCaixa = "000123";
        request.pesoLiquido = 20.5;
        request.dataValidade = QDateTime(QDate(2027, 3, 1), QTime(0, 0));
        request.qtdPC = 4;
        request.idLoteEntrada = 77.0;
        request.idLinhaProducao = 1; // the demo's line 1 belongs to company 1
        const TParametrosEtiquetaList list = labelParameters(
            request, LayoutKind::Template,
            db->scalar("select sql from velda_ven.layout_exp where id_layout_exp = 102").toString());
        QCOMPARE(list.Count(), 6);
        QVERIFY(list.GetParam("numero_caixa"));
        QVERIFY(!list.GetParam("PESO"));
        Sent sent;
        QVERIFY(ImprimeEtiquetaZPL(list, "p", 102, sent.sender()));
        QCOMPARE(sent.texts, QStringList{"000123/20.500/01/03/2027/4/77/1"});
    }

    void templateFailures_data() {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("message");
        QTest::newRow("no layout") << 999 << "Layout Etiqueta (999) não localizado. Por favor verifique.";
        QTest::newRow("a field-built layout")
            << 103 << "Layout Etiqueta (103) não localizado. Por favor verifique.";
        QTest::newRow("blank SQL")
            << 104 << "O campo Comando SQL do Layout Etiqueta (104) está vazio. Por favor verifique.";
        QTest::newRow("blank template of the resolution")
            << 105 << "O campo Código ZPL 203 dpi do Layout Etiqueta (105) está vazio. Por favor verifique.";
        QTest::newRow("a parameter no request offers")
            << 106
            << "Parâmetro (VALOR_X) informado no SQL do Layout de Etiqueta (106) não previsto na Rotina de "
               "Impressão";
    }
    void templateFailures() {
        QFETCH(int, layout);
        QFETCH(QString, message);
        addLayout(103, "select 1 n from dual", "X", {}, {}, 0);
        addLayout(104, "   ", "X");
        addLayout(105, "select 1 n from dual", "  ", "Y");
        addLayout(106, "select :VALOR_X n from dual", "X");
        Sent sent;
        QCOMPARE(failureOf([&] { ImprimeEtiquetaZPL({}, "p", layout, sent.sender()); }), message);
        QVERIFY(sent.texts.isEmpty());
    }

    void aValueThatCannotTakeItsType() {
        addLayout(107, "select :PESO n from dual", "X");
        TParametrosEtiquetaList list;
        list.Add({"PESO", QString("doze"), LabelDataType::Float});
        Sent sent;
        QCOMPARE(failureOf([&] { ImprimeEtiquetaZPL(list, "p", 107, sent.sender()); }),
                 QStringLiteral("Atenção Problemas no parâmetro PESO com valor doze e tipo de dados 6"));
    }

    void fieldExpressions_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("columnType");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<bool>("trim");
        QTest::addColumn<QString>("expression");
        const int none = int(FieldType::Unknown), number = int(FieldType::Float),
                  date = int(FieldType::DateTime), text = int(FieldType::Text);
        QTest::newRow("constant, fixed") << "C" << none << true << false << " RPAD('^X''A', 6) AS X2";
        QTest::newRow("constant, fixed, trimmed") << "C" << none << true << true << " TRIM('^X''A') AS X2";
        QTest::newRow("constant") << "C" << none << false << false << "'^X''A' AS X2";
        QTest::newRow("constant, trimmed") << "C" << none << false << true << " TRIM('^X''A') AS X2";
        const QString nls = "'NLS_NUMERIC_CHARACTERS='',.'''";
        QTest::newRow("number, fixed") << "V" << number << true << false
                                       << " RPAD(TRIM(TO_CHAR(\"Peso\", 'FM0''0', " + nls + ")), 6) AS X2";
        QTest::newRow("number, fixed, trimmed")
            << "V" << number << true << true << " TRIM(TO_CHAR(\"Peso\", 'FM0''0', " + nls + ")) AS X2";
        QTest::newRow("number") << "V" << number << false << false
                                << " TO_CHAR(\"Peso\", 'FM0''0', " + nls + ") AS X2";
        QTest::newRow("number, trimmed")
            << "V" << number << false << true << " TRIM( TO_CHAR(\"Peso\", 'FM0''0', " + nls + ")) AS X2";
        QTest::newRow("date, fixed") << "V" << date << true << false
                                     << " RPAD(TO_CHAR(\"Peso\" , 'FM0''0'), 6) AS X2";
        QTest::newRow("date, trimmed")
            << "V" << date << false << true << " TRIM( TO_CHAR(\"Peso\" , 'FM0''0')) AS X2";
        QTest::newRow("text, fixed") << "V" << text << true << false << " RPAD(\"Peso\", 6) AS X2";
        QTest::newRow("text") << "V" << text << false << false << " \"Peso\" AS X2";
        QTest::newRow("text, UNICODE") << "U" << text << false << true << " TRIM(\"Peso\") AS X2UNICODE";
        QTest::newRow("a column of another type") << "V" << int(FieldType::Blob) << false << false << "";
    }
    void fieldExpressions() {
        QFETCH(QString, type);
        QFETCH(int, columnType);
        QFETCH(bool, fixed);
        QFETCH(bool, trim);
        QFETCH(QString, expression);
        LayoutField field;
        field.recordOrder = 2;
        field.type = type;
        field.format = "FM0'0";
        field.width = 6;
        field.content = type == u"C" ? "^X'A" : "Peso";
        field.fixed = fixed;
        field.trim = trim;
        bool direct = false;
        QCOMPARE(MontaCampoLayout(field, FieldType(columnType), &direct), expression);
        QCOMPARE(direct, type == u"U");
    }

    // Columns of one record share a line; a line is trimmed at both ends, padding inside stays.
    void fieldLabelLinesAndText() {
        const QStringList columns{"X1", "X1", "X2", "X3", "X3"};
        const QVector<QVector<QString>> rows{{"^XA   ", "^FO10,10", " 12,50 ", "\t^FD", "x^XZ  "},
                                             {"^XA", "^FO20,20", "7,00", "^FD", "y^XZ"}};
        QCOMPARE(uniqueColumnNames(columns), (QStringList{"X1", "X1_1", "X2", "X3", "X3_1"}));
        QCOMPARE(fieldLabelLines(columns, rows),
                 (QStringList{"^XA   ^FO10,10", "12,50", "^FDx^XZ", "^XA^FO20,20", "7,00", "^FDy^XZ"}));
        QCOMPARE(fieldLabelText({"X1", "X2UNICODE"}, {{"^FD", "41004200"}, {"|", "4300"}}),
                 QStringLiteral("^FDAB|C"));
        QCOMPARE(fieldLabelQuery({}, "select 1 from dual"),
                 QStringLiteral("SELECT NULL LINHA FROM (select 1 from dual)"));
        QCOMPARE(fieldLabelQuery({" \"A\" AS X1", "'^XZ' AS X2"}, "q"),
                 QStringLiteral("SELECT  \"A\" AS X1, \r'^XZ' AS X2   FROM (q)"));
    }
};

QTEST_GUILESS_MAIN(LabelLayoutTest)
#include "label_layout_test.moc"
