/*
 * Draws one page of a report, scaled and scrolled, inside a scroll area. From the document's
 * paper, the zoom and the widget's size, scale() works out pixels per point and contentSize()
 * turns that into pixels; updateScrollBars() and pageRect() both build on these, so ranges and
 * drawing agree. A change of document or zoom has to refresh the bar ranges and then repaint. Page
 * changes are announced by signals once the new state is in place.
 */
#include "report_viewer.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>

namespace {

const QSizeF kLetter(612, 792); // points; the paper before a document is set
const int kScrollStep = 20;     // pixels per scroll-bar increment

} // namespace

ReportViewer::ReportViewer(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::NoFocus);
    updateScrollBars();
}

void ReportViewer::setDocument(ReportDocument document) {
    m_document = std::move(document);
    m_page = 0;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    emit pageChanged(absolutePageNo());
    emit statusChanged(statusText());
}

void ReportViewer::clearDocument() {
    m_document.reset();
    m_page = 0;
    updateScrollBars();
    viewport()->update();
    emit pageChanged(0);
    emit statusChanged(statusText());
}

int ReportViewer::pageCount() const {
    return m_document ? int(m_document->pages().size()) : 0;
}

void ReportViewer::gotoPage(int number) {
    if (pageCount() == 0)
        return;
    // With 5 pages, a request for 6 gives page 5 and one for 0 gives page 1, stored as index 4 or
    // 0. The early return matters, since qBound needs a maximum not below its minimum.
    m_page = qBound(1, number, pageCount()) - 1;
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit pageChanged(absolutePageNo());
    emit statusChanged(statusText());
}

QString ReportViewer::statusText() const {
    if (pageCount() == 0)
        return QString();
    return QStringLiteral("Página %1 de %2").arg(absolutePageNo()).arg(pageCount());
}

// --- Zoom -----------------------------------------------------------------------------------------

void ReportViewer::setZoomSetting(Zoom zoom) {
    m_zoom = zoom;
    updateScrollBars();
    viewport()->update();
}

void ReportViewer::setZoomPercentage(int percent) {
    // Stored first, because setZoomSetting recalculates the scroll bars with it.
    m_percent = qBound(1, percent, 1000);
    setZoomSetting(Zoom::Percentage);
}

QSizeF ReportViewer::paperSize() const {
    return m_document ? m_document->layout().fullRect(QPageLayout::Point).size() : kLetter;
}

// At 96 dpi the printed size is 1.333 pixels per point, so 150 percent gives 2.0. For PageWidth, a
// 900 by 700 area leaves 840 pixels, or 1.373 for Letter; that page is about 1087 high, so a 16
// pixel scroll bar is taken off, giving 1.346. The floor of 0.01 keeps fitted scales positive when
// the area is smaller than the dead space.
double ReportViewer::scaleFor(const QSize& viewport) const {
    const QSizeF paper = paperSize();
    const double printed = logicalDpiX() / 72.0; // the page at its printed size
    const double width = viewport.width() - 2.0 * DeadSpace;
    const double height = viewport.height() - 2.0 * DeadSpace;
    switch (m_zoom) {
    case Zoom::PageWidth: {
        double s = width / paper.width();
        // A page taller than the view takes the vertical scroll bar's room.
        if (paper.height() * s + 2 * DeadSpace > viewport.height())
            s = (width - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this)) / paper.width();
        return qMax(0.01, s);
    }
    case Zoom::WholePage:
        return qMax(0.01, qMin(width / paper.width(), height / paper.height()));
    case Zoom::Percentage:
        break;
    }
    return printed * m_percent / 100.0;
}

double ReportViewer::scale() const {
    // Uses the size without scroll bars: with the actual viewport, a bar that appears would change
    // the scale, which could make it vanish again.
    return scaleFor(maximumViewportSize());
}

int ReportViewer::zoomPercentage() const {
    return qRound(scale() / (logicalDpiX() / 72.0) * 100.0);
}

QSize ReportViewer::contentSize(double pixelsPerPoint) const {
    const QSizeF paper = paperSize() * pixelsPerPoint;
    return QSize(qCeil(paper.width()) + 2 * DeadSpace, qCeil(paper.height()) + 2 * DeadSpace);
}

void ReportViewer::updateScrollBars() {
    const QSize content = contentSize(scale());
    QSize view = viewport()->size();
    const QSize whole = maximumViewportSize();
    if (content.width() <= whole.width() && content.height() <= whole.height())
        view = whole; // no scroll bar is needed
    // Letter at 100 percent and 96 dpi takes 876 by 1116 with its dead space, so a view 700 high
    // gets a vertical range of 0 to 416. A bar that appears or vanishes resizes the viewport, and
    // resizeEvent runs this again.
    horizontalScrollBar()->setRange(0, qMax(0, content.width() - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(kScrollStep);
    verticalScrollBar()->setRange(0, qMax(0, content.height() - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(kScrollStep);
}

// --- Drawing --------------------------------------------------------------------------------------

QRect ReportViewer::pageRect() const {
    const QSize content = contentSize(scale());
    const QSize page = content - QSize(2 * DeadSpace, 2 * DeadSpace);
    const QSize view = viewport()->size();
    // A page narrower than the view stands in its middle.
    const int x = content.width() <= view.width() ? (view.width() - page.width()) / 2
                                                  : DeadSpace - horizontalScrollBar()->value();
    const int y = DeadSpace - verticalScrollBar()->value();
    return QRect(QPoint(x, y), page);
}

void ReportViewer::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColor(0x80, 0x80, 0x80)); // the ground around the page
    const QRect page = pageRect();
    painter.fillRect(page.translated(3, 3), QColor(0x40, 0x40, 0x40)); // shadow
    painter.fillRect(page, Qt::white);
    if (!m_document || pageCount() == 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setClipRect(page);
    const double s = scale();
    const QPointF corner = m_document->layout().paintRect(QPageLayout::Point).topLeft();
    // The order matters: first to the page's corner in pixels, then the scale, then past the
    // margins, which are in points. At scale 2.0 a margin of 36 points becomes 72 pixels.
    painter.translate(page.topLeft());
    painter.scale(s, s);
    painter.translate(corner);
    m_document->paintPage(painter, m_page);
}

void ReportViewer::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ReportViewer::scrollContentsBy(int, int) {
    // pageRect() reads the bar positions, so a full repaint moves the page.
    viewport()->update();
}
