#pragma once

#include "query.h"
#include "report_document.h"

#include <QDateTime>
#include <QImage>

// The printed table of the error codes, for operators to read the codes the line's equipment
// shows: one row per code of the published table with its description and two examples of what
// the equipment reports. Letter paper; the company logo in the header of every page.
class ErrorTableReport {
public:
    ErrorTableReport();

    // The published table of codes: CODIGO, DESCRICAO, LABEL1, LABEL2, in code order.
    Query Q_ListError;
    // The header's picture is printed (and its logo loaded) only while this holds.
    bool pictureVisible = true;

    // Closes and opens Q_ListError again.
    void reopen();
    // Before printing: the company logo goes into the picture the first time; a logo that cannot
    // be read leaves the picture empty (and is tried again next time).
    void ppRListErrorBeforePrint();
    // The report over Q_ListError's rows (opened first if it is closed), printed at `printedAt`.
    ReportDocument produce(const QDateTime& printedAt = QDateTime::currentDateTime());
    // The report written to a PDF file; false with the reason when the file cannot be written.
    bool writePdf(const QString& path, QString* failure,
                  const QDateTime& printedAt = QDateTime::currentDateTime());

    // The header's picture: null until a logo has been loaded.
    const QImage& picture() const { return m_picture; }

    // Letter paper, 6.35 mm margins.
    static QPageLayout pageLayout();

private:
    QImage m_picture;
};
