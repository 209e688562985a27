/*
 * Lays the published error codes out as a paged table. produce() readies the logo and the query,
 * then places the rows from top to bottom: each is measured first, and one that would reach the
 * footer's band starts a new page through the header lambda. The lambda and the row loop share y,
 * the next free height on the current page. Footers come in a second pass, since they name the
 * total number of pages. writePdf() only saves what produce() returns.
 */
#include "error_table_report.h"

#include "error_codes.h"
#include "query_helpers.h"

namespace {

// Converts to points, of which an inch of 25.4 mm has 72: the 25.8 mm code column becomes about
// 73.1 points.
double mm(double millimetres) {
    return millimetres * 72.0 / 25.4;
}

// The detail's three columns: the code, its description, the equipment's two examples.
const double kCodeWidth = mm(25.8);
const double kDescriptionWidth = mm(83.8);
// The three columns take 197.5 mm together, and Letter's 215.9 mm less two margins of 6.35 leaves
// 203.2. Widening a column by more than the spare 5.7 mm would push the examples into the right
// margin.
const double kExampleWidth = mm(87.9);

const QSizeF kLogoSize(110, 44); // points, at the header's top left
const double kHeaderBand = 48;   // the logo and title band, above the first rule
const double kHeadingHeight = 12;
// Kept free at the foot of each page; rows must end above it.
const double kFooterHeight = 16;
const double kRowPadding = 4;

using Text = ReportDocument::Text;

QString text(const Query& query, int row, const char* column) {
    return sqlvalue::toText(query.valueAt(row, QLatin1String(column)));
}

} // namespace

ErrorTableReport::ErrorTableReport() : Q_ListError(listErrorSql()) {}

QPageLayout ErrorTableReport::pageLayout() {
    return QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.35, 6.35),
                       QPageLayout::Millimeter);
}

// produce() uses the rows of a query that is already open, so call this first when they have to be
// read again.
void ErrorTableReport::reopen() {
    Q_ListError.close();
    Q_ListError.open();
}

// Switching pictureVisible off later does not drop a loaded logo; the header tests both before it
// draws.
void ErrorTableReport::ppRListErrorBeforePrint() {
    if (!pictureVisible || !m_picture.isNull())
        return;
    try {
        m_picture = GetCompanyLogo();
    } catch (const std::exception&) {
        // The report prints without the logo.
    }
}

