#include "statistics.h"

#include "displaytext.h"

#include <QLocale>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

QString limitValueProblem(const QString &field, double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("%1 must be a number.").arg(field);
    if (value < kLowestLimit || value > kHighestLimit)
        return QStringLiteral("%1 %2 is outside what the tester can show (%3 to %4).")
            .arg(field, plainNumber(value), plainNumber(kLowestLimit), plainNumber(kHighestLimit));
    return {};
}

QString limitsProblem(const Limits &limits)
{
    const std::pair<QString, std::optional<double>> values[] = {
        {QStringLiteral("The lower limit"), limits.lower},
        {QStringLiteral("The upper limit"), limits.upper},
        {QStringLiteral("The nominal"), limits.nominal}};
    for (const auto &[field, value] : values)
        if (value)
            if (QString why = limitValueProblem(field, *value); !why.isEmpty())
                return why;
    if (limits.lower && limits.upper && *limits.lower > *limits.upper)
        return QStringLiteral("The lower limit %1 is above the upper limit %2: the limits are not "
                              "used.")
            .arg(plainNumber(*limits.lower), plainNumber(*limits.upper));
    return {};
}

namespace {

bool blankByte(char c)
{
    return c == ' ' || c == '\0';
}

QByteArray trimmedBlank(QByteArrayView bytes)
{
    qsizetype from = 0;
    qsizetype to = bytes.size();
    while (from < to && blankByte(bytes[from]))
        ++from;
    while (to > from && blankByte(bytes[to - 1]))
        --to;
    return bytes.sliced(from, to - from).toByteArray();
}

} // namespace

ReadingState parseTorque(QByteArrayView column, double *value)
{
    const QByteArray text = trimmedBlank(column);
    if (text.isEmpty())
        return ReadingState::Missing;
    qsizetype i = 0;
    if (text[0] == '+' || text[0] == '-')
        ++i;
    int digits = 0;
    int points = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && ++points == 1)
            continue;
        else
            return ReadingState::Unreadable;
    }
    if (digits == 0)
        return ReadingState::Unreadable;
    bool ok = false;
    const double parsed = text.toDouble(&ok); // C locale, the grammar above only
    if (!ok || !std::isfinite(parsed))
        return ReadingState::Unreadable;
    if (value)
        *value = parsed;
    return ReadingState::Value;
}

int writtenDecimals(QByteArrayView torque)
{
    const QByteArray text = trimmedBlank(torque);
    const qsizetype point = text.indexOf('.');
    return point < 0 ? 0 : int(text.size() - point - 1);
}

namespace {

constexpr int kMaxDecimals = 12;

// Decimals `value` needs at nine significant digits, trailing zeros dropped: a limit worked out
// as 3.3 x 85 / 100 needs 3, not the 16 of 2.8049999999999997.
int significantDecimals(double magnitude, int significant);
int shortestDecimals(double value)
{
    QString text = QString::number(value, 'f', significantDecimals(std::fabs(value), 9));
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return 0;
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return std::min(kMaxDecimals, int(text.size() - point - 1));
}

// Decimals that show `significant` digits of `magnitude` (> 0), never negative.
int significantDecimals(double magnitude, int significant)
{
    if (!(magnitude > 0) || !std::isfinite(magnitude))
        return 0;
    return std::clamp(significant - 1 - int(std::floor(std::log10(magnitude))), 0, kMaxDecimals);
}

} // namespace

FigureFormat figureFormat(const UnitStatistics &figures, int ownDecimals)
{
    int decimals = std::clamp(ownDecimals, 0, kMaxDecimals);
    for (const auto &limit : {figures.limits.lower, figures.limits.upper, figures.limits.nominal})
        if (limit)
            decimals = std::max(decimals, shortestDecimals(*limit));
    if (figures.min && figures.max) {
        const double largest = std::max(std::fabs(*figures.min), std::fabs(*figures.max));
        decimals = std::max(decimals, significantDecimals(largest, 4));
    }
    if (figures.mean) {
        const auto blurred = [&](const std::optional<double> &end) {
            return end && *end != *figures.mean &&
                   figureText(end, decimals) == figureText(figures.mean, decimals);
        };
        while (decimals < kMaxDecimals && (blurred(figures.min) || blurred(figures.max)))
            ++decimals;
    }
    FigureFormat format;
    format.decimals = decimals;
    format.spreadDecimals = decimals;
    if (figures.stdev)
        format.spreadDecimals = std::max(decimals, significantDecimals(*figures.stdev, 2));
    return format;
}

