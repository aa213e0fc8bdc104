#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPainter;
class QRectF;

// Page layout of the program's printed documents (the readings report, and any other report or
// certificate that follows its rules). Content is added top to bottom; paint() then places it on
// pages and draws each page with a running header at the top and a footer at the bottom
// ("Page x of y" on the right), so the page count is known before the first page is drawn. The
// body never runs into the header or the footer: lines, table rows and paragraph lines move to
// the next page whole, a table repeats its header there, a heading never ends a page and a block
// (a chart, the signature block) is never split.
//
//   PageLayout layout(pdfWriter);              // page size and margins already set on it
//   layout.setRunningHeader(QStringLiteral("Readings Analysis"), QStringLiteral("R-..."));
//   layout.setFooterText(QStringLiteral("Report R-..."));
//   layout.title(QStringLiteral("Readings Analysis"));
//   layout.heading(QStringLiteral("Tester"));
//   layout.line(QStringLiteral("Model : ") + printableText(model));
//   layout.paragraph(printableText(note, true));   // wrapped; long text flows onto more pages
//   layout.table({{QStringLiteral("Index"), 45}, {QStringLiteral("Torque"), 70}});
//   layout.row({QStringLiteral("1"), QStringLiteral("15.02")});
//   layout.block(190, [](QPainter &p, const QRectF &area) { /* draw in area */ });
//   layout.signatureBlock();                   // "Checked by", "Date", "Signature"
//   if (!layout.paint()) { /* the device could not be painted on */ }
//
// Units are points (1/72 inch) on every device. Text is drawn as text, so it can be searched and
// copied from a PDF; ligatures are off, so "fi" reads back as two letters. Pass typed text and
// bytes from files through printableText() first.
class PageLayout {
public:
    struct Column {
        QString title;
        double width = 60; // points
        Qt::Alignment align = Qt::AlignLeft;
    };

    explicit PageLayout(QPagedPaintDevice &device);
    ~PageLayout();
    PageLayout(const PageLayout &) = delete;
    PageLayout &operator=(const PageLayout &) = delete;

    // Width and height of the body of a page, in points.
    double width() const;
    double bodyHeight() const;

    // Drawn on every page: `left` and `right` above a rule.
    void setRunningHeader(const QString &left, const QString &right);
    // Drawn left of "Page x of y" on every page.
    void setFooterText(const QString &text);

    // The face every text is drawn in, `points` large; ligatures off.
    static QFont font(double points);

    void title(const QString &text);   // large, at the top of the first page
    void heading(const QString &text); // with a rule under it; kept with what follows
    void line(const QString &text);    // one line, cut with an ellipsis when too long
    // Two texts on one line, in the left and right half.
    void linePair(const QString &left, const QString &right);
    // Wrapped text; "\n" starts a new line. Each line moves to the next page on its own.
    void paragraph(const QString &text);
    void skip(double points);

    // Starts a table: draws the column titles now and again on every page its rows reach.
    void table(const QList<Column> &columns);
    // One row of the current table. The cell in `marked` (if >= 0) is drawn in `mark` with a bar
    // beside it, so it stands out without colour too.
    void row(const QStringList &cells, int marked = -1, const QColor &mark = QColor());

    // A drawing `height` points high across the body width, never split over pages.
    void block(double height, std::function<void(QPainter &, const QRectF &)> draw);
    // "Checked by", "Date" and "Signature", each with a line to write on.
    void signatureBlock(const QStringList &labels = {QStringLiteral("Checked by"),
                                                     QStringLiteral("Date"),
                                                     QStringLiteral("Signature")});

    // Places everything and draws every page. False when the device cannot be painted on or a
    // new page cannot be started.
    [[nodiscard]] bool paint();
    // Pages paint() drew (or would draw).
    int pageCount();

private:
    struct Item;
    void add(Item item);
    void place();

    struct Private;
    std::unique_ptr<Private> d;
};

// Text as it may be printed or shown on one line: bidirectional controls are removed (they would
// reorder what follows), other control characters show as escapes ("\x07"), a tab as four spaces.
// With `lineBreaks`, CR LF, CR and LF become "\n"; without, they show as escapes too.
QString printableText(const QString &text, bool lineBreaks = false);

// Writes the A4 PDF document `title` that `paint` draws (15 mm margins, 300 dpi) to `path`,
// drawn in memory first and then written whole by the rules of every user file. Empty, or why it
// was not written (the target is refused, "drawing failed", the write's error).
[[nodiscard]] QString writePdf(const QString &path, const QString &title,
                               const std::function<bool(QPagedPaintDevice &)> &paint);
