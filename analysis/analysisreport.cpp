#include "analysisreport.h"

#include "displaytext.h"
#include "pagelayout.h"
#include "reportcharts.h"
#include "userfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTime>

#include <algorithm>

namespace {

const QColor kOutsideColour(200, 30, 30);

// Bytes from the tester or a file as one line of text: NULs (never written) read as blanks.
QString testerText(const QByteArray &bytes)
{
    QByteArray cleaned = bytes;
    cleaned.replace('\0', ' ');
    return printableText(shownText(cleaned).trimmed());
}

// A slot the tester never wrote holds NULs only where the reading's columns are.
bool neverWritten(const Reading &reading)
{
    const auto nul = [](const QByteArray &b) {
        return std::all_of(b.begin(), b.end(), [](char c) { return c == '\0'; });
    };
    return nul(reading.torque) && reading.unit.isEmpty() && nul(reading.date) && nul(reading.time);
}

// The tester writes a time as hhmmss; shown as hh:mm:ss when it reads as a time.
QString timeText(const QByteArray &time)
{
    const QString raw = testerText(time);
    const QTime parsed = QTime::fromString(raw, QStringLiteral("HHmmss"));
    return parsed.isValid() ? parsed.toString(QStringLiteral("HH:mm:ss")) : raw;
}

QString readingState(const Analysis &analysis, const Reading &reading)
{
    switch (reading.state) {
    case ReadingState::Missing:
        return neverWritten(reading) ? QStringLiteral("not written") : QStringLiteral("missing");
    case ReadingState::Unreadable:
        return QStringLiteral("unreadable");
    case ReadingState::Value:
        break;
    }
    const Verdict verdict = analysis.verdict(reading);
    return verdict == Verdict::None ? QStringLiteral("-") : verdictText(verdict);
}

QString storedReadingsText(const TorqueImage &image)
{
    if (image.RecordCount < 0)
        return QStringLiteral("none (the count reads %1, which means no readings)")
            .arg(image.RecordCount);
    return QString::number(image.RecordCount);
}

void writeFigures(PageLayout &out, const Analysis &analysis)
{
    const bool nominal = std::any_of(analysis.units.begin(), analysis.units.end(),
                                     [](const UnitStatistics &s) { return s.limits.nominal; });
    const QList<FigureRow> labels = figureRows(UnitStatistics());
    const double labelWidth = 110;
    const double minColumn = 78;
    const qsizetype perTable =
        std::max<qsizetype>(1, qsizetype((out.width() - labelWidth) / minColumn));
    // Units beyond one table's width go into further tables below, never squeezed together.
    for (qsizetype first = 0; first < analysis.units.size(); first += perTable) {
        const qsizetype last = std::min(analysis.units.size(), first + perTable);
        const double columnWidth =
            std::min(130.0, (out.width() - labelWidth) / double(std::min(perTable, last - first)));
        QList<PageLayout::Column> columns = {{QStringLiteral("Unit"), labelWidth}};
        QList<QList<FigureRow>> rows;
        for (qsizetype u = first; u < last; ++u) {
            columns.append({testerText(unitText(analysis.units[u].unit).toLatin1()), columnWidth});
            rows.append(figureRows(analysis.units[u]));
        }
        if (first > 0)
            out.skip(8);
        out.table(columns);
        for (qsizetype r = 0; r < labels.size(); ++r) {
            if (!nominal && labels[r].label == QLatin1String("Nominal"))
                continue;
            QStringList cells = {labels[r].label};
            for (const QList<FigureRow> &unit : std::as_const(rows))
                cells << unit[r].text;
            out.row(cells);
        }
    }
}

void writeReadings(PageLayout &out, const Analysis &analysis)
{
    out.table({{QStringLiteral("Index"), 50},
               {QStringLiteral("Torque Data"), 80},
               {QStringLiteral("Unit"), 70},
               {QStringLiteral("Date"), 80},
               {QStringLiteral("Time"), 60},
               {QStringLiteral("Verdict"), 80}});
    for (const Reading &reading : analysis.readings) {
        const Verdict verdict = analysis.verdict(reading);
        const bool outside = verdict == Verdict::Low || verdict == Verdict::High;
        if (neverWritten(reading)) {
            out.row(
                {QString::number(reading.number), {}, {}, {}, {}, readingState(analysis, reading)});
            continue;
        }
        out.row({QString::number(reading.number), testerText(reading.torque),
                 testerText(reading.unit), testerText(reading.date), timeText(reading.time),
                 readingState(analysis, reading)},
                outside ? 5 : -1, kOutsideColour);
    }
}

} // namespace