ReportDocument ErrorTableReport::produce(const QDateTime& printedAt) {
    ppRListErrorBeforePrint();
    if (!Q_ListError.isActive())
        Q_ListError.open();

    ReportDocument report(pageLayout());
    const double width = report.area().width();
    const double height = report.area().height();
    const QFont titleFont = ReportDocument::font(18, true);
    const QFont headingFont = ReportDocument::font(8, true);
    const QFont codeFont = ReportDocument::font(10);
    const QFont descriptionFont = ReportDocument::font(9);
    const QFont exampleFont = ReportDocument::font(7);
    const QFont exampleBoldFont = ReportDocument::font(7, true);
    const QFont footerFont = ReportDocument::font(8);
    // Heights are measured with the same font and column width that the text is then drawn with.
    // Change the two together, or wrapped lines will run into the next row.
    const int wrapped = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

    double y = 0;
    // Opens a page and leaves y at the first row's top. With a heading of one 12 point line that
    // is 48 + 2 + 12 + 2 + 4 = 68.
    const auto header = [&] {
        ReportDocument::Page& page = report.newPage();
        if (pictureVisible && !m_picture.isNull())
            page.images << ReportDocument::Image{QRectF(QPointF(0, 0), kLogoSize), m_picture};
        // The title's box is 44 points high like the logo, so the text is centred on the logo's
        // middle and stays clear of the rule at 48.
        page.texts << Text{QRectF(0, 0, width, kHeaderBand - 4),
                           QStringLiteral("Tabela de Erros do PLC / ERP"), titleFont,
                           Qt::AlignHCenter | Qt::AlignVCenter};
        y = kHeaderBand;
        page.lines << QLineF(0, y, width, y);
        y += 2;
        // A heading wider than its column takes a second line.
        const QString codeHeading = QStringLiteral("Código DataMatrix");
        const QString descriptionHeading = QStringLiteral("Descrição do Erro");
        const double headingHeight =
            std::max({kHeadingHeight, ReportDocument::wrappedHeight(codeHeading, headingFont, kCodeWidth),
                      ReportDocument::wrappedHeight(descriptionHeading, headingFont, kDescriptionWidth)});
        page.texts << Text{QRectF(0, y, kCodeWidth, headingHeight), codeHeading, headingFont, wrapped}
                   << Text{QRectF(kCodeWidth, y, kDescriptionWidth, headingHeight), descriptionHeading,
                           headingFont, wrapped};
        y += headingHeight + 2;
        page.lines << QLineF(0, y, width, y);
        y += kRowPadding;
    };

    // Called before the loop, so a result without rows still gives one page with headings and a
    // footer.
    header();
    for (int row = 0; row < Q_ListError.recordCount(); ++row) {
        const QString code = text(Q_ListError, row, "CODIGO");
        const QString description = text(Q_ListError, row, "DESCRICAO");
        const QString example1 = text(Q_ListError, row, "LABEL1");
        const QString example2 = text(Q_ListError, row, "LABEL2");
        const double codeHeight = ReportDocument::wrappedHeight(code, codeFont, kCodeWidth);
        const double descriptionHeight =
            ReportDocument::wrappedHeight(description, descriptionFont, kDescriptionWidth);
        const double example1Height = ReportDocument::wrappedHeight(example1, exampleFont, kExampleWidth);
        const double example2Height = ReportDocument::wrappedHeight(example2, exampleBoldFont, kExampleWidth);
        const double rowHeight = std::max({codeHeight, descriptionHeight, example1Height + example2Height});
        // A row is moved whole, never split. The page is 756 points high inside its margins, so
        // rows must end by 740: one of 12 points at y = 730 would reach 742 and goes to the next
        // page, while one ending exactly at 740 stays.
        if (y + rowHeight > height - kFooterHeight)
            header();

        // Fetched after the break test, so the row lands on the page that header() may just have
        // opened.
        ReportDocument::Page& page = report.page();
        const double examplesLeft = kCodeWidth + kDescriptionWidth;
        page.texts << Text{QRectF(0, y, kCodeWidth, codeHeight), code, codeFont, wrapped}
                   << Text{QRectF(kCodeWidth, y, kDescriptionWidth, descriptionHeight), description,
                           descriptionFont, wrapped};
        // An empty example prints nothing, and keeps its place.
        if (!example1.isEmpty())
            page.texts << Text{QRectF(examplesLeft, y, kExampleWidth, example1Height), example1, exampleFont,
                               wrapped};
        if (!example2.isEmpty())
            page.texts << Text{QRectF(examplesLeft, y + example1Height, kExampleWidth, example2Height),
                               example2, exampleBoldFont, wrapped};
        y += rowHeight + kRowPadding;
    }

    // The footer of every page, once the number of pages is known.
    const QString printed = printedAt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    const qsizetype pages = report.pages().size();
    // Numbers count from 1 for the reader, pages from 0. The date and the page number share one
    // band, told apart by their alignment.
    for (qsizetype number = 1; number <= pages; ++number) {
        ReportDocument::Page& page = report.page(number - 1);
        const QRectF band(0, height - kFooterHeight, width, kFooterHeight);
        page.texts << Text{band, printed, footerFont, Qt::AlignLeft | Qt::AlignBottom}
                   << Text{band, QStringLiteral("Página %1 de %2").arg(number).arg(pages), footerFont,
                           Qt::AlignRight | Qt::AlignBottom};
    }
    return report;
}

bool ErrorTableReport::writePdf(const QString& path, QString* failure, const QDateTime& printedAt) {
    return produce(printedAt).writePdf(path, failure);
}
