// Figures of the readings against values worked out independently (by hand or in closed form).

#include "analysislimits.h"
#include "statistics.h"
#include "testimage.h"

#include <QMap>
#include <QTest>

#include <cmath>

namespace {

using Figure = std::optional<double>;
using Count = std::optional<int>;

// Wraps rows in a test image with the given unit setting (default "N-m") and model "TT-50", the
// form that analyse() and mainUnit() take.
TorqueImage imageOf(const QList<TestReading> &rows, QByteArrayView unitSetting = "N-m")
{
    return TestImage().unit(unitSetting).model("TT-50").readings(rows);
}

// Both null counts as a match and one null as a mismatch. Otherwise the gap may be at most 1e-9
// times |expected|, or 1e-9 absolute when |expected| is below 1. For a mean of 1001.005 that
// allows about 1.0e-6; for a CV of 0.047 it allows 1e-9.
bool close(const Figure &actual, const Figure &expected)
{
    if (actual.has_value() != expected.has_value())
        return false;
    if (!actual)
        return true;
    const double scale = std::max(1.0, std::fabs(*expected));
    return std::fabs(*actual - *expected) <= 1e-9 * scale;
}

// Uses 17 significant digits so a failure message shows the full double and two nearby values
// never print alike.
QString shown(const Figure &f)
{
    return f ? QString::number(*f, 'g', 17) : QStringLiteral("null");
}

// On failure the message names the expression and both values, e.g. "s.cv: 0.04790888882878241,
// expected null".
#define COMPARE_FIGURE(actual, expected)                                                           \
    QVERIFY2(close(actual, expected),                                                              \
             qPrintable(                                                                           \
                 QStringLiteral(#actual ": %1, expected %2").arg(shown(actual), shown(expected))))

// Counts default to 0, and every figure and limit count defaults to null, meaning not defined. As
// the rows below show, below and above are null when their own limit is absent, and within is null
// only when neither limit is given.
struct Expected {
    int count = 0;
    int missing = 0;
    int unreadable = 0;
    Figure min, max, range, mean, stdev, cv;
    Count below, within, above;
    Figure cp, cpk;
};

} // namespace

// These types are columns of QTest data tables, which hold each cell as a QVariant.
Q_DECLARE_METATYPE(TorqueImage)
Q_DECLARE_METATYPE(Limits)
Q_DECLARE_METATYPE(Expected)

class TestStatistics : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void figures_data();
    void figures();
    void units();
    void figureTexts_data();
    void figureTexts();
    void numberFormats();
    void mainUnitReadable();
    void unreadableListed();
    void verdicts();
    void limitsRefused_data();
    void limitsRefused();
    void limitFields_data();
    void limitFields();
    void goNoGo_data();
    void goNoGo();
};

// Plain decimals with an optional sign, a leading or trailing point and surrounding spaces are
// read. Blank and all-NUL columns count as missing. Exponents, commas, inner spaces, hex, nan or
// inf words, a lone sign or point, and bytes above 127 are unreadable.
void TestStatistics::parse_data()
{
    QTest::addColumn<QByteArray>("column");
    QTest::addColumn<int>("state");
    QTest::addColumn<double>("value");
    const int value = int(ReadingState::Value);
    const int missing = int(ReadingState::Missing);
    const int bad = int(ReadingState::Unreadable);
    QTest::newRow("padded") << QByteArray("  15.919") << value << 15.919;
    QTest::newRow("trailing spaces") << QByteArray("12.5    ") << value << 12.5;
    QTest::newRow("negative") << QByteArray("  -0.250") << value << -0.25;
    QTest::newRow("plus sign") << QByteArray("+3") << value << 3.0;
    QTest::newRow("leading point") << QByteArray("    .5") << value << 0.5;
    QTest::newRow("trailing point") << QByteArray("7.") << value << 7.0;
    QTest::newRow("blank") << QByteArray("        ") << missing << 0.0;
    // Eight NUL bytes, a column never filled, must read as missing, not as unreadable.
    QTest::newRow("never written") << QByteArray(8, '\0') << missing << 0.0;
    QTest::newRow("letters") << QByteArray("  OVER  ") << bad << 0.0;
    QTest::newRow("two points") << QByteArray("1.2.3") << bad << 0.0;
    QTest::newRow("inner space") << QByteArray("1 2") << bad << 0.0;
    QTest::newRow("sign only") << QByteArray("   -") << bad << 0.0;
    QTest::newRow("point only") << QByteArray(" . ") << bad << 0.0;
    QTest::newRow("exponent") << QByteArray("1e5") << bad << 0.0;
    QTest::newRow("comma") << QByteArray("12,5") << bad << 0.0;
    QTest::newRow("nan") << QByteArray("nan") << bad << 0.0;
    QTest::newRow("inf") << QByteArray("inf") << bad << 0.0;
    QTest::newRow("hex") << QByteArray("0x10") << bad << 0.0;
    QTest::newRow("high byte") << QByteArray("12\xb5") << bad << 0.0;
}

void TestStatistics::parse()
{
    QFETCH(QByteArray, column);
    QFETCH(int, state);
    QFETCH(double, value);
    // Seeded with -999 so a Value result that leaves the output unwritten fails the compare; for
    // other states the output is not checked.
    double parsed = -999;
    QCOMPARE(int(parseTorque(column, &parsed)), state);
    if (state == int(ReadingState::Value))
        QCOMPARE(parsed, value);
}

// Expected figures use the sample deviation (n-1), CV = stdev / |mean|, Cp = (upper - lower) / (6
// * stdev) and Cpk = gap from the mean to the nearer limit / (3 * stdev). Where one Expected is
// reused, each newRow stores a copy, so later edits affect only later rows.
void TestStatistics::figures_data()
{
    QTest::addColumn<TorqueImage>("image");
    QTest::addColumn<Limits>("limits");
    QTest::addColumn<Expected>("expected");

    {
        // With no readings every figure is null, yet with limits given the three counts are 0, not
        // null.
        QTest::newRow("empty image") << imageOf({}) << Limits{4.0, 6.0, {}} << [] {
            Expected x;
            x.below = 0;
            x.within = 0;
            x.above = 0;
            return x;
        }();
    }
    {
        // One reading has a min, max and mean and a range of 0. There is no sample deviation (n-1
        // = 0), so stdev, CV, Cp and Cpk stay null; with no limits the counts are null too.
        Expected e;
        e.count = 1;
        e.min = e.max = e.mean = 12.5;
        e.range = 0;
        QTest::newRow("one reading") << imageOf(inUnit({"  12.500"})) << Limits{} << e;
    }
    {
        Expected e;
        e.count = 5;
        e.min = e.max = e.mean = 10.0;
        e.range = e.stdev = e.cv = 0;
        e.below = 0;
        e.within = 5;
        e.above = 0;
        // Cp and Cpk would divide by a zero deviation: not defined.
        QTest::newRow("all equal")
            << imageOf(inUnit({"10.000", "10.000", "10.000", "10.000", "10.000"}))
            << Limits{9.0, 11.0, {}} << e;
    }
    {
        // The sum -6.5 over 4 gives a mean of -1.625. The squared gaps 0.015625, 0.765625,
        // 1.890625 and 4.515625 sum to 7.1875; divided by 3 and rooted this gives 1.5478. The CV
        // 1.5478 / 1.625 = 0.9525 is positive, so the mean enters by its magnitude.
        Expected e;
        e.count = 4;
        e.min = -3.0;
        e.max = 0.5;
        e.range = 3.5;
        e.mean = -1.625;
        e.stdev = 1.547847968417226;
        e.cv = 0.9525218267182929;
        QTest::newRow("negative values")
            << imageOf(inUnit({"  -1.500", "  -2.500", "  -3.000", "   0.500"})) << Limits{} << e;
    }
    {
        // Each reading lies 1 from the mean: (1 + 1) / (2 - 1) = 2, so stdev = sqrt(2).
        Expected e;
        e.count = 2;
        e.mean = 0;
        e.min = -1;
        e.max = 1;
        e.range = 2;
        e.stdev = std::sqrt(2.0);
        // CV divides by the mean, which is zero here.
        QTest::newRow("zero mean") << imageOf(inUnit({"-1", "1"})) << Limits{} << e;
    }
    {
        // The mean is 31.1 / 6 = 5.18333 and Cp = 0.7 / (6 * 0.24833) = 0.4698. The upper gap
        // 0.31667 is smaller than the lower gap 0.38333, so Cpk = 0.31667 / (3 * 0.24833) =
        // 0.4251. Only 5.6 lies above 5.5.
        Expected e;
        e.count = 6;
        e.min = 4.9;
        e.max = 5.6;
        e.range = 5.6 - 4.9;
        e.mean = 5.183333333333334;
        e.stdev = 0.24832774042918881;
        e.cv = 0.04790888882878241;
        e.below = 0;
        e.within = 5;
        e.above = 1;
        e.cp = 0.4698092386498175;
        e.cpk = 0.42506550163554874;
        QTest::newRow("both limits") << imageOf(inUnit({"5.1", "5.3", "4.9", "5.0", "5.2", "5.6"}))
                                     << Limits{4.8, 5.5, 5.0} << e;
        e.below = 1; // 4.9 only; a value on a limit is within
        e.within = 5;
        // With no upper limit there is no count above it, and Cp and Cpk need both limits.
        e.above = std::nullopt;
        e.cp = e.cpk = std::nullopt;
        QTest::newRow("lower limit only")
            << imageOf(inUnit({"5.1", "5.3", "4.9", "5.0", "5.2", "5.6"})) << Limits{5.0, {}, {}}
            << e;
        // With only the upper limit 5.2, the values 5.3 and 5.6 are above, and 5.1, 4.9, 5.0 and
        // 5.2 (on the limit) are within.
        e.below = std::nullopt;
        e.within = 4;
        e.above = 2;
        QTest::newRow("upper limit only")
            << imageOf(inUnit({"5.1", "5.3", "4.9", "5.0", "5.2", "5.6"})) << Limits{{}, 5.2, {}}
            << e;
    }
    {
        // The blank and all-space columns are missing (2); "OVER", "1.2.3" and "--" are unreadable
        // (3). Only 12.3 and 4.0 enter the figures: mean 8.15 and stdev 8.3 / sqrt(2) = 5.869.
        Expected e;
        e.count = 2;
        e.missing = 2;
        e.unreadable = 3;
        e.min = 4.0;
        e.max = 12.3;
        e.range = 12.3 - 4.0;
        e.mean = 8.15;
        e.stdev = 5.868986283848345;
        e.cv = 0.7201210164231098;
        QTest::newRow("unreadable and missing")
            << imageOf(inUnit({"12.3", "OVER", "", "1.2.3", "4.0", "        ", "--"})) << Limits{}
            << e;
    }
    {
        // "1e3" is unreadable because exponents are refused, so nothing is counted. With limits
        // given the three counts are still 0.
        QTest::newRow("all unreadable")
            << imageOf(inUnit({"abc", "?", "1e3"})) << Limits{1.0, 2.0, {}} << [] {
                   Expected x;
                   x.unreadable = 3;
                   x.below = x.within = x.above = 0;
                   return x;
               }();
    }
    {
        // 1000.01 .. 1002.00: a large common offset with small steps; the deviation in closed
        // form is 0.01 * sqrt(200 * 201 / 12).
        QList<QByteArray> torques;
        // i / 100.0 written to two decimals gives 1000.01 up to 1002.00.
        for (int i = 1; i <= 200; ++i)
            torques << QByteArray::number(1000 + i / 100.0, 'f', 2);
        // The values are 1000 + 0.01 * k for k = 1..200. The sample variance of 1..n is n(n+1)/12
        // = 3350, so stdev = 0.01 * sqrt(3350) ≈ 0.5788 and the mean is 1000 + 0.01 * 100.5. The
        // upper gap 0.995 is below the lower gap 1.005, so Cpk uses the upper limit.
        Expected e;
        e.count = 200;
        e.min = 1000.01;
        e.max = 1002.0;
        e.range = 1002.0 - 1000.01;
        e.mean = 1001.005;
        e.stdev = 0.01 * std::sqrt(3350.0);
        e.cv = 0.01 * std::sqrt(3350.0) / 1001.005;
        e.below = 0;
        e.within = 200;
        e.above = 0;
        e.cp = 2.0 / (6 * 0.01 * std::sqrt(3350.0));
        e.cpk = (1002.0 - 1001.005) / (3 * 0.01 * std::sqrt(3350.0));
        QTest::newRow("200 readings")
            << imageOf(inUnit(torques)) << Limits{1000.0, 1002.0, {}} << e;
    }
    {
        // The unit column holds arbitrary non-text bytes, yet the readings still form one group
        // and the figures come out as usual.
        Expected e;
        e.count = 2;
        e.min = 2.0;
        e.max = 3.0;
        e.range = 1;
        e.mean = 2.5;
        e.stdev = 0.7071067811865476;
        e.cv = 0.282842712474619;
        QTest::newRow("garbage unit bytes")
            << imageOf(inUnit({"2", "3"}, QByteArray("\xff\x01z", 3))) << Limits{} << e;
    }
}

// Each row must yield exactly one unit group and every field is compared. Finally, every figure
// that is present must be finite, so a division by zero or a NaN cannot pass as a value.
void TestStatistics::figures()
{
    QFETCH(TorqueImage, image);
    QFETCH(Limits, limits);
    QFETCH(Expected, expected);
    const Analysis analysis = analyse(image, limits);
    QCOMPARE(analysis.units.size(), 1);
    const UnitStatistics &s = analysis.units.first();
    QCOMPARE(s.count, expected.count);
    QCOMPARE(s.missing, expected.missing);
    QCOMPARE(s.unreadable, expected.unreadable);
    COMPARE_FIGURE(s.min, expected.min);
    COMPARE_FIGURE(s.max, expected.max);
    COMPARE_FIGURE(s.range, expected.range);
    COMPARE_FIGURE(s.mean, expected.mean);
    COMPARE_FIGURE(s.stdev, expected.stdev);
    COMPARE_FIGURE(s.cv, expected.cv);
    QCOMPARE(s.below, expected.below);
    QCOMPARE(s.within, expected.within);
    QCOMPARE(s.above, expected.above);
    COMPARE_FIGURE(s.cp, expected.cp);
    COMPARE_FIGURE(s.cpk, expected.cpk);
    for (const Figure &f : {s.min, s.max, s.range, s.mean, s.stdev, s.cv, s.cp, s.cpk})
        QVERIFY(!f || std::isfinite(*f));
}

void TestStatistics::units()
{
    // Two units are never mixed; the limits apply to the unit most readings carry; readings
    // without a unit form their own group when there are several units.
    const TorqueImage image = imageOf({{"1.0", "lbf-in"},
                                       {"10.0", "N-m"},
                                       {"12.0", "N-m"},
                                       {"3.0", "lbf-in"},
                                       {"11.0", "N-m"},
                                       {"7.0", ""},
                                       {"", "N-m"}});
    // N-m has four readings (one missing), lbf-in has two and the unitless group has one.
    QCOMPARE(mainUnit(image), QByteArray("N-m"));
    // Limits 10.5 to 11.5 apply to N-m: 10 is below, 11 within and 12 above, and the mean is (10 +
    // 12 + 11) / 3 = 11.
    const Analysis analysis = analyse(image, Limits{10.5, 11.5, {}});
    // The expected order is lbf-in, N-m, then the unitless group, matching the order of first
    // appearance rather than alphabetical order.
    QCOMPARE(analysis.units.size(), 3);
    QCOMPARE(analysis.units[0].unit, QByteArray("lbf-in"));
    QCOMPARE(analysis.units[1].unit, QByteArray("N-m"));
    QCOMPARE(analysis.units[2].unit, QByteArray());
    QCOMPARE(analysis.limitUnit, QByteArray("N-m"));

    QCOMPARE(analysis.units[0].count, 2);
    QCOMPARE(analysis.units[0].mean, Figure(2.0));
    // A unit the limits do not judge gets no limits and null counts.
    QVERIFY(!analysis.units[0].limits.any());
    QCOMPARE(analysis.units[0].within, Count());

    QCOMPARE(analysis.units[1].count, 3);
    QCOMPARE(analysis.units[1].missing, 1);
    QCOMPARE(analysis.units[1].mean, Figure(11.0));
    QCOMPARE(analysis.units[1].below, Count(1));
    QCOMPARE(analysis.units[1].within, Count(1));
    QCOMPARE(analysis.units[1].above, Count(1));

    QCOMPARE(analysis.units[2].count, 1);
    QCOMPARE(analysis.units[2].mean, Figure(7.0));

    // Asked for explicitly, the limits judge the other unit instead.
    const Analysis other = analyse(image, Limits{0.0, 2.0, {}}, "lbf-in");
    // Against 0 to 2, the lbf-in reading 3.0 is above and 1.0 is within, while N-m now has no
    // limits.
    QCOMPARE(other.units[0].above, Count(1));
    QVERIFY(!other.units[1].limits.any());

    // Readings without a unit belong to the only unit there is.
    const Analysis single = analyse(imageOf({{"1", "N-m"}, {"3", ""}}));
    // The unitless reading 3 joins N-m, giving one group of two readings.
    QCOMPARE(single.units.size(), 1);
    QCOMPARE(single.units[0].count, 2);
}

// Each row gives a unit, its readings and limits, and the texts expected for five figure rows. In
// the first row the largest value 0.00012 needs seven decimals for four significant digits, more
// than the readings' five. Every CV text here keeps three significant digits with at least two
// decimals.
void TestStatistics::figureTexts_data()
{
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QList<QByteArray>>("torques");
    QTest::addColumn<Limits>("limits");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("mean");
    QTest::addColumn<QString>("stdev");
    QTest::addColumn<QString>("cv");
    QTest::addColumn<QString>("lower");

    // Four significant digits of the largest value, the readings' own decimals at least.
    QTest::newRow("1e-4, kgf-cm") << QByteArray("kgf-cm")
                                  << QList<QByteArray>{"0.00011", "0.00012", "0.00012"} << Limits()
                                  << "0.0001100"
                                  << "0.0001167"
                                  << "0.0000058"
                                  << "4.95 %"
                                  << "not defined";
    // The largest value 0.0013 needs six decimals; the lower limit 0.001 is written with the same
    // six. The CV is 0.0000577 / 0.0012333 = 4.68 %.
    QTest::newRow("1e-3, N-m") << QByteArray("N-m")
                               << QList<QByteArray>{"0.0012", "0.0012", "0.0013"}
                               << Limits{0.001, 0.0015, {}} << "0.001200"
                               << "0.001233"
                               << "0.000058"
                               << "4.68 %"
                               << "0.001000";
    // The largest value 15.01 needs two decimals, but at two the mean 15.0033 would read 15.00,
    // the same as the minimum. The expected texts carry a third decimal, and the deviation 0.00577
    // appears as 0.0058.
    QTest::newRow("1e1, ozf-in, mean apart from the minimum")
        << QByteArray("ozf-in") << QList<QByteArray>{"15.00", "15.00", "15.01"} << Limits()
        << "15.000"
        << "15.003"
        << "0.0058"
        << "0.0385 %"
        << "not defined";
    // The largest value 13 needs two decimals for four significant digits, and whole readings add
    // none. The limit 12.25 fits in those two.
    QTest::newRow("1e1, whole readings")
        << QByteArray("lbf-in") << QList<QByteArray>{"12", "13"} << Limits{12.25, {}, {}} << "12.00"
        << "12.50"
        << "0.71"
        << "5.66 %"
        << "12.25";
    // The readings alone would give two decimals. The limit 12.125 has three, and every figure is
    // expected with three.
    QTest::newRow("1e1, limit with more decimals")
        << QByteArray("cN-m") << QList<QByteArray>{"12.5", "12.7"} << Limits{12.125, {}, {}}
        << "12.500"
        << "12.600"
        << "0.141"
        << "1.12 %"
        << "12.125";
    // 10002 needs no decimals for four significant digits, but 9999.5 is written with one, so one
    // decimal is kept: the mean 10000.83 shows as 10000.8.
    QTest::newRow("1e4, kgf-m") << QByteArray("kgf-m")
                                << QList<QByteArray>{"9999.5", "10001", "10002"} << Limits()
                                << "9999.5"
                                << "10000.8"
                                << "1.3"
                                << "0.0126 %"
                                << "not defined";
    // A zero deviation still shows as 0.000 and 0.00 %, not as not defined, because the mean -5.5
    // is nonzero.
    QTest::newRow("all equal") << QByteArray("lbf-ft") << QList<QByteArray>{"-5.5", "-5.5"}
                               << Limits() << "-5.500"
                               << "-5.500"
                               << "0.000"
                               << "0.00 %"
                               << "not defined";
}

void TestStatistics::figureTexts()
{
    QFETCH(QByteArray, unit);
    QFETCH(QList<QByteArray>, torques);
    QFETCH(Limits, limits);
    // Readings of another magnitude in another unit never change how this unit is written.
    QList<TestReading> rows = inUnit(torques, unit);
    // These rows go to the unit "X", with magnitudes far from those of the unit under test.
    for (const char *other : {"123456", "0.5", "99999"})
        rows.append({QByteArray(other), "X"});
    // Passing the unit explicitly puts the limits on it. It is expected first, and the "X" group
    // second.
    const Analysis analysis = analyse(imageOf(rows), limits, unit);
    const UnitStatistics &s = analysis.units[0];
    QCOMPARE(s.unit, unit);
    // A label that figureRows() does not produce reads as an empty string and fails its compare.
    QMap<QString, QString> shown;
    for (const FigureRow &row : figureRows(s))
        shown.insert(row.label, row.text);
    QTEST(shown.value(QStringLiteral("Minimum")), "minimum");
    QTEST(shown.value(QStringLiteral("Mean")), "mean");
    QTEST(shown.value(QStringLiteral("Std. deviation (n-1)")), "stdev");
    QTEST(shown.value(QStringLiteral("CV")), "cv");
    QTEST(shown.value(QStringLiteral("Lower limit")), "lower");
    // The map keeps one entry per label, so 17 also proves the labels are distinct.
    QCOMPARE(shown.size(), 17);
    QCOMPARE(analysis.units[1].format.decimals, 1); // 123456, 0.5, 99999: 0.5 as written
}

void TestStatistics::numberFormats()
{
    // The workbook's number formats show what figureText() and percentText() write.
    QCOMPARE(numberFormat(0), QStringLiteral("0"));
    // The number format has as many zeros after the point as figureText() writes decimals; zero
    // decimals give a bare "0".
    QCOMPARE(numberFormat(6), QStringLiteral("0.000000"));
    // The percent format follows the CV text: 4.68 % gets two decimals and 0.0385 % gets four.
    QCOMPARE(percentNumberFormat(0.0468), QStringLiteral("0.00%"));
    QCOMPARE(percentNumberFormat(0.000385), QStringLiteral("0.0000%"));
    // -0.0004 rounds to zero at three decimals and is written without a minus sign.
    QCOMPARE(figureText(-0.0004, 3), QStringLiteral("0.000"));
    // A null figure reads "not defined" whatever the decimals.
    QCOMPARE(figureText({}, 3), QStringLiteral("not defined"));
    // Indices such as Cp and Cpk are written with two decimals: 1.333... gives 1.33.
    QCOMPARE(indexText(4.0 / 3), QStringLiteral("1.33"));
    // Gives the shortest text that reads back to the same double, so 0.1 + 0.2 keeps its trailing
    // 4.
    QCOMPARE(plainNumber(0.1 + 0.2), QStringLiteral("0.30000000000000004"));
}

void TestStatistics::mainUnitReadable()
{
    // Three unreadable readings in N-m lose to two readable ones in lbf-in; with nothing
    // readable anywhere, the count of readings decides.
    QCOMPARE(mainUnit(imageOf(
                 {{"x", "N-m"}, {"y", "N-m"}, {"z", "N-m"}, {"1", "lbf-in"}, {"2", "lbf-in"}})),
             QByteArray("lbf-in"));
    // With nothing readable, N-m wins with two readings against one for lbf-in.
    QCOMPARE(mainUnit(imageOf({{"x", "N-m"}, {"y", "N-m"}, {"z", "lbf-in"}})), QByteArray("N-m"));
}

void TestStatistics::unreadableListed()
{
    // Positions count from 1 over all readings: "x" is 2, "?!" is 5 and "4.4.4" is 8, while the
    // blanks are 3 and 7.
    const Analysis analysis = analyse(imageOf(inUnit({"1", "x", "", "2", "?!", "3", "", "4.4.4"})));
    QCOMPARE(analysis.units[0].unreadableReadings, QList<int>({2, 5, 8}));
    QCOMPARE(analysis.units[0].missingReadings, QList<int>({3, 7}));
}

void TestStatistics::verdicts()
{
    // Limits 5.0 to 5.5: 4.9 is low, both limit values are within, 5.6 is high, and the unreadable
    // reading gets no verdict.
    const Analysis analysis =
        analyse(imageOf(inUnit({"4.9", "5.0", "5.5", "5.6", "bad"})), Limits{5.0, 5.5, {}});
    QList<Verdict> verdicts;
    for (const Reading &r : analysis.readings)
        verdicts << analysis.verdict(r);
    QCOMPARE(verdicts, QList<Verdict>({Verdict::Low, Verdict::Within, Verdict::Within,
                                       Verdict::High, Verdict::None}));
    QCOMPARE(verdictText(Verdict::Low), QStringLiteral("LOW"));
    QCOMPARE(verdictText(Verdict::High), QStringLiteral("HIGH"));

    // Without limits, a readable reading also gets Verdict::None.
    const Analysis noLimits = analyse(imageOf(inUnit({"4.9"})));
    QCOMPARE(noLimits.verdict(noLimits.readings[0]), Verdict::None);
}

// A refused set gives a nonempty problem text. Equal limits and a single side are accepted.
// Infinity, NaN and any value outside -9999999 to 99999999 are refused, and the third field (the
// nominal) is held to the same rules.
void TestStatistics::limitsRefused_data()
{
    QTest::addColumn<Limits>("limits");
    QTest::addColumn<bool>("refused");
    QTest::newRow("lower above upper") << Limits{6.0, 5.0, {}} << true;
    QTest::newRow("equal") << Limits{5.0, 5.0, {}} << false;
    QTest::newRow("infinite") << Limits{{}, HUGE_VAL, {}} << true;
    QTest::newRow("nan nominal") << Limits{1.0, 2.0, std::nan("")} << true;
    QTest::newRow("one side") << Limits{{}, 2.0, {}} << false;
    QTest::newRow("1.7e308") << Limits{{}, 1.7e308, {}} << true;
    QTest::newRow("-1.7e308") << Limits{-1.7e308, {}, {}} << true;
    QTest::newRow("1e9") << Limits{{}, 1e9, {}} << true;
    QTest::newRow("nominal 1e300") << Limits{1.0, 2.0, 1e300} << true;
    // The widest pair still accepted; 1e9 lies just outside it.
    QTest::newRow("the tester's widest") << Limits{-9999999.0, 99999999.0, {}} << false;
}

void TestStatistics::limitsRefused()
{
    QFETCH(Limits, limits);
    QFETCH(bool, refused);
    QCOMPARE(!limitsProblem(limits).isEmpty(), refused);
    // Refused limits are not applied: no verdicts, no counts against them.
    const Analysis analysis = analyse(imageOf(inUnit({"5.5", "4.5"})), limits);
    QCOMPARE(analysis.units[0].limits.any(), !refused);
    QCOMPARE(analysis.units[0].within.has_value(), !refused);
}

// Exponents are read here, unlike in torque readings: 1e9 is recognised and then refused for its
// range. NaN and infinity get a message without the text quoted.
void TestStatistics::limitFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Figure>("value");
    QTest::addColumn<QString>("problem");
    QTest::newRow("number") << "15.5" << Figure(15.5) << QString();
    QTest::newRow("blank") << "  " << Figure() << QString();
    QTest::newRow("inf") << "inf" << Figure() << "Lower limit must be a number.";
    QTest::newRow("nan") << "nan" << Figure() << "Lower limit must be a number.";
    QTest::newRow("word") << "abc" << Figure() << "Lower limit \"abc\" is not a number.";
    // Ten to the 309th minus one does not fit in a double, so the text is quoted in full as not a
    // number.
    QTest::newRow("309 digits") << QString(309, QLatin1Char('9')) << Figure()
                                << "Lower limit \"" + QString(309, QLatin1Char('9')) +
                                       "\" is not a number.";
    // The message writes the value as 1e+09, not as typed.
    QTest::newRow("1e9") << "1e9" << Figure()
                         << "Lower limit 1e+09 is outside what the tester can show (-9999999 to "
                            "99999999).";
}

void TestStatistics::limitFields()
{
    QFETCH(QString, text);
    QFETCH(Figure, value);
    // Seeded with 7.0 so the rows prove the field is overwritten: null for blank text and for
    // every refused text.
    std::optional<double> read = 7.0;
    QTEST(readLimitField(QStringLiteral("Lower limit"), text, &read), "problem");
    QCOMPARE(read, value);
}

void TestStatistics::goNoGo_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("up");
    QTest::addColumn<Figure>("capacity");
    QTest::addColumn<Figure>("lower");
    QTest::addColumn<Figure>("upper");
    // The levels are percent of the capacity: 40 % and 60 % of 50 give 20 and 30.
    QTest::newRow("in use") << 40 << 60 << Figure(50.0) << Figure(20.0) << Figure(30.0);
    // A low level of 1 or a negative level, no capacity or a zero capacity, a low level above the
    // upper one, and a capacity far beyond the tester's range all yield no limits.
    QTest::newRow("unused, low 1") << 1 << 60 << Figure(50.0) << Figure() << Figure();
    QTest::newRow("negative level") << -5 << 60 << Figure(50.0) << Figure() << Figure();
    QTest::newRow("no capacity") << 40 << 60 << Figure() << Figure() << Figure();
    QTest::newRow("zero capacity") << 40 << 60 << Figure(0.0) << Figure() << Figure();
    QTest::newRow("low above up") << 70 << 60 << Figure(50.0) << Figure() << Figure();
    QTest::newRow("capacity beyond the tester")
        << 40 << 60 << Figure(1e300) << Figure() << Figure();
}

