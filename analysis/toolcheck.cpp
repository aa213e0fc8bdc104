#include "toolcheck.h"

#include "displaytext.h"
#include "statistics.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Exact definitions: 1 kgf = 9.80665 N, 1 lbf = 0.45359237 kgf, 1 in = 0.0254 m, 1 ozf = 1/16 lbf.
constexpr double kKgf = 9.80665;
constexpr double kLbf = 0.45359237 * kKgf;
constexpr double kInch = 0.0254;

struct UnitFactor {
    const char *text;
    double newtonMetres;
};

constexpr std::array<UnitFactor, 9> kUnits = {{
    {"Kgf-cm.", kKgf * 0.01},
    {"gf-cm.", kKgf * 0.001 * 0.01},
    {"Kgf-m", kKgf},
    {"mN-m.", 0.001},
    {"cN-m.", 0.01},
    {"N-m", 1.0},
    {"ozf-in.", kLbf / 16 * kInch},
    {"lbf-in.", kLbf *kInch},
    {"lbf-ft.", kLbf * 12 * kInch},
}};

// ISO 6789-1:2017, 5.1.5 (maximum permissible deviation of hand torque tools), the same values
// as 6789:2003 held: a tool's deviation may not exceed these percent of the value it shows or
// is set to. Classes A and D of type I and A, D and G of type II are allowed 6 % up to 10 N·m
// maximum and 4 % above; the other classes have one value whatever their size.
struct IsoRow {
    ToolType type;
    ToolClass toolClass;
    double upToTen;  // maximum of the tool at most 10 N·m
    double aboveTen; // maximum above 10 N·m
};

constexpr std::array<IsoRow, 12> kIsoTable = {{
    {ToolType::I, ToolClass::A, 6, 4},  // wrench, torsion or flexion bar
    {ToolType::I, ToolClass::B, 4, 4},  // wrench, rigid housing, scale or dial
    {ToolType::I, ToolClass::C, 4, 4},  // wrench, rigid housing, electronic measurement
    {ToolType::I, ToolClass::D, 6, 4},  // screwdriver, scale or dial
    {ToolType::I, ToolClass::E, 4, 4},  // screwdriver, electronic measurement
    {ToolType::II, ToolClass::A, 6, 4}, // wrench, adjustable, graduated or with display
    {ToolType::II, ToolClass::B, 6, 6}, // wrench, fixed adjustment
    {ToolType::II, ToolClass::C, 6, 6}, // wrench, adjustable, not graduated
    {ToolType::II, ToolClass::D, 6, 4}, // screwdriver, adjustable, graduated or with display
    {ToolType::II, ToolClass::E, 6, 6}, // screwdriver, fixed adjustment
    {ToolType::II, ToolClass::F, 6, 6}, // screwdriver, adjustable, not graduated
    {ToolType::II, ToolClass::G, 6, 4}, // wrench, flexion bar, adjustable, graduated
}};

// Readings carry a few decimals, so a deviation this close to the limit is on it; the rest is
// the rounding of binary floating point ((20.8 - 20) / 20 x 100 is 4.0000000000000036).
constexpr double kOnLimit = 1e-9;

QString trimmedText(const QByteArray &bytes)
{
    QByteArray text = bytes;
    text.replace('\0', ' ');
    return shownText(text.trimmed());
}

} // namespace

QString toolTypeText(ToolType type)
{
    return type == ToolType::I ? QStringLiteral("I") : QStringLiteral("II");
}

QString toolClassText(ToolClass klass)
{
    return QString(QChar(u'A' + int(klass)));
}

std::optional<ToolType> toolTypeFrom(const QString &text)
{
    if (text == QLatin1String("I"))
        return ToolType::I;
    if (text == QLatin1String("II"))
        return ToolType::II;
    return std::nullopt;
}

