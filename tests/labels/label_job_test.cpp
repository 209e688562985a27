// The label job on its own thread: missing layouts, the printer queue's order, spooler jobs that
// do not wait, box numbering, and field-built labels in line and direct mode. A real temporary
// database; the printer routines are functions that keep what they were given.
#include "connection.h"
#include "label_job.h"
#include "label_messages.h"
#include "query_helpers.h"
#include "test_database.h"

#include <QtTest>
#include <future>
#include <mutex>

namespace {

// What the printer routines were handed, from the jobs' threads.
struct Printer {
    std::mutex mutex;
    QStringList texts;        // sent to a port
    QList<QStringList> files; // lines written into print files
    QStringList fileSends;    // "porta:<port>" or "spool"
    std::function<void(const QString&)> beforeSend;

    LabelOutput output(const QString& folder) {
        LabelOutput out;
        out.sendText = [this](const QString& text, const QString&) {
            if (beforeSend)
                beforeSend(text);
            std::lock_guard lock(mutex);
            texts << text;
        };
        out.openPrintFile = [folder](const QString& box) {
            return std::make_unique<PrintFile>(box, PrintFile::Clock(), folder + "/");
        };
        out.sendFileToPort = [this](const QString& file, const QString& port, const MessageStep&) {
            keepFile(file, "porta:" + port);
            return false;
        };
        out.sendFileToSpooler = [this](const QString& file, const MessageStep&) {
            keepFile(file, "spool");
            return 0;
        };
        return out;
    }
    // The lines of a print file as it is sent (Windows-1252, CR LF after each line).
    void keepFile(const QString& file, const QString& where) {
        QFile f(file);
        const QString content = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
        QStringList lines = content.split("\r\n");
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        std::lock_guard lock(mutex);
        files << lines;
        fileSends << where;
    }
    QStringList sentTexts() {
        std::lock_guard lock(mutex);
        return texts;
    }
};

struct Message {
    QString text;
    int fontSize;
    bool sound;
};

} // namespace

class LabelJobTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    QTemporaryDir folder;
    std::unique_ptr<Printer> printer;
    QList<Message> messages; // shown on the main thread

    void addTemplateLayout(int id, const QString& sql, const QString& templ) {
        db->run("insert into velda_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, "
                "layout_etiqueta) values (:id, 'Teste', :sql, 1, 1, :t)",
                {{"id", id}, {"sql", sql}, {"t", templ}});
    }
    // A field-built layout: records of (order, fixed) and fields of (record, order, type, format,
    // width, content, trim).
    void addFieldLayout(int id, const QString& sql, bool active,
                        const QList<std::tuple<int, int, QString, QString, int, QString, int>>& fields,
                        bool fixed = false) {
        db->run("insert into velda_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout) values "
                "(:id, 'Campos', :sql, :a, 0)",
                {{"id", id}, {"sql", sql}, {"a", active ? 1 : 0}});
        QSet<int> records;
        int fieldId = id * 100;
        for (const auto& [record, order, type, format, width, content, trim] : fields) {
            if (!records.contains(record)) {
                records.insert(record);
                db->run("insert into velda_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, "
                        "ordem, "
                        "fixo) values (:r, :id, :o, :f)",
                        {{"r", id * 10 + record}, {"id", id}, {"o", record}, {"f", fixed ? 1 : 0}});
            }
            db->run(
                "insert into velda_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, "
                "tipo, formato, tamanho, conteudo, elimina_espaco_vazio) values (:c, :r, :o, :t, :f, :w, :x, "
                ":e)",
                {{"c", ++fieldId},
                 {"r", id * 10 + record},
                 {"o", order},
                 {"t", type},
                 {"f", format},
                 {"w", width},
                 {"x", content},
                 {"e", trim}});
        }
    }
    std::shared_ptr<const LabelCompletion> print(double layout, const QString& box = "00012345",
                                                 bool spooler = false) {
        TEtiqueta request;
        request.numeroCaixa = box;
        request.portaImpressora = "porta-teste";
        request.usaSpoolImpressora = spooler;
        request.idLayoutImpressao = layout;
        request.idLinhaProducao = 1;
        request.pesoLiquido = 12.5;
        return TGeraEtiquetaTesteira::CriarEtq(request);
    }
    QStringList messageTexts() const {
        QStringList texts;
        for (const Message& m : messages)
            texts << m.text;
        return texts;
    }

