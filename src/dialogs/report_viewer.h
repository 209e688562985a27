#pragma once

#include "report_document.h"

#include <QAbstractScrollArea>
#include <optional>

// Shows one page of a ReportDocument at a time, scaled by its zoom, on a grey ground with dead
// space around the page; the scroll bars move over the page.
class ReportViewer : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Zoom { PageWidth, WholePage, Percentage };

    explicit ReportViewer(QWidget* parent = nullptr);

    void setDocument(ReportDocument document);
    void clearDocument();
    // Null until a document is set.
    const ReportDocument* document() const { return m_document ? &*m_document : nullptr; }

    int pageCount() const;
    // The page shown, from 1; 0 without pages.
    int absolutePageNo() const { return pageCount() > 0 ? m_page + 1 : 0; }
    void firstPage() { gotoPage(1); }
    void priorPage() { gotoPage(absolutePageNo() - 1); }
    void nextPage() { gotoPage(absolutePageNo() + 1); }
    void lastPage() { gotoPage(pageCount()); }
    // A number outside the report goes to its first or last page. The page is shown from its top.
    void gotoPage(int number);

    Zoom zoomSetting() const { return m_zoom; }
    void setZoomSetting(Zoom zoom);
    // Sets a fixed percentage (100: the page at its printed size on the screen).
    void setZoomPercentage(int percent);
    // The zoom in effect, in percent of the printed size.
    int zoomPercentage() const;
    // Screen pixels per point of the page.
    double scale() const;

    // Space around the page, in pixels.
    static constexpr int DeadSpace = 30;

    // The page's rectangle in the viewport's coordinates.
    QRect pageRect() const;

    // "Página 2 de 5"; empty without a document.
    QString statusText() const;

signals:
    void pageChanged(int number);
    void statusChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSizeF paperSize() const; // points
    double scaleFor(const QSize& viewport) const;
    QSize contentSize(double pixelsPerPoint) const;
    void updateScrollBars();

    std::optional<ReportDocument> m_document;
    int m_page = 0; // from 0
    Zoom m_zoom = Zoom::PageWidth;
    int m_percent = 100;
};