void computeFigures(const QList<double> &values, const Limits &limits, UnitStatistics &out,
                    int ownDecimals)
{
    if (ownDecimals < 0) {
        ownDecimals = 0;
        for (double v : values)
            ownDecimals = std::max(ownDecimals, shortestDecimals(v));
    }
    const auto formatted = qScopeGuard([&] { out.format = figureFormat(out, ownDecimals); });
    out.count = int(values.size());
    out.limits = limits;
    out.min.reset();
    out.max.reset();
    out.range.reset();
    out.mean.reset();
    out.stdev.reset();
    out.cv.reset();
    out.below.reset();
    out.within.reset();
    out.above.reset();
    out.cp.reset();
    out.cpk.reset();

    if (limits.any()) {
        int below = 0;
        int above = 0;
        for (double v : values) {
            if (limits.lower && v < *limits.lower)
                ++below;
            else if (limits.upper && v > *limits.upper)
                ++above;
        }
        if (limits.lower)
            out.below = below;
        if (limits.upper)
            out.above = above;
        out.within = out.count - below - above;
    }
    if (values.isEmpty())
        return;

    // Two passes: the mean first, then the squared deviations from it, so that readings with a
    // large common offset keep their precision.
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    out.min = *lo;
    out.max = *hi;
    out.range = *hi - *lo;
    double sum = 0;
    for (double v : values)
        sum += v;
    double mean = sum / double(values.size());
    double correction = 0;
    for (double v : values)
        correction += v - mean;
    mean += correction / double(values.size());
    // All values equal: the mean is that value exactly, not a rounding of it.
    if (*lo == *hi)
        mean = *lo;
    out.mean = mean;
    if (values.size() < 2)
        return;
    double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    const double stdev = std::sqrt(squares / double(values.size() - 1));
    out.stdev = stdev;
    if (mean != 0)
        out.cv = stdev / std::fabs(mean);
    if (limits.lower && limits.upper && stdev > 0) {
        out.cp = (*limits.upper - *limits.lower) / (6 * stdev);
        out.cpk = std::min(*limits.upper - mean, mean - *limits.lower) / (3 * stdev);
    }
}

QByteArray mainUnit(const TorqueImage &image)
{
    QList<QByteArray> units;
    QList<int> readable; // readings with a value, per unit
    QList<int> counts;   // every reading, per unit
    for (int n = 1; n <= image.heldReadings(); ++n) {
        const auto columns = readingColumns(image.record(n));
        const QByteArray unit = trimmedBlank(columns[2]);
        if (unit.isEmpty())
            continue;
        qsizetype at = units.indexOf(unit);
        if (at < 0) {
            at = units.size();
            units << unit;
            readable << 0;
            counts << 0;
        }
        ++counts[at];
        if (parseTorque(columns[1], nullptr) == ReadingState::Value)
            ++readable[at];
    }
    if (units.isEmpty())
        return trimmedBlank(image.Unit.read());
    // Limits judge values: a unit whose readings are all unreadable has nothing to judge.
    const QList<int> &ranking =
        std::any_of(readable.begin(), readable.end(), [](int c) { return c > 0; }) ? readable
                                                                                   : counts;
    return units[std::max_element(ranking.begin(), ranking.end()) - ranking.begin()];
}

int Analysis::groupOf(const Reading &reading) const
{
    for (qsizetype i = 0; i < units.size(); ++i)
        if (units[i].unit == reading.unit)
            return int(i);
    // A reading without a unit belongs to the only unit there is.
    if (reading.unit.isEmpty() && units.size() == 1)
        return 0;
    return -1;
}

