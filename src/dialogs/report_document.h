#pragma once

#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QVector>

class QPagedPaintDevice;
class QPainter;

// A report laid out into pages before it is drawn, so that the same pages go to a printer, a PDF
// file or a preview, and a test can read what each page holds. Positions are in points (1/72
// inch) from the top left corner of the page's printable area.
class ReportDocument {
public:
    struct Text {
        QRectF rect;
        QString text;
        QFont font; // pixel size in points
        int flags = Qt::AlignLeft | Qt::AlignVCenter;
    };
    // A picture (a company logo) drawn within its rectangle, keeping its proportions, at the
    // rectangle's top left corner.
    struct Image {
        QRectF rect;
        QImage image;
    };
    struct Page {
        QVector<Text> texts;
        QVector<QLineF> lines;
        QVector<Image> images;
        // Every text of the page, in the order it was placed (for a reader of the report).
        QStringList allTexts() const;
    };

    explicit ReportDocument(const QPageLayout& layout);

    const QPageLayout& layout() const { return m_layout; }
    // The printable area in points.
    QSizeF area() const;
    const QVector<Page>& pages() const { return m_pages; }

    Page& newPage();
    Page& page() { return m_pages.last(); }
    Page& page(qsizetype index) { return m_pages[index]; }

    // A font of `points` for the report (held as a pixel size in the report's units).
    static QFont font(int points, bool bold = false);
    // The height in points that `text` takes in `width` points, wrapped at words.
    static double wrappedHeight(const QString& text, const QFont& font, double width);

    // Draws the pages from `first` to `last` (from 0; -1 for the last page) on the device (a
    // printer or a PDF writer), one device page each.
    void paint(QPagedPaintDevice& device, qsizetype first = 0, qsizetype last = -1) const;
    // Draws one page with the painter as it stands: one unit a point, the origin at the corner of
    // the printable area (a preview scales and moves the painter first).
    void paintPage(QPainter& painter, qsizetype index) const;
    // Writes the report to a PDF file; false with the reason when the file cannot be written.
    bool writePdf(const QString& path, QString* failure) const;

private:
    static void paintPage(QPainter& painter, const Page& page);

    QPageLayout m_layout;
    QVector<Page> m_pages;
};
