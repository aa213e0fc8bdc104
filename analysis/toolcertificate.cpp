#include "toolcertificate.h"

#include "displaytext.h"
#include "pagelayout.h"
#include "userfiles.h"

#include <QPagedPaintDevice>
#include <QPainter>

namespace {

const QString kTitle = QStringLiteral("Tool Check Certificate");
const QColor kOutsideColour(200, 30, 30);

// Operator and file texts as one printable line.
QString plain(const QString &text)
{
    return printableText(text.simplified());
}

QString orNotGiven(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("not given") : plain(text);
}

void field(PageLayout &out, const QString &label, const QString &value)
{
    out.line(label + QStringLiteral(" : ") + value);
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

void writePoint(PageLayout &out, const CheckResult &check, int index)
{
    const CheckPoint &point = check.points[index];
    const QString unit = plain(check.tool.unit);
    out.heading(QStringLiteral("Test point %1: set value %2 %3")
                    .arg(index + 1)
                    .arg(checkNumber(point.set), unit));
    out.table({{QStringLiteral("Reading"), 60},
               {QStringLiteral("Value (%1)").arg(unit), 90},
               {QStringLiteral("As read"), 100},
               {QStringLiteral("Deviation"), 80},
               {QStringLiteral("Verdict"), 110}});
    constexpr int kVerdictColumn = 4;
    for (const CheckReading &reading : point.readings) {
        // Out of tolerance is marked by a bar and its words as well as by its colour.
        out.row({QString::number(reading.number), checkNumber(reading.value, 4),
                 QStringLiteral("%1 %2").arg(checkNumber(reading.raw, 4), plain(reading.rawUnit)),
                 percentText(reading.deviation),
                 reading.within ? QStringLiteral("within") : QStringLiteral("OUT OF TOLERANCE")},
                reading.within ? -1 : kVerdictColumn, kOutsideColour);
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

void layOut(PageLayout &out, const CertificateContent &content)
{
    const CheckResult &check = content.check;
    const Tool &tool = check.tool;
    const QString unit = plain(tool.unit);

    out.setRunningHeader(QStringLiteral("%1 - tool %2").arg(kTitle, plain(tool.id)),
                         check.checked.date().toString(Qt::ISODate));
    out.setFooterText(
        QStringLiteral("Tool %1, checked %2").arg(plain(tool.id), zonedTimeText(check.checked)));

    out.title(kTitle);
    out.paragraph(QStringLiteral(
        "A conformance check of a hand torque tool against the permissible deviations of "
        "ISO 6789-1:2017. It is not a calibration to ISO 6789-2 and states no measurement "
        "uncertainty."));

    out.heading(QStringLiteral("Tool"));
    field(out, QStringLiteral("Tool ID"), plain(tool.id));
    field(out, QStringLiteral("Description"), orNotGiven(tool.description));
    field(out, QStringLiteral("Type and class"),
          QStringLiteral("type %1 (%2), class %3")
              .arg(toolTypeText(tool.type),
                   tool.type == ToolType::I ? QStringLiteral("indicating")
                                            : QStringLiteral("setting"),
                   toolClassText(tool.toolClass)));
    field(out, QStringLiteral("Range"),
          QStringLiteral("%1 to %2 %3")
              .arg(checkNumber(tool.effectiveRangeStart()), checkNumber(tool.maximum), unit));
    field(out, QStringLiteral("Permissible deviation"),
          QStringLiteral("±%1 % (%2)")
              .arg(checkNumber(check.tolerance.percent), plain(check.tolerance.source)));
    field(out, QStringLiteral("Check interval"), QStringLiteral("%1 days").arg(tool.intervalDays));

    out.heading(QStringLiteral("Tester"));
    field(out, QStringLiteral("Model"), orNotGiven(check.testerModel));
    field(out, QStringLiteral("Serial number"), orNotGiven(check.testerSerial));
    field(out, QStringLiteral("Firmware"), orNotGiven(check.testerFirmware));

    out.heading(QStringLiteral("Check"));
    field(out, QStringLiteral("Operator"), orNotGiven(check.operatorName));
    field(out, QStringLiteral("Date and time"), zonedTimeText(check.checked));
    field(out, QStringLiteral("Temperature"),
          check.temperature ? checkNumber(*check.temperature, 2) + QStringLiteral(" °C")
                            : QStringLiteral("not recorded"));
    field(out, QStringLiteral("Relative humidity"),
          check.humidity ? checkNumber(*check.humidity, 2) + QStringLiteral(" %")
                         : QStringLiteral("not recorded"));
    if (!content.checkHash.isEmpty())
        field(out, QStringLiteral("Archived as event"), content.checkHash.left(kShortHashLength));
    for (const QString &note : check.notes)
        out.paragraph(printableText(note, true));

    for (int p = 0; p < check.points.size(); ++p)
        writePoint(out, check, p);

    out.heading(QStringLiteral("Result"));
    const QString verdict =
        QStringLiteral("Overall verdict: %1").arg(checkVerdictText(check.verdict).toUpper());
    out.block(20, [verdict](QPainter &painter, const QRectF &area) {
        painter.setFont(PageLayout::font(12));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, verdict);
    });
    if (check.verdict == CheckVerdict::Incomplete)
        out.line(QStringLiteral("Incomplete: a test point has fewer readings than it needs."));
    field(out, QStringLiteral("Next due"), check.nextDue.toString(Qt::ISODate));

    out.heading(QStringLiteral("Signatures"));
    if (content.signatures.isEmpty())
        out.line(QStringLiteral("No electronic signature."));
    for (const CheckSignature &signature : content.signatures)
        out.paragraph(QStringLiteral("%1 (%2), %3, %4, check %5")
                          .arg(plain(signature.fullName), plain(signature.loginName),
                               plain(signature.meaning), zonedTimeText(signature.signedAt),
                               signature.checkHash.left(kShortHashLength)));
    out.skip(12);
    out.signatureBlock();
}

} // namespace

QString zonedTimeText(const QDateTime &time)
{
    if (!time.isValid())
        return QStringLiteral("not recorded");
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
           utcOffsetText(time.offsetFromUtc());
}

bool paintCertificate(QPagedPaintDevice &device, const CertificateContent &content)
{
    PageLayout out(device);
    layOut(out, content);
    return out.paint();
}

QString writeCertificatePdf(const QString &path, const CertificateContent &content)
{
    if (const QString why =
            writePdf(path, kTitle,
                     [&](QPagedPaintDevice &device) { return paintCertificate(device, content); });
        !why.isEmpty())
        return QStringLiteral("Cannot write the certificate %1: %2.").arg(shownPath(path), why);
    return {};
}