Verdict Analysis::verdict(const Reading &reading) const
{
    const int group = groupOf(reading);
    if (group < 0 || reading.state != ReadingState::Value)
        return Verdict::None;
    const Limits &limits = units[group].limits;
    if (!limits.any())
        return Verdict::None;
    if (limits.lower && reading.value < *limits.lower)
        return Verdict::Low;
    if (limits.upper && reading.value > *limits.upper)
        return Verdict::High;
    return Verdict::Within;
}

Analysis analyse(const TorqueImage &image, const Limits &limits, const QByteArray &limitUnit)
{
    Analysis analysis;
    QList<QByteArray> units;
    for (int n = 1; n <= image.heldReadings(); ++n) {
        const auto columns = readingColumns(image.record(n));
        Reading reading;
        reading.number = n;
        reading.torque = columns[1];
        reading.unit = trimmedBlank(columns[2]);
        reading.date = columns[3];
        reading.time = columns[4];
        reading.state = parseTorque(columns[1], &reading.value);
        if (!reading.unit.isEmpty() && !units.contains(reading.unit))
            units << reading.unit;
        analysis.readings << reading;
    }
    const bool unitless = std::any_of(analysis.readings.begin(), analysis.readings.end(),
                                      [](const Reading &r) { return r.unit.isEmpty(); });
    if (units.isEmpty())
        units << trimmedBlank(image.Unit.read());
    else if (unitless && units.size() > 1)
        units << QByteArray();

    const bool usable = limitsProblem(limits).isEmpty() && limits.any();
    const QByteArray judged = limitUnit.isEmpty() ? mainUnit(image) : limitUnit;
    QList<QList<double>> values(units.size());
    QList<int> decimals(units.size(), 0);
    for (const QByteArray &unit : units) {
        UnitStatistics figures;
        figures.unit = unit;
        analysis.units << figures;
    }
    for (const Reading &reading : std::as_const(analysis.readings)) {
        const int group = analysis.groupOf(reading);
        UnitStatistics &figures = analysis.units[group];
        if (reading.state == ReadingState::Value) {
            values[group] << reading.value;
            decimals[group] = std::max(decimals[group], writtenDecimals(reading.torque));
        } else if (reading.state == ReadingState::Missing) {
            ++figures.missing;
            figures.missingReadings << reading.number;
        } else {
            ++figures.unreadable;
            figures.unreadableReadings << reading.number;
        }
    }
    for (qsizetype i = 0; i < units.size(); ++i) {
        const bool judgedHere = usable && units[i] == judged;
        computeFigures(values[i], judgedHere ? limits : Limits{}, analysis.units[i], decimals[i]);
        if (judgedHere)
            analysis.limitUnit = units[i];
    }
    return analysis;
}

QString verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Low:
        return QStringLiteral("LOW");
    case Verdict::Within:
        return QStringLiteral("OK");
    case Verdict::High:
        return QStringLiteral("HIGH");
    case Verdict::None:
        break;
    }
    return {};
}

QString figureText(const std::optional<double> &figure, int decimals)
{
    if (!figure)
        return QStringLiteral("not defined");
    QString text = QString::number(*figure, 'f', std::clamp(decimals, 0, kMaxDecimals));
    // A negative value that rounds to zero reads as zero.
    if (text.startsWith(QLatin1Char('-')) &&
        std::all_of(text.cbegin() + 1, text.cend(),
                    [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); }))
        text.remove(0, 1);
    return text;
}

namespace {

int percentDecimals(const std::optional<double> &fraction)
{
    return fraction ? std::max(2, significantDecimals(std::fabs(*fraction * 100), 3)) : 2;
}

} // namespace

QString percentText(const std::optional<double> &fraction)
{
    if (!fraction)
        return QStringLiteral("not defined");
    return figureText(*fraction * 100, percentDecimals(fraction)) + QStringLiteral(" %");
}

QString indexText(const std::optional<double> &index)
{
    return figureText(index, kIndexDecimals);
}

