#include "analysissheet.h"

#include "displaytext.h"

#include <QDate>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>

namespace {

// The sheet shows figures the way every other face writes them.
QByteArray formatOf(int decimals)
{
    return numberFormat(decimals).toLatin1();
}

std::optional<QDate> testerDate(const QByteArray &text)
{
    static const QRegularExpression form(QStringLiteral(R"(^(\d\d)/(\d\d)/(\d\d)$)"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(text.trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(2000 + match.captured(3).toInt(), match.captured(1).toInt(),
                     match.captured(2).toInt());
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<QTime> testerTime(const QByteArray &text)
{
    static const QRegularExpression form(QStringLiteral(R"(^(\d\d)(\d\d)(\d\d)$)"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(text.trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    const QTime time(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

// Writes cells of one sheet, keeping the first error; later writes do nothing after one.
class SheetWriter {
public:
    SheetWriter(lxw_workbook *workbook, lxw_worksheet *sheet)
        : m_workbook(workbook)
        , m_sheet(sheet)
    {}

    lxw_error error() const { return m_error; }

    void text(int row, int column, const QString &value)
    {
        if (m_error == LXW_NO_ERROR)
            m_error = worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column),
                                             value.toUtf8().constData(), nullptr);
    }

    // A number shown through `format` (libxlsxwriter's number format text); "not defined" when
    // there is none.
    void number(int row, int column, const std::optional<double> &value,
                const QByteArray &format = {})
    {
        if (!value) {
            text(row, column, QStringLiteral("not defined"));
            return;
        }
        if (m_error == LXW_NO_ERROR)
            m_error = worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(column), *value,
                                             numberFormat(format));
    }

    void date(int row, int column, const QDate &date)
    {
        lxw_datetime when = {date.year(), date.month(), date.day(), 0, 0, 0};
        if (m_error == LXW_NO_ERROR)
            m_error = worksheet_write_datetime(m_sheet, lxw_row_t(row), lxw_col_t(column), &when,
                                               numberFormat("yyyy-mm-dd"));
    }

    void time(int row, int column, const QTime &time)
    {
        number(row, column, time.msecsSinceStartOfDay() / 86400000.0, "hh:mm:ss");
    }

private:
    lxw_format *numberFormat(const QByteArray &format)
    {
        if (format.isEmpty())
            return nullptr;
        lxw_format *&made = m_formats[format];
        if (!made) {
            made = workbook_add_format(m_workbook);
            if (made)
                format_set_num_format(made, format.constData());
        }
        return made;
    }

    lxw_workbook *m_workbook;
    lxw_worksheet *m_sheet;
    lxw_error m_error = LXW_NO_ERROR;
    QMap<QByteArray, lxw_format *> m_formats;
};

} // namespace

int writeAnalysisSheet(lxw_workbook *workbook, const SheetAnalysis &sheet)
{
    lxw_worksheet *worksheet = workbook_add_worksheet(workbook, "Analysis");
    if (!worksheet)
        return LXW_ERROR_MEMORY_MALLOC_FAILED;
    SheetWriter out(workbook, worksheet);
    const Analysis &analysis = sheet.analysis;

    int row = 0;
    const QStringList titles = {QStringLiteral("Index"), QStringLiteral("Torque"),
                                QStringLiteral("Unit"),  QStringLiteral("Date"),
                                QStringLiteral("Time"),  QStringLiteral("Verdict")};
    for (int c = 0; c < titles.size(); ++c)
        out.text(row, c, titles[c]);
    for (const Reading &reading : analysis.readings) {
        ++row;
        out.number(row, 0, reading.number, formatOf(0));
        // A reading keeps the decimals the tester wrote it with.
        if (reading.state == ReadingState::Value)
            out.number(row, 1, reading.value, formatOf(writtenDecimals(reading.torque)));
        else
            out.text(row, 1,
                     reading.state == ReadingState::Missing
                         ? QStringLiteral("missing")
                         : QStringLiteral("unreadable: ") + shownText(reading.torque.trimmed()));
        out.text(row, 2, shownText(reading.unit));
        if (const auto date = testerDate(reading.date))
            out.date(row, 3, *date);
        else
            out.text(row, 3, shownText(reading.date.trimmed()));
        if (const auto time = testerTime(reading.time))
            out.time(row, 4, *time);
        else
            out.text(row, 4, shownText(reading.time.trimmed()));
        out.text(row, 5, verdictText(analysis.verdict(reading)));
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
        out.text(i, labelColumn, labels[i]);
    out.text(int(labels.size()), labelColumn, QStringLiteral("Limits"));
    out.text(int(labels.size()), labelColumn + 1,
             sheet.limitSource.isEmpty() ? QStringLiteral("No limits") : sheet.limitSource);
    const auto count = [](const std::optional<int> &v) {
        return v ? std::optional<double>(*v) : std::nullopt;
    };
    for (int u = 0; u < analysis.units.size(); ++u) {
        const UnitStatistics &s = analysis.units[u];
        const int c = labelColumn + 1 + u;
        const QByteArray values = formatOf(s.format.decimals);
        const QByteArray counts = formatOf(0);
        // Maximum and minimum have at most the figures' decimals, so their difference has them
        // too: rounded to them, it is the exact difference instead of one with binary noise.
        std::optional<double> range = s.range;
        if (range) {
            const double scale = std::pow(10.0, s.format.decimals);
            range = std::round(*range * scale) / scale;
        }
        out.text(0, c, unitText(s.unit));
        out.number(1, c, s.count, counts);
        out.number(2, c, s.missing, counts);
        out.number(3, c, s.unreadable, counts);
        out.number(4, c, s.min, values);
        out.number(5, c, s.max, values);
        out.number(6, c, range, values);
        out.number(7, c, s.mean, values);
        out.number(8, c, s.stdev, formatOf(s.format.spreadDecimals));
        out.number(9, c, s.cv, percentNumberFormat(s.cv).toLatin1());
        out.number(10, c, s.limits.lower, values);
        out.number(11, c, s.limits.upper, values);
        out.number(12, c, s.limits.nominal, values);
        out.number(13, c, count(s.below), counts);
        out.number(14, c, count(s.within), counts);
        out.number(15, c, count(s.above), counts);
        out.number(16, c, s.cp, formatOf(kIndexDecimals));
        out.number(17, c, s.cpk, formatOf(kIndexDecimals));
    }
    return out.error();
}
