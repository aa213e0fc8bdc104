#include "displaytext.h"

#include <cstdlib>

QString withoutControls(QString text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            c = QChar::ReplacementCharacter;
    }
    return text;
}

QString signPositionLevel(qint16 level)
{
    const QString digits = QString::number(level < 0 ? -int(level) : int(level));
    return (level < 0 ? QLatin1Char('-') : QLatin1Char(' ')) + digits;
}

std::array<QByteArray, 5> readingColumns(QByteArrayView slot)
{
    static constexpr std::array<std::pair<qsizetype, qsizetype>, 5> kCuts = {
        {{0, 4}, {4, 8}, {12, 7}, {19, 9}, {28, 6}}};
    std::array<QByteArray, 5> columns;
    for (size_t i = 0; i < kCuts.size(); ++i) {
        const auto [from, width] = kCuts[i];
        if (from < slot.size())
            columns[i] = slot.sliced(from, std::min(width, slot.size() - from)).toByteArray();
    }
    return columns;
}

QStringList settingsNodeTexts(const TorqueImage &image)
{
    QStringList nodes;
    nodes << QStringLiteral("Mode : ") + shownText(image.Mode.read());
    nodes << QStringLiteral("Unit : ") + shownText(image.Unit.read());
    nodes << QStringLiteral("Auto Memory : ") + shownText(image.AutoMemory.read());
    if (image.ARLevel > 1) {
        nodes << QStringLiteral("Auto Reset : Used");
        nodes << QStringLiteral("Auto Reset Level : ") + signPositionLevel(image.ARLevel) + '%';
    } else {
        nodes << QStringLiteral("Auto Reset : Unused");
        nodes << QStringLiteral("Auto Reset Level : 0%");
    }
    if (image.GNGLowLevel > 1 && image.GNGUpLevel > 1) {
        nodes << QStringLiteral("Go-NoGo Mode : Used");
        nodes << QStringLiteral("Go-NoGo Upper Level : ") + signPositionLevel(image.GNGUpLevel) +
                     '%';
        nodes << QStringLiteral("Go-NoGo Lower Level : ") + signPositionLevel(image.GNGLowLevel) +
                     '%';
        nodes << QStringLiteral("Go-NoGo ") + shownText(image.GNGSound.read());
    } else {
        nodes << QStringLiteral("Go-NoGo Mode : Unused");
        nodes << QStringLiteral("Go-NoGo Upper Level : 0%");
        nodes << QStringLiteral("Go-NoGo Lower Level : 0%");
        nodes << QStringLiteral("Go-NoGo Sound is OFF");
    }
    nodes << QStringLiteral("Decimal Place : ") + shownText(image.DecimalPlace.read());
    return nodes;
}

QString numberRanges(const QList<int> &numbers)
{
    QStringList parts;
    for (qsizetype i = 0; i < numbers.size();) {
        qsizetype j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        parts << (i == j ? QString::number(numbers[i])
                         : QStringLiteral("%1-%2").arg(numbers[i]).arg(numbers[j]));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

QString missingReadingsText(const QList<int> &missing, int total)
{
    const QString text =
        missing.size() == 1
            ? QStringLiteral("Reading %1 of %2 did not arrive from the tester; its row is left "
                             "empty.")
            : QStringLiteral("Readings %1 of %2 did not arrive from the tester; their rows are "
                             "left empty.");
    return text.arg(numberRanges(missing)).arg(total);
}

QString cappedReadingsText(const QString &holder, int recordCount)
{
    return QStringLiteral("%1 holds %2 readings, but only %3 can be held. Readings 1 to %3 are "
                          "kept; readings %4 to %2 could not be held.")
        .arg(holder)
        .arg(recordCount)
        .arg(TorqueImage::kMaxReadings)
        .arg(TorqueImage::kMaxReadings + 1);
}

QString incompleteStatusText(int missingCount, int total)
{
    return QStringLiteral("STATUS : Download incomplete, %1 of %2 readings missing")
        .arg(missingCount)
        .arg(total);
}

QString dumpFailedText(const QString &why)
{
    const QString designed = QStringLiteral(
        "Communication Incomplete !! \r\nCheck Communication Line and Download again");
    return why.isEmpty() ? designed : designed + QStringLiteral("\r\n\r\n") + why;
}

QString downloadStoppedText()
{
    return QStringLiteral("The download was stopped; what arrived is kept.");
}

QString missingReadingsReport(const QList<int> &missing, int total,
                              const QList<MissingReadings> &reasons, bool stopped)
{
    QString text;
    if (stopped)
        text = downloadStoppedText() + QStringLiteral("\r\n");
    if (!missing.isEmpty())
        text += missingReadingsText(missing, total);
    for (const MissingReadings &group : reasons) {
        if (group.readings.isEmpty() || group.reason.isEmpty())
            continue;
        text += QStringLiteral("\r\n%1 %2: %3")
                    .arg(group.readings.size() == 1 ? QStringLiteral("Reading")
                                                    : QStringLiteral("Readings"),
                         numberRanges(group.readings), group.reason);
    }
    if (!stopped)
        text += QStringLiteral("\r\nCheck Communication Line and Download again");
    return text;
}

QString readingsLeftInTesterText(int recordCount)
{
    const int left = recordCount - TorqueImage::kMaxReadings;
    return QStringLiteral("The tester holds %1 readings, but only %2 can be held: readings 1 to %2 "
                          "were downloaded; %3 (%4) stayed in the tester.")
        .arg(recordCount)
        .arg(TorqueImage::kMaxReadings)
        .arg(left == 1 ? QStringLiteral("reading %1").arg(TorqueImage::kMaxReadings + 1)
                       : QStringLiteral("readings %1 to %2")
                             .arg(TorqueImage::kMaxReadings + 1)
                             .arg(recordCount))
        .arg(left == 1 ? QStringLiteral("1 reading") : QStringLiteral("%1 readings").arg(left));
}

QString utcOffsetText(int seconds)
{
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString localTimeText(const QDateTime &when)
{
    const QDateTime local = when.toLocalTime();
    QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC") +
                   utcOffsetText(local.offsetFromUtc());
    const QString zone = local.timeZoneAbbreviation();
    if (!zone.isEmpty() && !zone.startsWith(QLatin1String("UTC")))
        text += QStringLiteral(" (%1)").arg(zone);
    return text;
}

QString downloadSourceText(const QString &port, const QDateTime &when)
{
    return QStringLiteral("Download from %1 at %2").arg(port, localTimeText(when));
}