QString plainNumber(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString numberFormat(int decimals)
{
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    return decimals == 0 ? QStringLiteral("0")
                         : QStringLiteral("0.") + QString(decimals, QLatin1Char('0'));
}

QString percentNumberFormat(const std::optional<double> &fraction)
{
    return numberFormat(percentDecimals(fraction)) + QStringLiteral("%");
}

QList<FigureRow> figureRows(const UnitStatistics &s)
{
    const auto count = [](const std::optional<int> &c) {
        return c ? QString::number(*c) : QStringLiteral("not defined");
    };
    const int d = s.format.decimals;
    return {
        {QStringLiteral("Count"), QString::number(s.count)},
        {QStringLiteral("Missing"), QString::number(s.missing)},
        {QStringLiteral("Unreadable"), s.unreadableReadings.isEmpty()
                                           ? QString::number(s.unreadable)
                                           : QStringLiteral("%1 (readings %2)")
                                                 .arg(s.unreadable)
                                                 .arg(numberRanges(s.unreadableReadings))},
        {QStringLiteral("Minimum"), figureText(s.min, d)},
        {QStringLiteral("Maximum"), figureText(s.max, d)},
        {QStringLiteral("Range"), figureText(s.range, d)},
        {QStringLiteral("Mean"), figureText(s.mean, d)},
        {QStringLiteral("Std. deviation (n-1)"), figureText(s.stdev, s.format.spreadDecimals)},
        {QStringLiteral("CV"), percentText(s.cv)},
        {QStringLiteral("Lower limit"), figureText(s.limits.lower, d), true},
        {QStringLiteral("Upper limit"), figureText(s.limits.upper, d), true},
        {QStringLiteral("Nominal"), figureText(s.limits.nominal, d), true},
        {QStringLiteral("Below (LOW)"), count(s.below), true},
        {QStringLiteral("Within (OK)"), count(s.within), true},
        {QStringLiteral("Above (HIGH)"), count(s.above), true},
        {QStringLiteral("Cp"), indexText(s.cp), true},
        {QStringLiteral("Cpk"), indexText(s.cpk), true},
    };
}

QString unitText(const QByteArray &unit)
{
    return unit.isEmpty() ? QStringLiteral("(no unit)") : shownText(unit);
}

GroupValues groupValues(const Analysis &analysis, int group)
{
    GroupValues out;
    for (const Reading &reading : analysis.readings) {
        if (reading.state == ReadingState::Value && analysis.groupOf(reading) == group) {
            out.numbers << reading.number;
            out.values << reading.value;
        }
    }
    return out;
}

double roundStep(double rough)
{
    if (!(rough > 0) || !std::isfinite(rough))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough * (1 - 1e-9))
            return factor * power;
    return 10 * power;
}

int stepDecimals(double step)
{
    return std::clamp(-int(std::floor(std::log10(step) + 1e-9)), 0, kMaxDecimals);
}

namespace {

// A bin width of 1 or 5 times a power of ten, the nearer to `rough` on a log scale: every round
// step from it upward (the axis labels) is then a whole number of bins.
double binWidth(double rough)
{
    if (!(rough > 0) || !std::isfinite(rough))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double below = rough >= 5 * power ? 5 * power : power;
    const double above = below == power ? 5 * power : 10 * power;
    return std::log(rough / below) <= std::log(above / rough) ? below : above;
}

double widerBinWidth(double width)
{
    const double power = std::pow(10.0, std::floor(std::log10(width) + 1e-9));
    return width / power < 2 ? 5 * power : 10 * power;
}

} // namespace

Histogram histogramOf(const QList<double> &values)
{
    Histogram histogram;
    if (values.isEmpty())
        return histogram;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const int wanted = std::clamp(int(std::ceil(std::sqrt(double(values.size())))), 1, 20);
    double width = *hi > *lo ? binWidth((*hi - *lo) / wanted)
                             : binWidth(std::max(std::fabs(*lo) * 0.02, 1e-9));
    // Edges at multiples of the width can add a bin at either end; widen until 20 hold them.
    int bins = 0;
    for (;;) {
        histogram.from = std::floor(*lo / width + 1e-9) * width;
        bins = int(std::floor((*hi - histogram.from) / width + 1e-9)) + 1;
        if (bins <= 20)
            break;
        width = widerBinWidth(width);
    }
    histogram.width = width;
    histogram.counts = QList<int>(bins, 0);
    for (double v : values) {
        const int bin = int(std::floor((v - histogram.from) / width + 1e-9));
        ++histogram.counts[std::clamp(bin, 0, bins - 1)];
    }
    return histogram;
}