std::optional<ToolClass> toolClassFrom(const QString &text)
{
    if (text.size() != 1 || text[0] < u'A' || text[0] > u'G')
        return std::nullopt;
    return ToolClass(text[0].unicode() - u'A');
}

const QStringList &torqueUnits()
{
    static const QStringList units = [] {
        QStringList list;
        for (const UnitFactor &unit : kUnits)
            list.append(QString::fromLatin1(unit.text));
        return list;
    }();
    return units;
}

std::optional<double> newtonMetresPer(const QString &unit)
{
    for (const UnitFactor &factor : kUnits)
        if (unit == QLatin1String(factor.text))
            return factor.newtonMetres;
    return std::nullopt;
}

std::optional<double> convertTorque(double value, const QString &from, const QString &to)
{
    const auto f = newtonMetresPer(from);
    const auto t = newtonMetresPer(to);
    if (!f || !t)
        return std::nullopt;
    if (from == to)
        return value;
    return value * *f / *t;
}

QString torqueUnitProblem(const QString &unit)
{
    if (newtonMetresPer(unit))
        return {};
    return QStringLiteral("\"%1\" is not a torque unit of the tester: use one of %2.")
        .arg(unit, torqueUnits().join(QStringLiteral(", ")));
}

std::optional<PermissibleDeviation> isoPermissibleDeviation(ToolType type, ToolClass klass,
                                                            double maximumNewtonMetres)
{
    for (const IsoRow &row : kIsoTable) {
        if (row.type != type || row.toolClass != klass)
            continue;
        PermissibleDeviation deviation;
        const bool small = maximumNewtonMetres <= 10;
        deviation.percent = small ? row.upToTen : row.aboveTen;
        deviation.source = QStringLiteral("ISO 6789-1:2017, 5.1.5, type %1 class %2")
                               .arg(toolTypeText(type), toolClassText(klass));
        if (row.upToTen != row.aboveTen)
            deviation.source += small ? QStringLiteral(", maximum up to 10 N·m")
                                      : QStringLiteral(", maximum above 10 N·m");
        return deviation;
    }
    return std::nullopt;
}

QString toolProblem(const Tool &tool)
{
    if (tool.id.trimmed().isEmpty())
        return QStringLiteral("The tool needs an id.");
    if (tool.id != tool.id.trimmed() || tool.id.contains(QLatin1Char('\n')))
        return QStringLiteral("The tool id \"%1\" has spaces at its ends or a line break.")
            .arg(tool.id);
    if (const QString problem = torqueUnitProblem(tool.unit); !problem.isEmpty())
        return QStringLiteral("Tool %1: %2").arg(tool.id, problem);
    if (!std::isfinite(tool.maximum) || tool.maximum <= 0)
        return QStringLiteral("Tool %1: the maximum %2 is not above zero.")
            .arg(tool.id, checkNumber(tool.maximum));
    if (tool.rangeStart) {
        if (!std::isfinite(*tool.rangeStart) || *tool.rangeStart <= 0)
            return QStringLiteral("Tool %1: the range start %2 is not above zero.")
                .arg(tool.id, checkNumber(*tool.rangeStart));
        if (tool.maximum < *tool.rangeStart)
            return QStringLiteral("Tool %1: the maximum %2 is below the range start %3.")
                .arg(tool.id, checkNumber(tool.maximum), checkNumber(*tool.rangeStart));
    }
    if (tool.typedTolerance && (!std::isfinite(*tool.typedTolerance) || *tool.typedTolerance <= 0 ||
                                *tool.typedTolerance >= 100))
        return QStringLiteral("Tool %1: the tolerance %2 % is outside 0 to 100 %.")
            .arg(tool.id, checkNumber(*tool.typedTolerance));
    if (!isoPermissibleDeviation(tool.type, tool.toolClass, 0))
        return QStringLiteral("Tool %1: type %2 has no class %3 (type I has classes A to E, "
                              "type II A to G).")
            .arg(tool.id, toolTypeText(tool.type), toolClassText(tool.toolClass));
    if (tool.intervalDays < 1)
        return QStringLiteral("Tool %1: the check interval %2 days is not at least one day.")
            .arg(tool.id)
            .arg(tool.intervalDays);
    return {};
}