QString reportId(const ReportContent &content)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(content.image.toFileBytes());
    hash.addData(content.note.toUtf8());
    hash.addData(content.created.toUTC().toString(Qt::ISODateWithMs).toUtf8());
    return QStringLiteral("R-%1-%2").arg(
        content.created.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")),
        QString::fromLatin1(hash.result().toHex().left(6).toUpper()));
}

bool paintReport(QPagedPaintDevice &device, const ReportContent &content)
{
    PageLayout out(device);
    const TorqueImage &image = content.image;
    const Analysis analysis = analyse(image, content.limits, content.limitUnit);
    const QString id = reportId(content);
    const QString model = testerText(image.Model.read());
    const QString serial = testerText(image.MBSerial.read());

    const QString tester = QStringLiteral("%1 %2").arg(model, serial).simplified();
    out.setRunningHeader(tester.isEmpty() ? QStringLiteral("Readings Analysis")
                                          : QStringLiteral("Readings Analysis - ") + tester,
                         QStringLiteral("Report %1").arg(id));
    out.setFooterText(
        QStringLiteral("Report %1, created %2").arg(id, localTimeText(content.created)));

    out.title(QStringLiteral("Readings Analysis"));
    out.line(QStringLiteral("Report : ") + id);
    out.line(QStringLiteral("Created : ") + localTimeText(content.created));
    out.line(QStringLiteral("Source : ") +
             (content.source.isEmpty() ? QStringLiteral("the readings shown in the program")
                                       : printableText(content.source)));

    out.heading(QStringLiteral("Tester"));
    out.line(QStringLiteral("Model : ") + model);
    out.line(QStringLiteral("M/B Serial Number : ") + serial);
    out.line(QStringLiteral("Firmware Version : ") + testerText(image.FirmVer.read()));
    out.line(QStringLiteral("Stored readings : ") + storedReadingsText(image));
    if (image.readingsCapped())
        out.line(QStringLiteral("Only readings 1 to %1 can be held; the rest are not in this "
                                "report.")
                     .arg(TorqueImage::kMaxReadings));

    out.heading(QStringLiteral("Test"));
    out.line(QStringLiteral("Operator : ") + printableText(content.operatorName).simplified());
    out.line(QStringLiteral("Tool ID : ") + printableText(content.toolId).simplified());
    out.line(QStringLiteral("Limits : ") + printableText(content.limitSource).simplified());
    out.skip(4);
    out.signatureBlock();

    out.heading(QStringLiteral("Settings"));
    const QStringList nodes = settingsNodeTexts(image);
    for (int i = 0; i < nodes.size(); i += 2)
        out.linePair(testerText(nodes[i].toLatin1()),
                     i + 1 < nodes.size() ? testerText(nodes[i + 1].toLatin1()) : QString());

    const QString note = printableText(content.note, true).trimmed();
    if (!note.isEmpty()) {
        out.heading(QStringLiteral("Note"));
        out.paragraph(note);
    }

    out.heading(QStringLiteral("Statistics"));
    if (analysis.readings.isEmpty())
        out.line(QStringLiteral("The image holds no readings: every figure is not defined."));
    writeFigures(out, analysis);

    for (int group = 0; group < analysis.units.size(); ++group) {
        if (analysis.units[group].count == 0 && analysis.units.size() > 1)
            continue;
        out.heading(QStringLiteral("Chart (%1)")
                        .arg(testerText(unitText(analysis.units[group].unit).toLatin1())));
        out.block(200, [&analysis, group](QPainter &painter, const QRectF &area) {
            const double chartWidth = area.width() * 0.62;
            drawReadingsChart(painter, QRectF(area.left(), area.top() + 4, chartWidth, 192),
                              analysis, group);
            drawHistogram(
                painter,
                QRectF(area.left() + chartWidth, area.top() + 4, area.width() - chartWidth, 192),
                analysis, group);
        });
    }

    out.heading(QStringLiteral("Readings"));
    if (analysis.readings.isEmpty())
        out.line(QStringLiteral("No readings."));
    else
        writeReadings(out, analysis);
    return out.paint();
}

QString writeReportPdf(const QString &path, const ReportContent &content)
{
    if (const QString why =
            writePdf(path, QStringLiteral("Readings Analysis"),
                     [&](QPagedPaintDevice &device) { return paintReport(device, content); });
        !why.isEmpty())
        return QStringLiteral("Cannot write the report %1: %2.").arg(shownPath(path), why);
    return {};
}
