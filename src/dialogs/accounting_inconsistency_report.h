#pragma once

#include "query.h"
#include "report_document.h"
#include "single_form.h"

#include <QDateTime>

class QLabel;
class QTableView;
class QToolButton;
class QueryTableModel;

// The accounting inconsistency report: what the online accounting refused, listed from the
// database's inconsistency table, and printable (to a printer or a PDF file).
class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5 {
    Q_OBJECT
public:
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget* parent = nullptr);
    ~TF_ProcessarContabilizacaoInconsistencia() override;

    QToolButton* B_Imprime = nullptr;
    Query Q_Inconsistencia;
    QueryTableModel* DS_Inconsistencia = nullptr;
    QTableView* cxGrid1 = nullptr;
    QLabel* cxGrid1Footer = nullptr; // "Total:" under the company column

    QString sEmpresaContabil;
    QString sPeriodoContabil;

    void FormCreate();
    void B_ImprimeClick();
    // The report's company and period labels.
    void RelatorioBeforePrint();

    // Reopens the query and shows its rows.
    void refresh();
    // The report laid out in pages, printed at `printedAt`.
    ReportDocument Relatorio(const QDateTime& printedAt = QDateTime::currentDateTime());
    // The rows on standard output, for a run without a window.
    void printRows();

private:
    QString m_reportCompany; // what the report's labels show, set before printing
    QString m_reportPeriod;
};