PermissibleDeviation toleranceOf(const Tool &tool)
{
    if (tool.typedTolerance)
        return {*tool.typedTolerance, QStringLiteral("typed for the tool"), true};
    const double maximumNm =
        convertTorque(tool.maximum, tool.unit, QStringLiteral("N-m")).value_or(tool.maximum);
    return isoPermissibleDeviation(tool.type, tool.toolClass, maximumNm)
        .value_or(PermissibleDeviation{});
}

QString parsePoints(const QString &text, CheckSettings *settings)
{
    QString list = text.trimmed();
    const bool percent = list.endsWith(QLatin1Char('%'));
    if (percent)
        list.chop(1);
    QList<double> points;
    const QStringList items = list.split(QLatin1Char(','));
    for (const QString &item : items) {
        QString entry = item.trimmed();
        if (percent && entry.endsWith(QLatin1Char('%')))
            entry.chop(1);
        bool ok = false;
        const double value = entry.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return QStringLiteral("The test point \"%1\" is not a number.").arg(item.trimmed());
        points.append(value);
    }
    settings->points = points;
    settings->percent = percent;
    return {};
}

QString checkVerdictText(CheckVerdict verdict)
{
    switch (verdict) {
    case CheckVerdict::Pass:
        return QStringLiteral("pass");
    case CheckVerdict::Fail:
        return QStringLiteral("fail");
    case CheckVerdict::Incomplete:
        break;
    }
    return QStringLiteral("incomplete");
}

