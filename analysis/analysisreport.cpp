#include "analysisreport.h"

#include "displaytext.h"
#include "reportcharts.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

// Lays text out top to bottom in points (1/72 inch) and starts a new page when the next block
// does not fit.
class PageWriter {
public:
    PageWriter(QPagedPaintDevice &device, QPainter &painter)
        : m_device(device)
        , m_painter(painter)
    {
        const double scale = device.logicalDpiX() / 72.0;
        const QRectF page = device.pageLayout().paintRectPixels(device.logicalDpiX());
        m_width = page.width() / scale;
        m_height = page.height() / scale;
        m_painter.scale(scale, scale);
        m_painter.setPen(Qt::black);
        setSize(9);
    }

    double width() const { return m_width; }
    double y() const { return m_y; }
    QPainter &painter() { return m_painter; }

    // One face in every size: each face a PDF embeds costs it more time than all its pages of
    // readings, so headings stand out by size and rules, not by a bold face.
    void setSize(int points)
    {
        QFont font = m_painter.font();
        font.setFamily(QStringLiteral("Sans Serif"));
        // The painter draws in points, so a size in pixels is a size in points.
        font.setPixelSize(points);
        m_painter.setFont(font);
        m_lineHeight = points * 1.45;
    }

    // Makes room for `height` points, starting a new page when the current one is full.
    bool room(double height)
    {
        if (m_y + height <= m_height - kFooter)
            return true;
        return newPage();
    }

    bool newPage()
    {
        footer();
        if (!m_device.newPage())
            return false;
        ++m_page;
        m_y = 0;
        return true;
    }

    void footer()
    {
        m_painter.save();
        QFont font = m_painter.font();
        font.setPixelSize(7);
        m_painter.setFont(font);
        m_painter.drawText(QRectF(0, m_height - 12, m_width, 12), Qt::AlignRight,
                           QStringLiteral("Page %1").arg(m_page));
        m_painter.restore();
    }

    // One line of plain text at column x; long text is cut with an ellipsis. Drawn at its
    // baseline: a single line needs none of the layout that drawing into a rectangle does, and
    // a report draws over a thousand cells.
    void cell(double x, double width, const QString &text, Qt::Alignment align = Qt::AlignLeft)
    {
        const QFontMetricsF metrics(m_painter.font());
        const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
        if (align & Qt::AlignRight)
            x += width - metrics.horizontalAdvance(shown);
        else if (align & Qt::AlignHCenter)
            x += (width - metrics.horizontalAdvance(shown)) / 2;
        const double baseline = m_y + (m_lineHeight + metrics.ascent() - metrics.descent()) / 2;
        m_painter.drawText(QPointF(x, baseline), shown);
    }

    void line(const QString &text)
    {
        room(m_lineHeight);
        cell(0, m_width, text);
        m_y += m_lineHeight;
    }

    // Wrapped plain text (the operator's note).
    void paragraph(const QString &text)
    {
        const QRectF bounds =
            m_painter.boundingRect(QRectF(0, 0, m_width, 10000), Qt::TextWordWrap, text);
        room(bounds.height());
        m_painter.drawText(QRectF(0, m_y, m_width, bounds.height()), Qt::TextWordWrap, text);
        m_y += bounds.height();
    }

    void heading(const QString &text)
    {
        skip(6);
        setSize(11);
        room(m_lineHeight * 3); // never a heading alone at the foot of a page
        cell(0, m_width, text);
        m_y += m_lineHeight;
        rule(m_width);
        setSize(9);
    }

    // A thin line under the line just written, `width` points long.
    void rule(double width)
    {
        m_painter.save();
        m_painter.setPen(QPen(Qt::black, 0.5));
        m_painter.drawLine(QLineF(0, m_y - 0.5, width, m_y - 0.5));
        m_painter.restore();
    }