void TestStatistics::goNoGo()
{
    QFETCH(int, low);
    QFETCH(int, up);
    QFETCH(Figure, capacity);
    QFETCH(Figure, lower);
    QFETCH(Figure, upper);
    TorqueImage image;
    // The image fields are qint16, so the levels are narrowed to 16 bits.
    image.GNGLowLevel = qint16(low);
    image.GNGUpLevel = qint16(up);
    QString problem;
    const auto limits = goNoGoLimits(image, capacity, &problem);
    QCOMPARE(limits.has_value(), lower.has_value());
    // A problem text is given exactly when no limits come back.
    QCOMPARE(problem.isEmpty(), lower.has_value());
    if (limits) {
        QCOMPARE(limits->lower, lower);
        QCOMPARE(limits->upper, upper);
    }
    // Through resolveLimits() the source text names the Go-NoGo levels even when they are refused,
    // but limits apply only when the levels are valid.
    const ResolvedLimits resolved =
        resolveLimits(image, LimitChoice{LimitSource::GoNoGo, {}, capacity}, "N-m");
    QVERIFY(resolved.source.startsWith(QStringLiteral("Tester's Go-NoGo levels")));
    QCOMPARE(resolved.limits.any(), lower.has_value());
}

QTEST_GUILESS_MAIN(TestStatistics)
#include "tst_statistics.moc"