QString checkNumber(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QString runCheck(const Tool &tool, const TorqueImage &image, const CheckSettings &settings,
                 CheckResult *result)
{
    if (const QString problem = toolProblem(tool); !problem.isEmpty())
        return problem;
    if (settings.perPoint < 1)
        return QStringLiteral("Readings per point must be at least 1, not %1.")
            .arg(settings.perPoint);
    if (settings.humidity &&
        (!std::isfinite(*settings.humidity) || *settings.humidity < 0 || *settings.humidity > 100))
        return QStringLiteral("The humidity %1 % is outside 0 to 100 %.")
            .arg(checkNumber(*settings.humidity));
    if (settings.temperature && !std::isfinite(*settings.temperature))
        return QStringLiteral("The temperature is not a number.");

    CheckResult out;
    out.tool = tool;
    out.tolerance = toleranceOf(tool);

    QList<double> sets;
    if (settings.points.isEmpty()) {
        sets = {tool.effectiveRangeStart(), tool.maximum * 0.6, tool.maximum};
    } else {
        for (const double point : settings.points)
            sets.append(settings.percent ? tool.maximum * point / 100 : point);
    }
    for (qsizetype i = 0; i < sets.size(); ++i)
        if (sets[i] == 0 || !std::isfinite(sets[i]))
            return QStringLiteral("Test point %1 is a set value of zero: a deviation from it is "
                                  "not defined.")
                .arg(i + 1);
    if (tool.effectiveRangeStart() > tool.maximum * 0.2 * (1 + 1e-12))
        out.notes.append(QStringLiteral("The range start %1 %2 is %3 % of the maximum, above the "
                                        "20 % at which ISO 6789-1 puts the lowest test point.")
                             .arg(checkNumber(tool.effectiveRangeStart()), tool.unit,
                                  checkNumber(tool.effectiveRangeStart() / tool.maximum * 100, 2)));

    // The readings with a value, in order, in the tool's unit.
    const Analysis analysis = analyse(image);
    const QString unitSetting = trimmedText(image.Unit.read());
    QList<CheckReading> values;
    QList<int> passedOver;
    for (const Reading &reading : analysis.readings) {
        if (reading.state != ReadingState::Value) {
            passedOver.append(reading.number);
            continue;
        }
        const QString unit = reading.unit.isEmpty() ? unitSetting : shownText(reading.unit);
        if (unit.isEmpty())
            return QStringLiteral("Reading %1 has no unit, and the tester's unit setting is "
                                  "blank.")
                .arg(reading.number);
        const auto value = convertTorque(reading.value, unit, tool.unit);
        if (!value)
            return QStringLiteral("Reading %1: %2")
                .arg(reading.number)
                .arg(torqueUnitProblem(unit));
        CheckReading taken;
        taken.number = reading.number;
        taken.raw = reading.value;
        taken.rawUnit = unit;
        taken.value = *value;
        values.append(taken);
    }
    if (values.size() < sets.size())
        return QStringLiteral("%1 readings with a value for %2 test points: every point needs at "
                              "least one.")
            .arg(values.size())
            .arg(sets.size());
    if (!passedOver.isEmpty())
        out.notes.append(QStringLiteral("Readings %1 have no value and were passed over.")
                             .arg(numberRanges(passedOver)));
    const qsizetype needed = sets.size() * settings.perPoint;
    if (values.size() > needed) {
        QList<int> unused;
        for (qsizetype i = needed; i < values.size(); ++i)
            unused.append(values[i].number);
        out.notes.append(QStringLiteral("Readings %1 were not used: the check takes %2.")
                             .arg(numberRanges(unused))
                             .arg(needed));
    }

    const double limit = out.tolerance.percent;
    bool anyFail = false;
    bool anyIncomplete = false;
    for (qsizetype p = 0; p < sets.size(); ++p) {
        CheckPoint point;
        point.set = sets[p];
        point.asked = settings.perPoint;
        const qsizetype from = p * settings.perPoint;
        double sum = 0;
        bool fail = false;
        for (qsizetype i = from; i < std::min(from + settings.perPoint, values.size()); ++i) {
            CheckReading reading = values[i];
            reading.deviation = (reading.value - point.set) / point.set * 100;
            reading.within = std::fabs(reading.deviation) <= limit + kOnLimit;
            fail = fail || !reading.within;
            sum += reading.value;
            if (!point.maxDeviation ||
                std::fabs(reading.deviation) > std::fabs(*point.maxDeviation))
                point.maxDeviation = reading.deviation;
            point.readings.append(reading);
        }
        if (!point.readings.isEmpty())
            point.mean = sum / double(point.readings.size());
        const bool incomplete = point.readings.size() < point.asked;
        point.verdict = fail         ? CheckVerdict::Fail
                        : incomplete ? CheckVerdict::Incomplete
                                     : CheckVerdict::Pass;
        anyFail = anyFail || fail;
        anyIncomplete = anyIncomplete || incomplete;
        out.points.append(point);
    }
    out.verdict = anyFail         ? CheckVerdict::Fail
                  : anyIncomplete ? CheckVerdict::Incomplete
                                  : CheckVerdict::Pass;

    out.checked = settings.checked.isValid() ? settings.checked : QDateTime::currentDateTime();
    out.nextDue = out.checked.date().addDays(tool.intervalDays);
    out.temperature = settings.temperature;
    out.humidity = settings.humidity;
    out.operatorName = settings.operatorName.simplified();
    out.testerModel = trimmedText(image.Model.read());
    out.testerSerial = trimmedText(image.MBSerial.read());
    out.testerFirmware = trimmedText(image.FirmVer.read());
    *result = out;
    return {};
}

QString zonedIsoText(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

namespace {

QJsonValue optionalJson(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

std::optional<double> optionalNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    return std::nullopt;
}

} // namespace

QJsonObject toolJson(const Tool &tool)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), tool.id);
    object.insert(QStringLiteral("description"), tool.description);
    object.insert(QStringLiteral("type"), toolTypeText(tool.type));
    object.insert(QStringLiteral("class"), toolClassText(tool.toolClass));
    object.insert(QStringLiteral("range_start"), optionalJson(tool.rangeStart));
    object.insert(QStringLiteral("maximum"), tool.maximum);
    object.insert(QStringLiteral("unit"), tool.unit);
    object.insert(QStringLiteral("tolerance"), optionalJson(tool.typedTolerance));
    object.insert(QStringLiteral("interval"), tool.intervalDays);
    return object;
}

