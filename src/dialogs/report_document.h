#pragma once

#include <QFont>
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
    struct Page {
        QVector<Text> texts;
        QVector<QLineF> lines;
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

    // A font of `points` for the report (held as a pixel size in the report's units).
    static QFont font(int points, bool bold = false);
    // The height in points that `text` takes in `width` points, wrapped at words.
    static double wrappedHeight(const QString& text, const QFont& font, double width);

    // Draws every page on the device (a printer or a PDF writer), one device page each.
    void paint(QPagedPaintDevice& device) const;
    // Writes the report to a PDF file; false with the reason when the file cannot be written.
    bool writePdf(const QString& path, QString* failure) const;

private:
    void paintPage(QPainter& painter, const Page& page) const;

    QPageLayout m_layout;
    QVector<Page> m_pages;
};