    void skip(double height) { m_y += height; }
    double lineHeight() const { return m_lineHeight; }
    void advance() { m_y += m_lineHeight; }

private:
    static constexpr double kFooter = 16;
    QPagedPaintDevice &m_device;
    QPainter &m_painter;
    double m_width = 0;
    double m_height = 0;
    double m_y = 0;
    double m_lineHeight = 12;
    int m_page = 1;
};

// Tester bytes as one line of plain text: control bytes would not print, so they show as "?".
QString plainBytes(const QByteArray &bytes)
{
    QString text = shownText(bytes);
    for (QChar &c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return text;
}

QString readingState(const Analysis &analysis, const Reading &reading)
{
    switch (reading.state) {
    case ReadingState::Missing:
        return QStringLiteral("missing");
    case ReadingState::Unreadable:
        return QStringLiteral("unreadable");
    case ReadingState::Value:
        break;
    }
    const Verdict verdict = analysis.verdict(reading);
    return verdict == Verdict::None ? QStringLiteral("-") : verdictText(verdict);
}

void writeFigures(PageWriter &out, const Analysis &analysis)
{
    QList<FigureRow> rows = figureRows(UnitStatistics());
    const double labelWidth = 120;
    const double columnWidth =
        std::min(130.0, (out.width() - labelWidth) / std::max<qsizetype>(1, analysis.units.size()));
    out.room(out.lineHeight() * 2);
    out.cell(0, labelWidth, QStringLiteral("Unit"));
    for (qsizetype u = 0; u < analysis.units.size(); ++u)
        out.cell(labelWidth + columnWidth * double(u), columnWidth,
                 plainBytes(unitText(analysis.units[u].unit).toLatin1()));
    out.advance();
    out.rule(labelWidth + columnWidth * double(analysis.units.size()));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        out.room(out.lineHeight());
        out.cell(0, labelWidth, rows[r].label);
        for (qsizetype u = 0; u < analysis.units.size(); ++u)
            out.cell(labelWidth + columnWidth * double(u), columnWidth,
                     figureRows(analysis.units[u])[r].text);
        out.advance();
    }
}

const QColor kOutsideColour(200, 30, 30);

void writeReadings(PageWriter &out, const Analysis &analysis)
{
    static const double kX[] = {0, 50, 130, 200, 280, 340};
    static const double kW[] = {45, 75, 65, 75, 55, 80};
    const QStringList titles = {QStringLiteral("Index"), QStringLiteral("Torque Data"),
                                QStringLiteral("Unit"),  QStringLiteral("Date"),
                                QStringLiteral("Time"),  QStringLiteral("Verdict")};
    const auto header = [&] {
        for (int c = 0; c < 6; ++c)
            out.cell(kX[c], kW[c], titles[c]);
        out.advance();
        out.rule(kX[5] + kW[5]);
    };
    out.room(out.lineHeight() * 3);
    header();
    for (const Reading &reading : analysis.readings) {
        if (!out.room(out.lineHeight()))
            return;
        if (out.y() == 0)
            header();
        const Verdict verdict = analysis.verdict(reading);
        const bool outside = verdict == Verdict::Low || verdict == Verdict::High;
        out.cell(kX[0], kW[0], QString::number(reading.number));
        out.cell(kX[1], kW[1], plainBytes(reading.torque.trimmed()));
        out.cell(kX[2], kW[2], plainBytes(reading.unit));
        out.cell(kX[3], kW[3], plainBytes(reading.date.trimmed()));
        out.cell(kX[4], kW[4], plainBytes(reading.time.trimmed()));
        if (outside) {
            // Marked by a bar beside the verdict as well as by its colour and its word.
            out.painter().save();
            out.painter().fillRect(QRectF(kX[5] - 6, out.y() + 2, 3, out.lineHeight() - 4),
                                   kOutsideColour);
            out.painter().setPen(kOutsideColour);
        }
        out.cell(kX[5], kW[5], readingState(analysis, reading));
        if (outside)
            out.painter().restore();
        out.advance();
    }
}

} // namespace