std::optional<Tool> toolFromJson(const QJsonObject &object)
{
    const auto type = toolTypeFrom(object.value(QLatin1String("type")).toString());
    const auto klass = toolClassFrom(object.value(QLatin1String("class")).toString());
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue maximum = object.value(QLatin1String("maximum"));
    const QJsonValue unit = object.value(QLatin1String("unit"));
    const QJsonValue interval = object.value(QLatin1String("interval"));
    if (!type || !klass || !id.isString() || !maximum.isDouble() || !unit.isString() ||
        !interval.isDouble())
        return std::nullopt;
    Tool tool;
    tool.id = id.toString();
    tool.description = object.value(QLatin1String("description")).toString();
    tool.type = *type;
    tool.toolClass = *klass;
    tool.rangeStart = optionalNumber(object.value(QLatin1String("range_start")));
    tool.maximum = maximum.toDouble();
    tool.unit = unit.toString();
    tool.typedTolerance = optionalNumber(object.value(QLatin1String("tolerance")));
    tool.intervalDays = interval.toInt();
    return tool;
}

QJsonObject checkJson(const CheckResult &check)
{
    QJsonObject object;
    object.insert(QStringLiteral("tool"), check.tool.id);
    object.insert(QStringLiteral("tolerance"), check.tolerance.percent);
    object.insert(QStringLiteral("tolerance_source"), check.tolerance.source);
    object.insert(QStringLiteral("unit"), check.tool.unit);
    QJsonArray points;
    for (const CheckPoint &point : check.points) {
        QJsonArray readings;
        QJsonArray numbers;
        QJsonArray deviations;
        for (const CheckReading &reading : point.readings) {
            readings.append(reading.value);
            numbers.append(reading.number);
            deviations.append(reading.deviation);
        }
        QJsonObject p;
        p.insert(QStringLiteral("set"), point.set);
        p.insert(QStringLiteral("asked"), point.asked);
        p.insert(QStringLiteral("readings"), readings);
        p.insert(QStringLiteral("reading_numbers"), numbers);
        p.insert(QStringLiteral("deviations"), deviations);
        p.insert(QStringLiteral("mean"), optionalJson(point.mean));
        p.insert(QStringLiteral("max_deviation"), optionalJson(point.maxDeviation));
        p.insert(QStringLiteral("verdict"), checkVerdictText(point.verdict));
        points.append(p);
    }
    object.insert(QStringLiteral("points"), points);
    object.insert(QStringLiteral("verdict"), checkVerdictText(check.verdict));
    object.insert(QStringLiteral("checked"), zonedIsoText(check.checked));
    object.insert(QStringLiteral("next_due"), check.nextDue.toString(Qt::ISODate));
    object.insert(QStringLiteral("operator"), check.operatorName);
    object.insert(QStringLiteral("temperature"), optionalJson(check.temperature));
    object.insert(QStringLiteral("humidity"), optionalJson(check.humidity));
    QJsonObject tester;
    tester.insert(QStringLiteral("model"), check.testerModel);
    tester.insert(QStringLiteral("serial"), check.testerSerial);
    tester.insert(QStringLiteral("firmware"), check.testerFirmware);
    object.insert(QStringLiteral("tester"), tester);
    object.insert(QStringLiteral("notes"), QJsonArray::fromStringList(check.notes));
    object.insert(QStringLiteral("tool_values"), toolJson(check.tool));
    return object;
}
