#include "toolcertificate.h"

#include "userfiles.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace {

const QString kTitle = QStringLiteral("Tool Check Certificate");
const QColor kOutsideColour(200, 30, 30);

// Lays the certificate out top to bottom in points (1/72 inch), starting a new page when the
// next block does not fit. Every page gets a footer "Page x of y": the total is known from a
// first run over a throwaway device.
class CertificatePages {
public:
    CertificatePages(QPagedPaintDevice &device, QPainter &painter, int totalPages,
                     const QString &running)
        : m_device(device)
        , m_painter(painter)
        , m_total(totalPages)
        , m_running(running)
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
    int page() const { return m_page; }
    double lineHeight() const { return m_lineHeight; }
    QPainter &painter() { return m_painter; }

    void setSize(int points)
    {
        QFont font = m_painter.font();
        font.setFamily(QStringLiteral("Sans Serif"));
        font.setPixelSize(points); // the painter draws in points
        // Any letter spacing turns ligatures off, so "fi" stays two letters for a reader
        // searching or copying the text.
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.02);
        m_painter.setFont(font);
        m_lineHeight = points * 1.45;
    }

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
        const QRectF band(0, m_height - 12, m_width, 12);
        m_painter.drawText(band, Qt::AlignLeft, m_running);
        m_painter.drawText(
            band, Qt::AlignRight,
            QStringLiteral("Page %1 of %2").arg(m_page).arg(std::max(m_total, m_page)));
        m_painter.restore();
    }

    void cell(double x, double width, const QString &text, Qt::Alignment align = Qt::AlignLeft)
    {
        const QFontMetricsF metrics(m_painter.font());
        const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
        if (align & Qt::AlignRight)
            x += width - metrics.horizontalAdvance(shown);
        const double baseline = m_y + (m_lineHeight + metrics.ascent() - metrics.descent()) / 2;
        m_painter.drawText(QPointF(x, baseline), shown);
    }

    void line(const QString &text)
    {
        room(m_lineHeight);
        cell(0, m_width, text);
        m_y += m_lineHeight;
    }

    // A label and its value in two columns.
    void field(const QString &label, const QString &value)
    {
        room(m_lineHeight);
        cell(0, kLabelWidth, label);
        cell(kLabelWidth, m_width - kLabelWidth, value);
        m_y += m_lineHeight;
    }

    void paragraph(const QString &text)
    {
        const QRectF bounds =
            m_painter.boundingRect(QRectF(0, 0, m_width, 10000), Qt::TextWordWrap, text);
        room(bounds.height());
        m_painter.drawText(QRectF(0, m_y, m_width, bounds.height()), Qt::TextWordWrap, text);
        m_y += bounds.height();
    }

    void heading(const QString &text, double keep = 0)
    {
        skip(6);
        setSize(11);
        room(m_lineHeight * 3 + keep); // never a heading alone at the foot of a page
        cell(0, m_width, text);
        m_y += m_lineHeight;
        rule(m_width);
        setSize(9);
    }

    void rule(double width)
    {
        m_painter.save();
        m_painter.setPen(QPen(Qt::black, 0.5));
        m_painter.drawLine(QLineF(0, m_y - 0.5, width, m_y - 0.5));
        m_painter.restore();
    }

    void skip(double height) { m_y += height; }
    void advance() { m_y += m_lineHeight; }

    static constexpr double kLabelWidth = 150;

private:
    static constexpr double kFooter = 16;
    QPagedPaintDevice &m_device;
    QPainter &m_painter;
    int m_total = 1;
    QString m_running;
    double m_width = 0;
    double m_height = 0;
    double m_y = 0;
    double m_lineHeight = 12;
    int m_page = 1;
};