private slots:
    void init() {
        db = std::make_unique<TestDatabase>(true, "OPERADOR", GetStationName());
        db->setCompany(1);
        printer = std::make_unique<Printer>();
        TGeraEtiquetaTesteira::setOutput(printer->output(folder.path()));
        TGeraEtiquetaTesteira::setPauseAfterPrintMs(0);
        messages.clear();
        labelmessages::install([this](const QString& text, int size, bool sound) {
            messages << Message{text, size, sound};
        });
    }
    void cleanup() {
        TGeraEtiquetaTesteira::waitForAll();
        labelmessages::uninstall();
        db.reset();
    }

    void aMissingLayoutIsToldAndTheJobEnds_data() {
        QTest::addColumn<double>("layout");
        QTest::newRow("an id without layout") << 999.0;
        QTest::newRow("no layout found by the station") << 0.0;
    }
    void aMissingLayoutIsToldAndTheJobEnds() {
        QFETCH(double, layout);
        const auto job = print(layout);
        QTRY_VERIFY(job->processoTerminado());
        QVERIFY(!job->printed());
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text,
                 QStringLiteral("Verifique a existência do Layout Informado(%1)!").arg(layout));
        QCOMPARE(messages[0].fontSize, 20);
        QVERIFY(messages[0].sound);
        // The printer queue is free again.
        addTemplateLayout(100, "select :NUMERO_CAIXA n from dual", "<<N>>");
        const auto next = print(100);
        QTRY_VERIFY(next->processoTerminado());
        QVERIFY(next->printed());
    }

    // Labels leave the printer queue in the order the station asked for them.
    void portJobsPrintInTheOrderTheyWereCreated() {
        addTemplateLayout(100, "select :NUMERO_CAIXA n from dual", "<<N>>");
        QStringList asked;
        std::vector<std::shared_ptr<const LabelCompletion>> jobs;
        for (int i = 0; i < 30; ++i) {
            asked << QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
            jobs.push_back(print(100, asked.last()));
        }
        for (const auto& job : jobs)
            QTRY_VERIFY(job->processoTerminado());
        QCOMPARE(printer->sentTexts(), asked);
    }

    // A spooler job (an error label) does not wait for the port jobs ahead of it.
    void aSpoolerJobDoesNotWait() {
        addTemplateLayout(100, "select :NUMERO_CAIXA n from dual", "<<N>>");
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        printer->beforeSend = [released](const QString& text) {
            if (text == u"00000001")
                released.wait(); // the printer of the first label hangs
        };
        const auto stuck = print(100, "00000001");
        const auto behind = print(100, "00000002");
        const auto spooled = print(100, "00000003", true);
        QTRY_VERIFY(spooled->processoTerminado());
        QVERIFY(!stuck->processoTerminado());
        QVERIFY(!behind->processoTerminado());
        release.set_value();
        QTRY_VERIFY(behind->processoTerminado());
        QCOMPARE(printer->sentTexts(), (QStringList{"00000003", "00000001", "00000002"}));
    }

    // A request without a number gets one from the box numbering; one with a number keeps it.
    void boxNumbering() {
        addTemplateLayout(100, "select :NUMERO_CAIXA n from dual", "<<N>>");
        const QString sequence = "select velda_pcp.sq_numero_caixa.nextval v from dual";
        const qint64 before = db->scalar(sequence).toLongLong();
        const auto kept = print(100, "00012345");
        QTRY_VERIFY(kept->processoTerminado());
        const auto drawn = print(100, "");
        QTRY_VERIFY(drawn->processoTerminado());
        const QStringList texts = printer->sentTexts();
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0], QStringLiteral("00012345"));
        QVERIFY2(!texts[1].isEmpty() && texts[1] != u"00012345", qPrintable(texts[1]));
        QCOMPARE(db->scalar(sequence).toLongLong(), before + 2); // one drawn by the job
    }

    // Records 1 and 2 of constants and a formatted number: one line each, in order, for each row
    // of the data query; the print file goes to the port and is deleted.
    void fieldBuiltLines_data() {
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<bool>("spooler");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("sent");
        QTest::newRow("free records")
            << false << false << QStringList{"^XA^FO10,10", "12,50"} << "porta:porta-teste";
        QTest::newRow("fixed records")
            << true << false << QStringList{"^XA   ^FO10,10", "12,50"} << "porta:porta-teste";
        QTest::newRow("to the spooler") << false << true << QStringList{"^XA^FO10,10", "12,50"} << "spool";
    }
    void fieldBuiltLines() {
        QFETCH(bool, fixed);
        QFETCH(bool, spooler);
        QFETCH(QStringList, lines);
        QFETCH(QString, sent);
        addFieldLayout(200, "select :PESO_LIQUIDO peso from dual", true,
                       {{1, 1, "C", "", 6, "^XA", 0},
                        {1, 2, "C", "", 8, "^FO10,10", 0},
                        {2, 1, "V", "FM990D00", 6, "PESO", 0}},
                       fixed);
        const auto job = print(200, "00012345", spooler);
        QTRY_VERIFY(job->processoTerminado());
        QVERIFY2(messages.isEmpty(), qPrintable(messageTexts().join(" | ")));
        QVERIFY(job->printed());
        QCOMPARE(printer->files, QList<QStringList>{lines});
        QCOMPARE(printer->fileSends, QStringList{sent});
        QVERIFY(!QFile::exists(folder.filePath("etiqueta_00012345")));
    }

    void fieldBuiltTwoRowsAndNoField() {
        addFieldLayout(201, "select 1 n from dual union all select 2 from dual", true,
                       {{1, 1, "V", "FM0", 1, "N", 0}});
        addFieldLayout(203, "select 1 n from dual", true, {});
        const auto two = print(201);
        QTRY_VERIFY(two->processoTerminado());
        const auto none = print(203);
        QTRY_VERIFY(none->processoTerminado());
        QCOMPARE(printer->files, (QList<QStringList>{{"1", "2"}, {""}}));
    }

    // A layout with a UNICODE field writes no file: its whole text goes to the port at once.
    void fieldBuiltDirectOutput() {
        addFieldLayout(
            204, "select '41004200' nome, :NUMERO_CAIXA caixa from dual", true,
            {{1, 1, "C", "", 0, "^FD", 0}, {1, 2, "U", "", 0, "NOME", 0}, {2, 1, "V", "", 0, "CAIXA", 0}});
        const auto job = print(204);
        QTRY_VERIFY(job->processoTerminado());
        QVERIFY(job->printed());
        QCOMPARE(printer->sentTexts(), QStringList{"^FDAB00012345"});
        QVERIFY(printer->files.isEmpty());
    }

    void fieldBuiltFailures_data() {
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<QList<int>>("sizes");
        const QString layoutError =
            "Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r205 - Campos!\r\r";
        const QString inactive = "O Layout Informado(205) encontra-se inativo! Por favor, verifique!";
        QTest::newRow("inactive") << false << "select :PESO_LIQUIDO peso from dual"
                                  << QStringList{inactive, layoutError + inactive} << QList<int>{20, 9};
        QTest::newRow("no row")
            << true << "select :PESO_LIQUIDO peso from dual where 1 = 0"
            << QStringList{"Etiqueta não impressa, faça a pesagem novamente.Layout (205) ! "
                           "Parametros: PESO_LIQUIDO = 12.5\rTotal parametros: 1"}
            << QList<int>{20};
    }
    void fieldBuiltFailures() {
        QFETCH(bool, active);
        QFETCH(QString, sql);
        QFETCH(QStringList, told);
        QFETCH(QList<int>, sizes);
        addFieldLayout(205, sql, active, {{1, 1, "V", "FM990D00", 6, "PESO", 0}});
        const auto job = print(205);
        QTRY_VERIFY(job->processoTerminado());
        QVERIFY(!job->printed());
        QTRY_COMPARE(messageTexts(), told);
        for (int i = 0; i < sizes.size(); ++i)
            QCOMPARE(messages[i].fontSize, sizes[i]);
        QVERIFY(printer->fileSends.isEmpty());
    }
};

QTEST_GUILESS_MAIN(LabelJobTest)
#include "label_job_test.moc"
