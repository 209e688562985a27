// The printed table of error codes over the demo plant: its rows in code order with their
// examples, its header and footer on every page, the company logo loaded once, the PDF it writes,
// and the station window's button that shows it in a preview of its own.
#include "application_errors.h"
#include "error_codes.h"
#include "error_table_report.h"
#include "modal_watch.h"
#include "report_preview.h"
#include "report_viewer.h"
#include "station_window.h"
#include "test_database.h"

#include <QBuffer>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

const QDateTime kPrintedAt(QDate(2026, 12, 15), QTime(9, 30));

double mm(double millimetres) {
    return millimetres * 72.0 / 25.4;
}

QByteArray png(const QSize& size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// The codes the report's pages list, in the order they are placed.
QStringList listedCodes(const ReportDocument& report) {
    static const QRegularExpression code(QStringLiteral("^ERROR_\\d{4}$"));
    QStringList codes;
    for (const ReportDocument::Page& page : report.pages())
        for (const QString& text : page.allTexts())
            if (code.match(text).hasMatch())
                codes << text;
    return codes;
}

QStringList publishedCodes() {
    QStringList codes;
    for (const ErrorCodeEntry& entry : errorCodes())
        if (entry.published)
            codes << QString::fromLatin1(entry.name);
    return codes;
}

const ReportDocument::Text* find(const ReportDocument& report, const QString& text,
                                 int* pageIndex = nullptr) {
    for (int p = 0; p < report.pages().size(); ++p)
        for (const ReportDocument::Text& t : report.pages()[p].texts)
            if (t.text == text) {
                if (pageIndex)
                    *pageIndex = p;
                return &t;
            }
    return nullptr;
}

} // namespace

class ErrorTableReportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    QStringList m_errors;

    void setLogo(const QSize& size) {
        m_db->run("update velda_fis.empresa set logotipo = :l where codigo_empresa = 1", {{"l", png(size)}});
    }

