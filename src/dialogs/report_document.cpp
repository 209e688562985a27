/*
 * Keeps a report as pages of positioned texts, lines and pictures, and draws them on request. A
 * caller adds a page with newPage(), fills it, and then paints to a device, a preview painter or a
 * PDF file. All these routes end in the same private paintPage(), so the output has one layout
 * everywhere.
 */
#include "report_document.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

QStringList ReportDocument::Page::allTexts() const {
    QStringList out;
    for (const Text& t : texts)
        out << t.text;
    return out;
}

ReportDocument::ReportDocument(const QPageLayout& layout) : m_layout(layout) {}

QSizeF ReportDocument::area() const {
    return m_layout.paintRect(QPageLayout::Point).size();
}

ReportDocument::Page& ReportDocument::newPage() {
    // The returned reference holds only until the next newPage(), since growing the vector may
    // move the pages. page() needs at least one page to exist.
    m_pages.push_back(Page{});
    return m_pages.last();
}

QFont ReportDocument::font(int points, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    // A pixel size follows the painter's scale, where one unit is one point; a point size would be
    // converted by the device's resolution as well.
    f.setPixelSize(points);
    f.setBold(bold);
    return f;
}

double ReportDocument::wrappedHeight(const QString& text, const QFont& font, double width) {
    const QFontMetricsF metrics(font);
    const QRectF bounds =
        metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    // An empty text still takes the height of one line.
    return std::max(bounds.height(), metrics.height());
}

void ReportDocument::paint(QPagedPaintDevice& device, qsizetype first, qsizetype last) const {
    if (last < 0 || last >= m_pages.size())
        last = m_pages.size() - 1;
    first = std::max<qsizetype>(first, 0);
    // The layout has to be set before the painter starts, because starting it opens the first
    // device page. That is also why newPage() is called only between pages.
    device.setPageLayout(m_layout);
    QPainter painter(&device);
    // The painter's origin is the printable area's corner; one unit is one point.
    const double scale = device.logicalDpiX() / 72.0;
    for (qsizetype i = first; i <= last; ++i) {
        if (i > first)
            device.newPage();
        // At 600 dpi the scale is 8.33. Saving and restoring around each page keeps it from
        // multiplying on the next.
        painter.save();
        painter.scale(scale, scale);
        paintPage(painter, m_pages[i]);
        painter.restore();
    }
}

void ReportDocument::paintPage(QPainter& painter, qsizetype index) const {
    if (index >= 0 && index < m_pages.size())
        paintPage(painter, m_pages[index]);
}

void ReportDocument::paintPage(QPainter& painter, const Page& page) {
    for (const Image& picture : page.images) {
        if (picture.image.isNull() || picture.rect.isEmpty())
            continue;
        // A picture of 200 by 100 in a rectangle of 50 by 50 is drawn 50 by 25. Pictures come
        // first, so lines and texts lie over them.
        const QSizeF size = QSizeF(picture.image.size()).scaled(picture.rect.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(picture.rect.topLeft(), size), picture.image);
    }
    painter.setPen(QPen(Qt::black, 0.5));
    for (const QLineF& line : page.lines)
        painter.drawLine(line);
    for (const Text& t : page.texts) {
        painter.setFont(t.font);
        painter.drawText(t.rect, t.flags, t.text);
    }
}

bool ReportDocument::writePdf(const QString& path, QString* failure) const {
    {
        // Opening the file first gives a readable reason on failure, and empties an existing file.
        // The block closes it again before the PDF writer opens the same path.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly)) {
            if (failure)
                *failure = QStringLiteral("não foi possível gravar %1: %2").arg(path, probe.errorString());
            return false;
        }
    }
    QPdfWriter pdf(path);
    pdf.setCreator(QStringLiteral("Produção Automatizada"));
    paint(pdf);
    return true;
}