bool paintReport(QPagedPaintDevice &device, const ReportContent &content)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    PageWriter out(device, painter);
    const TorqueImage &image = content.image;
    const Analysis analysis = analyse(image, content.limits, content.limitUnit);

    out.setSize(15);
    out.cell(0, out.width(), QStringLiteral("Readings Analysis"));
    out.skip(out.lineHeight() + 2);
    out.setSize(9);
    out.line(QStringLiteral("Report of %1")
                 .arg(content.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));

    out.heading(QStringLiteral("Tester"));
    out.line(QStringLiteral("Model : ") + plainBytes(image.Model.read()));
    out.line(QStringLiteral("M/B Serial Number : ") + plainBytes(image.MBSerial.read()));
    out.line(QStringLiteral("Firmware Version : ") + plainBytes(image.FirmVer.read()));
    out.line(QStringLiteral("Stored readings : %1").arg(image.RecordCount));
    if (image.readingsCapped())
        out.line(QStringLiteral("Only readings 1 to %1 can be held; the rest are not in this "
                                "report.")
                     .arg(TorqueImage::kMaxReadings));

    out.heading(QStringLiteral("Settings"));
    const QStringList nodes = settingsNodeTexts(image);
    for (int i = 0; i < nodes.size(); i += 2) {
        out.room(out.lineHeight());
        out.cell(0, out.width() / 2, plainBytes(nodes[i].toLatin1()));
        if (i + 1 < nodes.size())
            out.cell(out.width() / 2, out.width() / 2, plainBytes(nodes[i + 1].toLatin1()));
        out.advance();
    }

    out.heading(QStringLiteral("Test"));
    out.line(QStringLiteral("Operator : ") + content.operatorName.simplified());
    out.line(QStringLiteral("Tool ID : ") + content.toolId.simplified());
    out.line(QStringLiteral("Limits : ") + content.limitSource.simplified());
    if (!content.note.trimmed().isEmpty()) {
        out.line(QStringLiteral("Note :"));
        out.paragraph(content.note.trimmed());
    }

    out.heading(QStringLiteral("Statistics"));
    if (analysis.readings.isEmpty())
        out.line(QStringLiteral("The image holds no readings: every figure is not defined."));
    writeFigures(out, analysis);

    for (int group = 0; group < analysis.units.size(); ++group) {
        if (analysis.units[group].count == 0 && analysis.units.size() > 1)
            continue;
        const double height = 190;
        out.room(height + 40); // the heading stays with its chart
        out.heading(QStringLiteral("Chart (%1)")
                        .arg(plainBytes(unitText(analysis.units[group].unit).toLatin1())));
        const double chartWidth = out.width() * 0.62;
        drawReadingsChart(painter, QRectF(0, out.y(), chartWidth, height), analysis, group);
        drawHistogram(painter, QRectF(chartWidth, out.y(), out.width() - chartWidth, height),
                      analysis, group);
        out.skip(height);
    }

    out.heading(QStringLiteral("Readings"));
    if (analysis.readings.isEmpty())
        out.line(QStringLiteral("No readings."));
    else
        writeReadings(out, analysis);
    out.footer();
    return painter.end();
}

QString writeReportPdf(const QString &path, const ReportContent &content)
{
    const QString shownPath = QDir::toNativeSeparators(path);
    const auto failed = [&](const QString &reason) {
        return QStringLiteral("Cannot write the report %1: %2.").arg(shownPath, reason);
    };
    if (QFileInfo(path).isDir())
        return failed(QStringLiteral("it is a folder"));
    const QFileInfo info(path);
    if (!info.dir().exists())
        return failed(QStringLiteral("the folder %1 does not exist")
                          .arg(QDir::toNativeSeparators(info.absolutePath())));

    // The PDF goes to a temporary file first and replaces `path` only once it is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("Readings Analysis"));
        writer.setCreator(QStringLiteral("Varnix"));
        if (!paintReport(writer, content)) {
            file.cancelWriting();
            return failed(file.error() != QFileDevice::NoError ? file.errorString()
                                                               : QStringLiteral("drawing failed"));
        }
    }
    if (!file.commit())
        return failed(file.errorString());
    return {};
}
