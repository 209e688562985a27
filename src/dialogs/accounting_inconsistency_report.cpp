#include "accounting_inconsistency_report.h"

#include "application_errors.h"
#include "dialog_widgets.h"
#include "query_helpers.h"
#include "query_table_model.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The grid's columns and the report's detail columns (width in points on A4).
struct ReportColumn {
    QueryTableModel::Column column;
    double width;
};
const QVector<ReportColumn> kColumns = {
    {{QStringLiteral("CODIGO_EMPRESA"), QStringLiteral("Empresa")}, 45},
    {{QStringLiteral("DATA"), QStringLiteral("Data")}, 60},
    {{QStringLiteral("CHAVE"), QStringLiteral("Chave")}, 70},
    {{QStringLiteral("ESPECIE"), QStringLiteral("Espécie")}, 50},
    {{QStringLiteral("DOCUMENTO"), QStringLiteral("Documento")}, 70},
    {{QStringLiteral("DESCRICAO"), QStringLiteral("Descrição")}, 0}, // the rest of the line
};

// The product named in the report's footer.
const QString kProductLabel = QStringLiteral("Produção Automatizada");

} // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget* parent)
    : TF_Single_Form5(parent),
      Q_Inconsistencia(QStringLiteral("select i.*,\n"
                                      "       substr(i.descricao_erro, 1, 250) descricao\n"
                                      "  from velda_fis.inconsistencia_contabilizacao i\n"
                                      "order by i.data,\n"
                                      "         i.especie")) {
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(QStringLiteral("Inconsistências Contábeis"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 500);

    ToolBar1->addSeparator();
    B_Imprime = dialogwidgets::flatButton(ToolBar1, QStringLiteral("B_Imprime"), QStringLiteral("&Imprime"),
                                          QStringLiteral("Imprimir o relatório"));
    ToolBar1->addWidget(B_Imprime);
    connect(B_Imprime, &QToolButton::clicked, this,
            [this] { apperrors::guard(this, [this] { B_ImprimeClick(); }); });

    QVector<QueryTableModel::Column> columns;
    for (const ReportColumn& c : kColumns)
        columns << c.column;
    DS_Inconsistencia = new QueryTableModel(Q_Inconsistencia, columns, this);
    cxGrid1 = dialogwidgets::rowGrid(this, DS_Inconsistencia, QStringLiteral("cxGrid1"));
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    contentLayout()->addWidget(cxGrid1, 1);
    cxGrid1Footer = new QLabel(this);
    cxGrid1Footer->setObjectName(QStringLiteral("cxGrid1Footer"));
    cxGrid1Footer->setContentsMargins(4, 2, 4, 2);
    contentLayout()->addWidget(cxGrid1Footer);

    refresh(); // the query is open as soon as the window exists
    FormCreate();
}

TF_ProcessarContabilizacaoInconsistencia::~TF_ProcessarContabilizacaoInconsistencia() = default;

void TF_ProcessarContabilizacaoInconsistencia::FormCreate() {
    TF_Single_Form5::FormCreate();
    sEmpresaContabil = GetCompanyName(GetCurrentCompany().toDouble());
    const QString today = GetServerDateTime().toString(QStringLiteral("dd/MM/yyyy"));
    const QString sameDay = GetServerDateTime().toString(QStringLiteral("dd/MM/yyyy"));
    sPeriodoContabil = today + QStringLiteral(" a ") + sameDay;
}

void TF_ProcessarContabilizacaoInconsistencia::refresh() {
    Q_Inconsistencia.close();
    Q_Inconsistencia.open();
    DS_Inconsistencia->reload();
    cxGrid1Footer->setText(
        QStringLiteral("Total: ") +
        QLocale(QLocale::Portuguese, QLocale::Brazil).toString(Q_Inconsistencia.recordCount()));
}

void TF_ProcessarContabilizacaoInconsistencia::RelatorioBeforePrint() {
    m_reportCompany = sEmpresaContabil;
    m_reportPeriod = sPeriodoContabil;
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog choose(&printer, this);
    choose.setWindowTitle(QStringLiteral("Imprimir o relatório"));
    if (choose.exec() != QDialog::Accepted)
        return;
    Relatorio().paint(printer);
}

ReportDocument TF_ProcessarContabilizacaoInconsistencia::Relatorio(const QDateTime& printedAt) {
    RelatorioBeforePrint();
    // A4; margins 6.35 mm at the left, right and top, 19.05 mm at the bottom.
    ReportDocument report(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(6.35, 6.35, 6.35, 19.05), QPageLayout::Millimeter));
    const double width = report.area().width();
    const double height = report.area().height();
    const QFont title = ReportDocument::font(14, true);
    const QFont small = ReportDocument::font(8);
    const QFont smallBold = ReportDocument::font(8, true);
    const double lineHeight = 12;
    const double footerHeight = 30;

    double descriptionWidth = width;
    for (const ReportColumn& c : kColumns)
        descriptionWidth -= c.width;

    double y = 0;
    const auto header = [&] {
        ReportDocument::Page& page = report.newPage();
        page.texts << ReportDocument::Text{QRectF(0, 0, width, 22),
                                           QStringLiteral("Relação Inconsistências Contabilização"), title,
                                           Qt::AlignRight | Qt::AlignVCenter};
        page.lines << QLineF(0, 24, width, 24);
        page.texts << ReportDocument::Text{QRectF(0, 28, 60, lineHeight), QStringLiteral("Empresa:"),
                                           smallBold}
                   << ReportDocument::Text{QRectF(60, 28, width - 60, lineHeight), m_reportCompany, small}
                   << ReportDocument::Text{QRectF(0, 28 + lineHeight, 60, lineHeight),
                                           QStringLiteral("Período:"), smallBold}
                   << ReportDocument::Text{QRectF(60, 28 + lineHeight, width - 60, lineHeight),
                                           m_reportPeriod, small};
        y = 28 + 2 * lineHeight + 4;
        page.lines << QLineF(0, y, width, y);
        double x = 0;
        for (const ReportColumn& c : kColumns) {
            const double w = c.width > 0 ? c.width : descriptionWidth;
            page.texts << ReportDocument::Text{QRectF(x, y + 2, w, lineHeight), c.column.caption, smallBold};
            x += w;
        }
        y += lineHeight + 4;
        page.lines << QLineF(0, y, width, y);
        y += 2;
    };
    const auto footer = [&] {
        ReportDocument::Page& page = report.page();
        const double top = height - footerHeight + 6;
        page.lines << QLineF(0, top, width, top);
        page.texts << ReportDocument::Text{QRectF(0, top + 4, width / 3, lineHeight), kProductLabel, small}
                   << ReportDocument::Text{QRectF(width / 3, top + 4, width / 3, lineHeight),
                                           QStringLiteral("Emissão: ") +
                                               printedAt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                                           small, Qt::AlignHCenter | Qt::AlignVCenter}
                   << ReportDocument::Text{QRectF(2 * width / 3, top + 4, width / 3, lineHeight),
                                           QStringLiteral("Pag.: %1").arg(report.pages().size()), small,
                                           Qt::AlignRight | Qt::AlignVCenter};
    };

    header();
    if (!Q_Inconsistencia.isActive())
        Q_Inconsistencia.open();
    for (int row = 0; row < Q_Inconsistencia.recordCount(); ++row) {
        // The description prints whole, growing with its text.
        const QString description =
            sqlvalue::toText(Q_Inconsistencia.valueAt(row, QStringLiteral("DESCRICAO_ERRO")));
        const double rowHeight =
            std::max(lineHeight, ReportDocument::wrappedHeight(description, small, descriptionWidth));
        if (y + rowHeight > height - footerHeight && y > 0) {
            footer();
            header();
        }
        double x = 0;
        for (int column = 0; column < kColumns.size(); ++column) {
            const ReportColumn& c = kColumns[column];
            const bool memo = c.width <= 0;
            const double w = memo ? descriptionWidth : c.width;
            const QString text = memo ? description : DS_Inconsistencia->text(row, column);
            report.page().texts << ReportDocument::Text{
                QRectF(x, y, w, rowHeight), text, small,
                memo ? int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap)
                     : int(Qt::AlignLeft | Qt::AlignTop)};
            x += w;
        }
        y += rowHeight + 2;
    }
    footer();
    return report;
}

void TF_ProcessarContabilizacaoInconsistencia::printRows() {
    apperrors::printLine(windowTitle() + QStringLiteral(" (") + sEmpresaContabil + QStringLiteral(", ") +
                         sPeriodoContabil + QStringLiteral(")"));
    for (int row = 0; row < DS_Inconsistencia->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < DS_Inconsistencia->columnCount(); ++column)
            cells << DS_Inconsistencia->text(row, column);
        apperrors::printLine(QStringLiteral("  ") + cells.join(QStringLiteral(" | ")));
    }
}