private slots:
    void initTestCase() { qputenv("ClientName", "ESTACAO01"); }
    void init() {
        m_db = std::make_unique<TestDatabase>(true);
        m_db->run("BEGIN VELDA.PKG_VELDA.SET_EMPRESA(1); END;"); // the host's current company
        m_errors.clear();
        apperrors::setHandler([this](QObject*, const QString& message) { m_errors << message; });
    }
    void cleanup() {
        apperrors::clearHandler();
        m_db.reset();
    }

    // The 30 published codes, in code order, each once.
    void listsThePublishedCodesInOrder() {
        ErrorTableReport table;
        const ReportDocument report = table.produce(kPrintedAt);
        const QStringList codes = listedCodes(report);
        QCOMPARE(codes.size(), 30);
        QCOMPARE(codes, publishedCodes());
        QCOMPARE(codes.first(), QStringLiteral("ERROR_0001"));
        QCOMPARE(codes.last(), QStringLiteral("ERROR_9999"));
        QVERIFY(!codes.contains(QStringLiteral("ERROR_0023")));
        // The published descriptions, where they differ from the station's.
        QVERIFY(find(report, QStringLiteral("Caixa selecionada para Coleta de Amostra.")));
        QVERIFY(find(report, QStringLiteral("ERROR_0010: Não leitura de quantidade de peças")));
    }

    // One row: the code at 10 points, the description at 9 beside it, the two examples at 7
    // points (the second bold) one above the other in the third column.
    void rowLayout_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("example1");
        QTest::addColumn<QString>("example2");
        QTest::newRow("ERROR_0001") << "ERROR_0001"
                                    << "CB1_Balanza = 0000000000000000000000 Peso = 12345g"
                                    << "0000000000000000000000%12345g";
        QTest::newRow("ERROR_0006") << "ERROR_0006"
                                    << "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g"
                                    << "CCCCCCCCCSSSSSSSSSSTPP";
        QTest::newRow("ERROR_0010") << "ERROR_0010"
                                    << "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g"
                                    << "CCCCCCCCCSSSSSSSSSST00%12345g";
    }
    void rowLayout() {
        QFETCH(QString, code);
        QFETCH(QString, example1);
        QFETCH(QString, example2);
        ErrorTableReport table;
        const ReportDocument report = table.produce(kPrintedAt);
        int codePage = -1;
        const ReportDocument::Text* codeText = find(report, code, &codePage);
        QVERIFY(codeText);
        QCOMPARE(codeText->font.pixelSize(), 10);
        QCOMPARE(codeText->rect.left(), 0.0);
        QVERIFY(qAbs(codeText->rect.width() - mm(25.8)) < 0.01);

        const ErrorCodeEntry& entry = errorCodes()[errorNumber(code) - 1];
        int descriptionPage = -1;
        const ReportDocument::Text* description = find(report, entry.publishedDescription, &descriptionPage);
        QVERIFY(description);
        QCOMPARE(descriptionPage, codePage);
        QCOMPARE(description->font.pixelSize(), 9);
        QCOMPARE(description->rect.top(), codeText->rect.top());
        QVERIFY(qAbs(description->rect.left() - mm(25.8)) < 0.01);
        QVERIFY(qAbs(description->rect.width() - mm(83.8)) < 0.01);

        const ReportDocument::Text* first = nullptr;
        const ReportDocument::Text* second = nullptr;
        for (const ReportDocument::Text& t : report.pages()[codePage].texts) {
            if (t.rect.top() < codeText->rect.top() - 0.01 || t.rect.top() > codeText->rect.bottom() + 20)
                continue; // another row
            if (t.text == example1 && !first)
                first = &t;
            else if (t.text == example2 && !second)
                second = &t;
        }
        QVERIFY(first);
        QVERIFY(second);
        QCOMPARE(first->rect.top(), codeText->rect.top());
        QVERIFY(second->rect.top() >= first->rect.bottom() - 0.01);
        QVERIFY(qAbs(first->rect.left() - mm(25.8 + 83.8)) < 0.01);
        QCOMPARE(second->rect.left(), first->rect.left());
        QVERIFY(qAbs(first->rect.width() - mm(87.9)) < 0.01);
        QCOMPARE(first->font.pixelSize(), 7);
        QVERIFY(!first->font.bold());
        QCOMPARE(second->font.pixelSize(), 7);
        QVERIFY(second->font.bold());
    }

    // Letter paper with 6.35 mm margins; every page has the title, the headings between two
    // rules, the rows below them and the footer with the printing time and the page number.
    void pagesHaveHeaderAndFooter() {
        ErrorTableReport table;
        const ReportDocument report = table.produce(kPrintedAt);
        QCOMPARE(report.layout().pageSize().id(), QPageSize::Letter);
        const QMarginsF margins = report.layout().margins(QPageLayout::Millimeter);
        QCOMPARE(margins, QMarginsF(6.35, 6.35, 6.35, 6.35));
        const int pages = int(report.pages().size());
        QVERIFY(pages >= 2);
        double lastRowBottom = 0;
        for (int p = 0; p < pages; ++p) {
            const ReportDocument::Page& page = report.pages()[p];
            const QStringList texts = page.allTexts();
            QCOMPARE(texts.count(QStringLiteral("Tabela de Erros do PLC / ERP")), 1);
            QCOMPARE(texts.count(QStringLiteral("15/12/2026 09:30:00")), 1);
            QCOMPARE(texts.count(QStringLiteral("Página %1 de %2").arg(p + 1).arg(pages)), 1);
            QCOMPARE(page.lines.size(), 2);
            const double firstRule = page.lines[0].y1();
            const double secondRule = page.lines[1].y1();
            QVERIFY(firstRule < secondRule);
            for (const ReportDocument::Text& t : page.texts) {
                if (t.text == QStringLiteral("Tabela de Erros do PLC / ERP")) {
                    QCOMPARE(t.font.pixelSize(), 18);
                    QVERIFY(t.font.bold());
                    QVERIFY(t.rect.bottom() <= firstRule);
                } else if (t.text == QStringLiteral("Código DataMatrix") ||
                           t.text == QStringLiteral("Descrição do Erro")) {
                    QCOMPARE(t.font.pixelSize(), 8);
                    QVERIFY(t.font.bold());
                    QVERIFY(t.rect.top() > firstRule && t.rect.bottom() < secondRule);
                } else if (t.text.startsWith(QStringLiteral("Página ")) ||
                           t.text == QStringLiteral("15/12/2026 09:30:00")) {
                    QCOMPARE(t.font.pixelSize(), 8);
                    QVERIFY(t.rect.bottom() <= report.area().height() + 0.01);
                } else {
                    QVERIFY(t.rect.top() > secondRule); // a row
                    lastRowBottom = std::max(lastRowBottom, t.rect.bottom());
                }
            }
            QVERIFY(texts.contains(QStringLiteral("Código DataMatrix")));
            QVERIFY(texts.contains(QStringLiteral("Descrição do Erro")));
            // No row runs into the footer.
            for (const ReportDocument::Text& t : page.texts)
                if (!t.text.startsWith(QStringLiteral("Página ")) &&
                    t.text != QStringLiteral("15/12/2026 09:30:00"))
                    QVERIFY(t.rect.bottom() <= report.area().height() - 12);
        }
        QVERIFY(lastRowBottom > 0);
    }

    // The logo goes into the header's picture the first time the table is printed; printing it
    // again does not read it again.
    void logoLoadedOnce() {
        setLogo(QSize(8, 4));
        ErrorTableReport table;
        QVERIFY(table.picture().isNull());
        const ReportDocument first = table.produce(kPrintedAt);
        QCOMPARE(table.picture().size(), QSize(8, 4));
        for (const ReportDocument::Page& page : first.pages()) {
            QCOMPARE(page.images.size(), 1);
            QCOMPARE(page.images.first().image.size(), QSize(8, 4));
            QCOMPARE(page.images.first().rect.topLeft(), QPointF(0, 0)); // top left of the header
        }

        setLogo(QSize(16, 16));
        const ReportDocument second = table.produce(kPrintedAt);
        QCOMPARE(second.pages().first().images.first().image.size(), QSize(8, 4));
        // A table made afresh reads the new logo: the first one did not read it again.
        ErrorTableReport fresh;
        QCOMPARE(fresh.produce(kPrintedAt).pages().first().images.first().image.size(), QSize(16, 16));
    }

    // No logo, or one that cannot be read, leaves the picture empty and the report whole; a logo
    // that appears later is loaded at the next printing.
    void logoMissing() {
        m_db->run("update velda_fis.empresa set logotipo = :l", {{"l", QByteArray("not a picture")}});
        ErrorTableReport table;
        const ReportDocument report = table.produce(kPrintedAt);
        QVERIFY(table.picture().isNull());
        QVERIFY(report.pages().first().images.isEmpty());
        QCOMPARE(listedCodes(report).size(), 30);
        setLogo(QSize(8, 4));
        QCOMPARE(table.produce(kPrintedAt).pages().first().images.size(), 1);
    }

    void hiddenPictureNotLoaded() {
        setLogo(QSize(8, 4));
        ErrorTableReport table;
        table.pictureVisible = false;
        const ReportDocument report = table.produce(kPrintedAt);
        QVERIFY(table.picture().isNull());
        QVERIFY(report.pages().first().images.isEmpty());
    }

    void writesPdf() {
        setLogo(QSize(8, 4));
        ErrorTableReport table;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tabela_erros.pdf"));
        QString failure;
        QVERIFY2(table.writePdf(path, &failure, kPrintedAt), qPrintable(failure));
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.read(5), QByteArray("%PDF-"));
        QVERIFY(pdf.size() > 1000);
        QVERIFY(!table.writePdf(dir.filePath(QStringLiteral("nao/existe/t.pdf")), &failure, kPrintedAt));
        QVERIFY2(failure.contains(QStringLiteral("não foi possível gravar")), qPrintable(failure));
    }

    // The window's button reopens the table and shows it in a preview the window owns, gone
    // once it is closed; the logo stays loaded from one showing to the next.
    void windowButton() {
        setLogo(QSize(8, 4));
        TF_ProducaoAutomatizada window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const auto showTable = [&](QSize* logo) {
            bool checked = false;
            ModalWatch watch([&](QWidget* modal) {
                auto* preview = qobject_cast<TF_Preview*>(modal);
                if (preview && preview->parent() == &window) {
                    QTRY_VERIFY(preview->Executed);
                    const ReportDocument* report = preview->ppViewer1->document();
                    QVERIFY(report);
                    QCOMPARE(listedCodes(*report), publishedCodes());
                    QCOMPARE(preview->L_Status->text(),
                             QStringLiteral("Página 1 de %1").arg(report->pages().size()));
                    *logo = report->pages().first().images.value(0).image.size();
                    checked = true;
                }
                modal->close();
            });
            QTest::mouseClick(window.btnTabelaErros, Qt::LeftButton);
            QVERIFY(watch.seen());
            QVERIFY(checked);
            QVERIFY(window.findChildren<TF_Preview*>().isEmpty());
        };
        QSize logo;
        showTable(&logo);
        QCOMPARE(logo, QSize(8, 4));
        QVERIFY(window.ppRListError().Q_ListError.isActive());
        setLogo(QSize(16, 16));
        showTable(&logo);
        QCOMPARE(logo, QSize(8, 4));
        QVERIFY(m_errors.isEmpty());
    }

    // A table that cannot be read goes to the error handling; no preview is left behind.
    void windowButtonFailure() {
        TF_ProducaoAutomatizada window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.ppRListError().Q_ListError.setSql(QStringLiteral("select codigo from tabela_que_nao_existe"));
        ModalWatch watch([](QWidget* modal) { modal->close(); }, 500);
        QTest::mouseClick(window.btnTabelaErros, Qt::LeftButton);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(window.findChildren<TF_Preview*>().isEmpty());
        QTRY_VERIFY(watch.missed()); // no window opened
    }
};

QTEST_MAIN(ErrorTableReportTest)
#include "error_table_report_test.moc"
