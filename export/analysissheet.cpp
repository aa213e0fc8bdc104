#include "analysissheet.h"

#include "analysislimits.h"
#include "displaytext.h"
#include "statistics.h"
#include "xlsxwriterlibrary.h"

#include <QStringList>

TorqueImage imageFromCells(const QList<SheetCell> &cells)
{
    TorqueImage image;
    QList<QByteArray> rows(TorqueImage::kMaxReadings);
    int last = 0;
    for (const SheetCell &cell : cells) {
        const auto after = [&](QByteArrayView prefix) {
            return cell.text.startsWith(prefix) ? cell.text.mid(prefix.size()) : QByteArray();
        };
        if (cell.column == 1 && cell.row == 1)
            image.FirmVer.store(after("Fimware Version "));
        else if (cell.column == 1 && cell.row == 2)
            image.Model.store(after("Model : "));
        else if (cell.column == 1 && cell.row == 3)
            image.MBSerial.store(after("M/B Serial Number : "));
        const int n = cell.row - 7;
        if (n < 1 || n > TorqueImage::kMaxReadings || cell.column < 1 || cell.column > 5)
            continue;
        // Columns are cut at fixed widths, so they join back into the slot's first 34 bytes.
        static constexpr int kWidths[] = {4, 8, 7, 9, 6};
        QByteArray column = cell.text.left(kWidths[cell.column - 1]);
        column.append(kWidths[cell.column - 1] - column.size(), ' ');
        QByteArray &row = rows[n - 1];
        row.append(34 - row.size(), ' ');
        int from = 0;
        for (int c = 1; c < cell.column; ++c)
            from += kWidths[c - 1];
        row.replace(from, column.size(), column);
        last = std::max(last, n);
    }
    image.RecordCount = qint16(last);
    for (int n = 1; n <= last; ++n)
        image.storeRecord(n, rows[n - 1]);
    return image;
}

namespace {

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

} // namespace

int writeAnalysisSheet(const XlsxWriter &xlsx, lxw_workbook *workbook,
                       const QList<SheetCell> &cells)
{
    lxw_worksheet *sheet = xlsx.workbook_add_worksheet(workbook, "Analysis");
    if (!sheet)
        return LXW_ERROR_MEMORY_MALLOC_FAILED;

    const TorqueImage image = imageFromCells(cells);
    const QByteArray unit = mainUnit(image);
    QSettings settings = programSettings();
    const ResolvedLimits resolved =
        resolveLimits(image, loadLimitChoice(settings, limitModelKey(image), unit), unit);
    const Analysis analysis = analyse(image, resolved.limits, unit);

    lxw_error error = LXW_NO_ERROR;
    const auto text = [&](int row, int column, const QString &value) {
        if (error == LXW_NO_ERROR)
            error = xlsx.worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column),
                                                utf8(value).constData(), nullptr);
    };
    const auto number = [&](int row, int column, const std::optional<double> &value) {
        if (error != LXW_NO_ERROR)
            return;
        if (value)
            error = xlsx.worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), *value,
                                                nullptr);
        else
            text(row, column, QStringLiteral("not defined"));
    };

    int row = 0;
    const QStringList titles = {QStringLiteral("Index"), QStringLiteral("Torque"),
                                QStringLiteral("Unit"),  QStringLiteral("Date"),
                                QStringLiteral("Time"),  QStringLiteral("Verdict")};
    for (int c = 0; c < titles.size(); ++c)
        text(row, c, titles[c]);
    for (const Reading &reading : analysis.readings) {
        ++row;
        number(row, 0, reading.number);
        if (reading.state == ReadingState::Value)
            number(row, 1, reading.value);
        else
            text(row, 1,
                 reading.state == ReadingState::Missing
                     ? QStringLiteral("missing")
                     : QStringLiteral("unreadable: ") + shownText(reading.torque.trimmed()));
        text(row, 2, shownText(reading.unit));
        text(row, 3, shownText(reading.date.trimmed()));
        text(row, 4, shownText(reading.time.trimmed()));
        text(row, 5, verdictText(analysis.verdict(reading)));
    }

    // The figures sit right of the readings, one column per unit.
    const int labelColumn = 7;
    const QStringList labels = {QStringLiteral("Unit"),
                                QStringLiteral("Count"),
                                QStringLiteral("Missing"),
                                QStringLiteral("Unreadable"),
                                QStringLiteral("Minimum"),
                                QStringLiteral("Maximum"),
                                QStringLiteral("Range"),
                                QStringLiteral("Mean"),
                                QStringLiteral("Std. deviation"),
                                QStringLiteral("CV"),
                                QStringLiteral("Lower limit"),
                                QStringLiteral("Upper limit"),
                                QStringLiteral("Nominal"),
                                QStringLiteral("Below"),
                                QStringLiteral("Within"),
                                QStringLiteral("Above"),
                                QStringLiteral("Cp"),
                                QStringLiteral("Cpk")};
    for (int i = 0; i < labels.size(); ++i)
        text(i, labelColumn, labels[i]);
    text(int(labels.size()), labelColumn, QStringLiteral("Limits"));
    text(int(labels.size()), labelColumn + 1, resolved.source);
    const auto count = [](const std::optional<int> &v) {
        return v ? std::optional<double>(*v) : std::nullopt;
    };
    for (int u = 0; u < analysis.units.size(); ++u) {
        const UnitStatistics &s = analysis.units[u];
        const int c = labelColumn + 1 + u;
        text(0, c, unitText(s.unit));
        number(1, c, s.count);
        number(2, c, s.missing);
        number(3, c, s.unreadable);
        number(4, c, s.min);
        number(5, c, s.max);
        number(6, c, s.range);
        number(7, c, s.mean);
        number(8, c, s.stdev);
        number(9, c, s.cv);
        number(10, c, s.limits.lower);
        number(11, c, s.limits.upper);
        number(12, c, s.limits.nominal);
        number(13, c, count(s.below));
        number(14, c, count(s.within));
        number(15, c, count(s.above));
        number(16, c, s.cp);
        number(17, c, s.cpk);
    }
    return error;
}