// Operator and file texts as one printable line.
QString plain(const QString &text)
{
    QString out = text.simplified();
    for (QChar &c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return out;
}

QString orNotGiven(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("not given") : plain(text);
}

QString percentText(double value)
{
    return (value > 0 ? QStringLiteral("+") : QString()) + checkNumber(value, 3) +
           QStringLiteral(" %");
}

QString pointVerdictText(CheckVerdict verdict)
{
    return verdict == CheckVerdict::Fail ? QStringLiteral("FAIL") : checkVerdictText(verdict);
}

void writePoint(CertificatePages &out, const CheckResult &check, int index)
{
    const CheckPoint &point = check.points[index];
    const QString unit = plain(check.tool.unit);
    static const double kX[] = {0, 60, 150, 250, 330};
    static const double kW[] = {55, 85, 95, 75, 110};
    const QStringList titles = {QStringLiteral("Reading"), QStringLiteral("Value (%1)").arg(unit),
                                QStringLiteral("As read"), QStringLiteral("Deviation"),
                                QStringLiteral("Verdict")};
    const auto header = [&] {
        for (int c = 0; c < 5; ++c)
            out.cell(kX[c], kW[c], titles[c]);
        out.advance();
        out.rule(kX[4] + kW[4]);
    };
    out.heading(QStringLiteral("Test point %1: set value %2 %3")
                    .arg(index + 1)
                    .arg(checkNumber(point.set), unit),
                out.lineHeight() * 2);
    header();
    for (const CheckReading &reading : point.readings) {
        out.room(out.lineHeight());
        if (out.y() == 0)
            header();
        out.cell(kX[0], kW[0], QString::number(reading.number));
        out.cell(kX[1], kW[1], checkNumber(reading.value, 4));
        out.cell(kX[2], kW[2],
                 QStringLiteral("%1 %2").arg(checkNumber(reading.raw, 4), plain(reading.rawUnit)));
        out.cell(kX[3], kW[3], percentText(reading.deviation));
        if (!reading.within) {
            // Marked by a bar and its word as well as by its colour.
            out.painter().save();
            out.painter().fillRect(QRectF(kX[4] - 6, out.y() + 2, 3, out.lineHeight() - 4),
                                   kOutsideColour);
            out.painter().setPen(kOutsideColour);
        }
        out.cell(kX[4], kW[4],
                 reading.within ? QStringLiteral("within") : QStringLiteral("OUT OF TOLERANCE"));
        if (!reading.within)
            out.painter().restore();
        out.advance();
    }
    if (point.readings.size() < point.asked)
        out.line(
            QStringLiteral("%1 of %2 readings taken.").arg(point.readings.size()).arg(point.asked));
    out.skip(2);
    out.line(QStringLiteral("Mean %1 %2   Largest deviation %3   Point verdict: %4")
                 .arg(point.mean ? checkNumber(*point.mean, 4) : QStringLiteral("not defined"),
                      unit,
                      point.maxDeviation ? percentText(*point.maxDeviation)
                                         : QStringLiteral("not defined"),
                      pointVerdictText(point.verdict)));
}

void paintPages(CertificatePages &out, const CertificateContent &content)
{
    const CheckResult &check = content.check;
    const Tool &tool = check.tool;
    const QString unit = plain(tool.unit);

    out.setSize(15);
    out.cell(0, out.width(), kTitle);
    out.skip(out.lineHeight() + 2);
    out.setSize(9);
    out.paragraph(QStringLiteral(
        "A conformance check of a hand torque tool against the permissible deviations of "
        "ISO 6789-1:2017. It is not a calibration to ISO 6789-2 and states no measurement "
        "uncertainty."));

    out.heading(QStringLiteral("Tool"));
    out.field(QStringLiteral("Tool ID"), plain(tool.id));
    out.field(QStringLiteral("Description"), orNotGiven(tool.description));
    out.field(QStringLiteral("Type and class"),
              QStringLiteral("type %1 (%2), class %3")
                  .arg(toolTypeText(tool.type),
                       tool.type == ToolType::I ? QStringLiteral("indicating")
                                                : QStringLiteral("setting"),
                       toolClassText(tool.toolClass)));
    out.field(QStringLiteral("Range"),
              QStringLiteral("%1 to %2 %3")
                  .arg(checkNumber(tool.effectiveRangeStart()), checkNumber(tool.maximum), unit));
    out.field(QStringLiteral("Permissible deviation"),
              QStringLiteral("±%1 % (%2)")
                  .arg(checkNumber(check.tolerance.percent), plain(check.tolerance.source)));
    out.field(QStringLiteral("Check interval"), QStringLiteral("%1 days").arg(tool.intervalDays));

    out.heading(QStringLiteral("Tester"));
    out.field(QStringLiteral("Model"), orNotGiven(check.testerModel));
    out.field(QStringLiteral("Serial number"), orNotGiven(check.testerSerial));
    out.field(QStringLiteral("Firmware"), orNotGiven(check.testerFirmware));

    out.heading(QStringLiteral("Check"));
    out.field(QStringLiteral("Operator"), orNotGiven(check.operatorName));
    out.field(QStringLiteral("Date and time"), zonedTimeText(check.checked));
    out.field(QStringLiteral("Temperature"),
              check.temperature ? checkNumber(*check.temperature, 2) + QStringLiteral(" °C")
                                : QStringLiteral("not recorded"));
    out.field(QStringLiteral("Relative humidity"),
              check.humidity ? checkNumber(*check.humidity, 2) + QStringLiteral(" %")
                             : QStringLiteral("not recorded"));
    if (!content.checkHash.isEmpty())
        out.field(QStringLiteral("Archived as event"), content.checkHash.left(kShortHashLength));
    for (const QString &note : check.notes)
        out.paragraph(plain(note));

    for (int p = 0; p < check.points.size(); ++p)
        writePoint(out, check, p);

    out.heading(QStringLiteral("Result"));
    out.setSize(12);
    out.room(out.lineHeight());
    out.cell(0, out.width(),
             QStringLiteral("Overall verdict: %1").arg(checkVerdictText(check.verdict).toUpper()));
    out.advance();
    out.setSize(9);
    if (check.verdict == CheckVerdict::Incomplete)
        out.line(QStringLiteral("Incomplete: a test point has fewer readings than it needs."));
    out.field(QStringLiteral("Next due"), check.nextDue.toString(Qt::ISODate));

    out.heading(QStringLiteral("Signatures"), out.lineHeight() * 5);
    if (content.signatures.isEmpty())
        out.line(QStringLiteral("No electronic signature."));
    for (const CheckSignature &signature : content.signatures)
        out.paragraph(QStringLiteral("%1 (%2), %3, %4, check %5")
                          .arg(plain(signature.fullName), plain(signature.loginName),
                               plain(signature.meaning), zonedTimeText(signature.signedAt),
                               signature.checkHash.left(kShortHashLength)));
    out.skip(out.lineHeight() * 2);
    out.room(out.lineHeight() * 3);
    const double third = out.width() / 3;
    const QStringList labels = {QStringLiteral("Checked by"), QStringLiteral("Date"),
                                QStringLiteral("Signature")};
    out.skip(out.lineHeight());
    for (int i = 0; i < 3; ++i) {
        out.painter().save();
        out.painter().setPen(QPen(Qt::black, 0.5));
        out.painter().drawLine(QLineF(third * i, out.y(), third * (i + 1) - 12, out.y()));
        out.painter().restore();
    }
    for (int i = 0; i < 3; ++i)
        out.cell(third * i, third - 12, labels[i]);
    out.advance();
}

QString runningText(const CheckResult &check)
{
    return QStringLiteral("%1, tool %2, %3")
        .arg(kTitle, plain(check.tool.id), check.checked.date().toString(Qt::ISODate));
}

// Pages the certificate takes on a device of this page layout.
int pageCount(const QPageLayout &layout, int resolution, const CertificateContent &content)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageLayout(layout);
    writer.setResolution(resolution);
    QPainter painter;
    if (!painter.begin(&writer))
        return 1;
    CertificatePages out(writer, painter, 0, {});
    paintPages(out, content);
    painter.end();
    return out.page();
}

} // namespace

QString zonedTimeText(const QDateTime &time)
{
    if (!time.isValid())
        return QStringLiteral("not recorded");
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool paintCertificate(QPagedPaintDevice &device, const CertificateContent &content)
{
    const int total = pageCount(device.pageLayout(), device.logicalDpiX(), content);
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    CertificatePages out(device, painter, total, runningText(content.check));
    paintPages(out, content);
    out.footer();
    return painter.end();
}

QString writeCertificatePdf(const QString &path, const CertificateContent &content)
{
    const auto failed = [&](const QString &reason) {
        return QStringLiteral("Cannot write the certificate %1: %2.").arg(shownPath(path), reason);
    };
    if (const QString problem = writeTargetProblem(path); !problem.isEmpty())
        return failed(problem);
    // Drawn in memory first: the file is written whole by the rules of every user file.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle(kTitle);
        writer.setCreator(QStringLiteral("Varnix"));
        if (!paintCertificate(writer, content))
            return failed(QStringLiteral("drawing failed"));
    }
    if (const QString problem = writeUserFile(path, buffer.data()); !problem.isEmpty())
        return failed(problem);
    return {};
}
