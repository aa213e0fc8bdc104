// Tool checks against values worked out by hand: deviations, verdicts, the permissible
// deviations of ISO 6789-1:2017 and the unit factors.

#include "testimage.h"
#include "testtool.h"
#include "toolcheck.h"

#include <QJsonArray>
#include <QTest>
#include <QTimeZone>

#include <cmath>

namespace {

// Fixed check time at a +01:00 offset. check() compares it back unchanged, and checkAsJson()
// expects it written with milliseconds and the offset.
const QDateTime kChecked(QDate(2026, 12, 13), QTime(10, 15), QTimeZone(3600));

} // namespace

// Lets tools and reading lists be columns of the data tables.
Q_DECLARE_METATYPE(Tool)
Q_DECLARE_METATYPE(QList<TestReading>)

class TstToolCheck : public QObject {
    Q_OBJECT

private slots:
    void isoTable_data();
    void isoTable();
    void conversion_data();
    void conversion();
    void check_data();
    void check();
    void toolProblems_data();
    void toolProblems();
    void checkProblems_data();
    void checkProblems();
    void points_data();
    void points();
    void toolJsonRoundTrip_data();
    void toolJsonRoundTrip();
    void checkAsJson();
};

// The values of ISO 6789-1:2017, 5.1.5, row by row.
void TstToolCheck::isoTable_data()
{
    // Each row gives type, class, the tool's maximum in N·m and the expected percent and source
    // text.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("klass");
    QTest::addColumn<double>("maximumNm");
    QTest::addColumn<double>("percent");
    QTest::addColumn<QString>("source");

    const QString iso = QStringLiteral("ISO 6789-1:2017, 5.1.5, type ");
    const QString small = QStringLiteral(", maximum up to 10 N·m");
    const QString large = QStringLiteral(", maximum above 10 N·m");
    // 10.0 falls in the small band, so the band "up to 10" includes 10, while 10.5 is already
    // large.
    QTest::newRow("I A small") << "I"
                               << "A" << 10.0 << 6.0 << iso + "I class A" + small;
    QTest::newRow("I A large") << "I"
                               << "A" << 10.5 << 4.0 << iso + "I class A" + large;
    QTest::newRow("I B") << "I"
                         << "B" << 5.0 << 4.0 << iso + "I class B";
    QTest::newRow("I C") << "I"
                         << "C" << 500.0 << 4.0 << iso + "I class C";
    QTest::newRow("I D small") << "I"
                               << "D" << 2.0 << 6.0 << iso + "I class D" + small;
    QTest::newRow("I D large") << "I"
                               << "D" << 20.0 << 4.0 << iso + "I class D" + large;
    QTest::newRow("I E") << "I"
                         << "E" << 2.0 << 4.0 << iso + "I class E";
    QTest::newRow("II A small") << "II"
                                << "A" << 8.0 << 6.0 << iso + "II class A" + small;
    QTest::newRow("II A large") << "II"
                                << "A" << 100.0 << 4.0 << iso + "II class A" + large;
    QTest::newRow("II B") << "II"
                          << "B" << 100.0 << 6.0 << iso + "II class B";
    QTest::newRow("II C") << "II"
                          << "C" << 100.0 << 6.0 << iso + "II class C";
    QTest::newRow("II D small") << "II"
                                << "D" << 5.0 << 6.0 << iso + "II class D" + small;
    QTest::newRow("II D large") << "II"
                                << "D" << 12.0 << 4.0 << iso + "II class D" + large;
    QTest::newRow("II E") << "II"
                          << "E" << 12.0 << 6.0 << iso + "II class E";
    QTest::newRow("II F") << "II"
                          << "F" << 3.0 << 6.0 << iso + "II class F";
    QTest::newRow("II G small") << "II"
                                << "G" << 10.0 << 6.0 << iso + "II class G" + small;
    QTest::newRow("II G large") << "II"
                                << "G" << 340.0 << 4.0 << iso + "II class G" + large;
}

void TstToolCheck::isoTable()
{
    QFETCH(QString, type);
    QFETCH(QString, klass);
    QFETCH(double, maximumNm);
    QFETCH(double, percent);
    QFETCH(QString, source);
    // typed is false because the tolerance comes from the table, not from a value entered for the
    // tool.
    const auto deviation =
        isoPermissibleDeviation(*toolTypeFrom(type), *toolClassFrom(klass), maximumNm);
    QVERIFY(deviation);
    QCOMPARE(deviation->percent, percent);
    QCOMPARE(deviation->source, source);
    QVERIFY(!deviation->typed);
}

// NaN in the expected column marks a refusal. Imperial and gram-force units are accepted with
// their trailing point and "N-m" and "Kgf-m" without one; a lower-case, point-less or force-only
// unit is refused.
void TstToolCheck::conversion_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<double>("expected"); // NaN: refused

    const double nan = std::nan("");
    // 1 lbf-in = 0.1129848290276167 N-m. Sixteen ozf-in make one lbf-in and so give the same
    // value.
    QTest::newRow("lbf-in to N-m") << 1.0 << "lbf-in."
                                   << "N-m" << 0.1129848290276167;
    QTest::newRow("lbf-ft to N-m") << 1.0 << "lbf-ft."
                                   << "N-m" << 1.3558179483314004;
    QTest::newRow("ozf-in to N-m") << 16.0 << "ozf-in."
                                   << "N-m" << 0.1129848290276167;
    // 2 Kgf-m = 2 * 9.80665 = 19.6133 N-m.
    QTest::newRow("Kgf-m to N-m") << 2.0 << "Kgf-m"
                                  << "N-m" << 19.6133;
    // 250 Kgf-cm / 100 = 2.5 Kgf-m, 1500 gf-cm / 1000 = 1.5 Kgf-cm and 3 cN-m = 30 mN-m.
    QTest::newRow("Kgf-cm to Kgf-m") << 250.0 << "Kgf-cm."
                                     << "Kgf-m" << 2.5;
    QTest::newRow("gf-cm to Kgf-cm") << 1500.0 << "gf-cm."
                                     << "Kgf-cm." << 1.5;
    QTest::newRow("cN-m to mN-m") << 3.0 << "cN-m."
                                  << "mN-m." << 30.0;
    // Converting the lbf-ft factor back must return 1 within the 1e-12 tolerance.
    QTest::newRow("N-m to lbf-ft") << 1.3558179483314004 << "N-m"
                                   << "lbf-ft." << 1.0;
    QTest::newRow("same unit") << 12.34 << "N-m"
                               << "N-m" << 12.34;
    QTest::newRow("lower case refused") << 1.0 << "n-m"
                                        << "N-m" << nan;
    QTest::newRow("no point refused") << 1.0 << "lbf-in"
                                      << "N-m" << nan;
    QTest::newRow("a force refused") << 1.0 << "N-m"
                                     << "N" << nan;
}

void TstToolCheck::conversion()
{
    QFETCH(double, value);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(double, expected);
    const auto converted = convertTorque(value, from, to);
    if (std::isnan(expected)) {
        QVERIFY(!converted);
        // The unit to blame is the target when the source is known, else the source; the problem
        // text must quote that unit.
        const QString bad = newtonMetresPer(from) ? to : from;
        QVERIFY2(torqueUnitProblem(bad).contains(QLatin1Char('"') + bad + QLatin1Char('"')),
                 qPrintable(torqueUnitProblem(bad)));
        return;
    }
    QVERIFY(converted);
    // The tolerance is 1e-12 relative to |expected|, or 1e-12 absolute when |expected| is below 1.
    QVERIFY2(std::fabs(*converted - expected) <= 1e-12 * std::max(1.0, std::fabs(expected)),
             qPrintable(QString::number(*converted, 'g', 17)));
}

// Deviations are percent of the set value: 20.10 at 20 is +0.5 % and 59.80 at 60 is -0.333 %.
// Readings with a value fill the points in order, perPoint each. tolerance is the expected percent
// and notes the expected number of notes.
void TstToolCheck::check_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QList<TestReading>>("readings");
    QTest::addColumn<QString>("points");
    QTest::addColumn<int>("perPoint");
    QTest::addColumn<QList<double>>("sets");
    QTest::addColumn<QList<double>>("deviations"); // every reading used, in order
    QTest::addColumn<QStringList>("pointVerdicts");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<int>("notes");

    // The set values expected of wrenchW17() when no points are given.
    const QList<double> w17 = {20, 60, 100};
    QTest::newRow("all within") << wrenchW17()
                                << inUnit({"20.10", "19.90", "20.50", "19.60", "20.00", "60.30",
                                           "59.80", "61.00", "59.50", "60.00", "99.00", "101.20",
                                           "100.00", "98.50", "103.90"})
                                << QString() << 5 << w17
                                << QList<double>{0.5, -0.5,     2.5,     -2,       0,
                                                 0.5, -1.0 / 3, 5.0 / 3, -5.0 / 6, 0,
                                                 -1,  1.2,      0,       -1.5,     3.9}
                                << QStringList{"pass", "pass", "pass"} << "pass" << 4.0 << 0;
    // 62.41 at 60 is +4.0167 %, over 4 %, so that point and the whole check fail.
    QTest::newRow("one just outside")
        << wrenchW17()
        << inUnit({"20.10", "19.90", "20.50", "19.60", "20.00", "60.30", "59.80", "62.41", "59.50",
                   "60.00", "99.00", "101.20", "100.00", "98.50", "103.90"})
        << QString() << 5 << w17
        << QList<double>{0.5,      -0.5, 2.5, -2,  0, 0.5,  -1.0 / 3, 4.016666666666667,
                         -5.0 / 6, 0,    -1,  1.2, 0, -1.5, 3.9}
        << QStringList{"pass", "fail", "pass"} << "fail" << 4.0 << 0;
    // 20.8 at 20 is exactly +4 %, and a reading on the tolerance passes.
    QTest::newRow("exactly on the limit")
        << wrenchW17() << inUnit({"20.8", "19.2", "57.6", "62.4", "104.0", "96.0"}) << QString()
        << 2 << w17 << QList<double>{4, -4, -4, 4, 4, -4} << QStringList{"pass", "pass", "pass"}
        << "pass" << 4.0 << 0;
    // Twelve readings for 3 x 5 leave two for the third point, which is incomplete and so is the
    // check.
    QTest::newRow("incomplete") << wrenchW17()
                                << inUnit({"20.1", "20.0", "19.9", "20.2", "20.0", "60.0", "60.6",
                                           "59.4", "60.0", "60.3", "100.0", "101.0"})
                                << QString() << 5 << w17
                                << QList<double>{0.5, 0, -0.5, 1, 0, 0, 1, -1, 0, 0.5, 0, 1}
                                << QStringList{"pass", "pass", "incomplete"} << "incomplete" << 4.0
                                << 0;
    // 21.0 at 20 is +5 %. The first point fails with its two readings, the second has one of two
    // and the third none, and fail outranks incomplete.
    QTest::newRow("fail wins over incomplete")
        << wrenchW17() << inUnit({"21.0", "20.0", "60.0"}) << QString() << 2 << w17
        << QList<double>{5, 0, 0} << QStringList{"fail", "incomplete", "incomplete"} << "fail"
        << 4.0 << 0;
    // 17.7 lbf-in. = 1.99983147... N-m; 56 lbf-in. = 6.32715... N-m, 5.45 % high: within the
    // 6 % the standard gives a class A setting wrench of 10 N-m, outside 4 %.
    QTest::newRow("readings in lbf-in. against an N-m tool")
        << wrenchW17(10, 2, std::nullopt) << inUnit({"17.7", "56.0", "88.5"}, "lbf-in.")
        << QString() << 1 << QList<double>{2, 6, 10}
        << QList<double>{-0.008426310559239703, 5.452507092442241, -0.008426310559244143}
        << QStringList{"pass", "pass", "pass"} << "pass" << 6.0 << 0;
    // With a blank unit column the readings take the image's unit setting "lbf-in." and give the
    // same deviations as the row above.
    QTest::newRow("blank unit column takes the tester's setting")
        << wrenchW17(10, 2, std::nullopt) << inUnit({"17.7", "56.0", "88.5"}, "") << QString() << 1
        << QList<double>{2, 6, 10}
        << QList<double>{-0.008426310559239703, 5.452507092442241, -0.008426310559244143}
        << QStringList{"pass", "pass", "pass"} << "pass" << 6.0 << 0;
    // The range start 30 is above 20 % of 100, so the first point moves up to 30 and one note
    // reports it.
    QTest::newRow("lower limit above 20 %")
        << wrenchW17(100, 30) << inUnit({"30.3", "59.4", "100.0"}) << QString() << 1
        << QList<double>{30, 60, 100} << QList<double>{1, -1, 0}
        << QStringList{"pass", "pass", "pass"} << "pass" << 4.0 << 1;
    // Without a range start the first point is 20 % of 50 = 10, followed by 60 % and 100 %.
    QTest::newRow("no range start: 20 % of the maximum")
        << wrenchW17(50, std::nullopt) << inUnit({"10.2", "30.0", "49.0"}) << QString() << 1
        << QList<double>{10, 30, 50} << QList<double>{2, 0, -2}
        << QStringList{"pass", "pass", "pass"} << "pass" << 4.0 << 0;
    // The percent sign on the last item makes all three points percentages of the tool's maximum.
    QTest::newRow("points in percent")
        << wrenchW17() << inUnit({"10.0", "50.0", "80.0"}) << "10,50,80%" << 1
        << QList<double>{10, 50, 80} << QList<double>{0, 0, 0}
        << QStringList{"pass", "pass", "pass"} << "pass" << 4.0 << 0;
    // Two value points at two readings each use four readings. 47.0 at 50 is -6 % and fails, and
    // the fifth reading is left over and noted.
    QTest::newRow("points as values, extra readings noted")
        << wrenchW17() << inUnit({"25.0", "25.5", "50.0", "47.0", "80.0"}) << "25,50" << 2
        << QList<double>{25, 50} << QList<double>{0, 2, 0, -6} << QStringList{"pass", "fail"}
        << "fail" << 4.0 << 1;
    // The blank reading and "abc" are skipped, so the three values fill the three points, with one
    // note expected.
    QTest::newRow("reading without a value passed over")
        << wrenchW17() << inUnit({"20.0", "", "60.0", "abc", "100.0"}) << QString() << 1 << w17
        << QList<double>{0, 0, 0} << QStringList{"pass", "pass", "pass"} << "pass" << 4.0 << 1;
}

void TstToolCheck::check()
{
    QFETCH(Tool, tool);
    QFETCH(QList<TestReading>, readings);
    QFETCH(QString, points);
    QFETCH(int, perPoint);
    QFETCH(QList<double>, sets);
    QFETCH(QList<double>, deviations);
    QFETCH(QStringList, pointVerdicts);
    QFETCH(QString, verdict);
    QFETCH(double, tolerance);
    QFETCH(int, notes);

    // Points are parsed only when given; other rows keep the default points.
    CheckSettings settings;
    if (!points.isEmpty())
        QCOMPARE(parsePoints(points, &settings), QString());
    settings.perPoint = perPoint;
    settings.checked = kChecked;
    settings.temperature = 21.5;
    settings.humidity = 45;
    CheckResult result;
    // The image's unit setting "lbf-in." is what blank unit columns take.
    const QString problem = runCheck(tool, toolCheckImage(readings, "lbf-in."), settings, &result);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QCOMPARE(result.tolerance.percent, tolerance);
    // typed holds exactly when the tool carries its own tolerance. With a null typedTolerance the
    // table applies, as in the 10 N-m rows that give 6 %.
    QCOMPARE(result.tolerance.typed, tool.typedTolerance.has_value());
    QCOMPARE(result.points.size(), sets.size());
    QList<double> seen;
    QStringList seenVerdicts;
    for (qsizetype p = 0; p < sets.size(); ++p) {
        const CheckPoint &point = result.points[p];
        QVERIFY(std::fabs(point.set - sets[p]) < 1e-12);
        QCOMPARE(point.asked, perPoint);
        // largest keeps the deviation of greatest magnitude with its sign, which maxDeviation must
        // equal.
        double largest = 0;
        double sum = 0;
        for (const CheckReading &reading : point.readings) {
            seen.append(reading.deviation);
            // within is judged against the expected deviation with 1e-9 slack, so a reading
            // exactly on the tolerance counts as within.
            QCOMPARE(reading.within, std::fabs(deviations[seen.size() - 1]) <= tolerance + 1e-9);
            if (std::fabs(reading.deviation) > std::fabs(largest))
                largest = reading.deviation;
            sum += reading.value;
        }
        if (!point.readings.isEmpty()) {
            QVERIFY(point.maxDeviation);
            QCOMPARE(*point.maxDeviation, largest);
            QVERIFY(std::fabs(*point.mean - sum / double(point.readings.size())) < 1e-12);
        }
        seenVerdicts.append(checkVerdictText(point.verdict));
    }
    // Gathered over all points in order, the deviations must match the row's list one to one.
    QCOMPARE(seen.size(), deviations.size());
    for (qsizetype i = 0; i < seen.size(); ++i)
        QVERIFY2(std::fabs(seen[i] - deviations[i]) <= 1e-9,
                 qPrintable(QStringLiteral("reading %1: %2 instead of %3")
                                .arg(i + 1)
                                .arg(seen[i], 0, 'g', 17)
                                .arg(deviations[i], 0, 'g', 17)));
    QCOMPARE(seenVerdicts, pointVerdicts);
    QCOMPARE(checkVerdictText(result.verdict), verdict);
    QCOMPARE(result.notes.size(), notes);
    QCOMPARE(result.nextDue, QDate(2027, 12, 13));
    QCOMPARE(result.checked, kChecked);
    // The tester's serial and model come from toolCheckImage().
    QCOMPARE(result.testerSerial, QStringLiteral("SN-000417"));
    QCOMPARE(result.testerModel, QStringLiteral("TT-50"));
    QCOMPARE(result.temperature, 21.5);
    QCOMPARE(result.humidity, 45.0);
}

// Each row changes one field of a valid tool. t is rebuilt from wrenchW17() before each change so
// earlier edits do not carry over, except that "no id" starts from the good tool.
void TstToolCheck::toolProblems_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QString>("problem"); // a part of the message; empty: accepted

    Tool t = wrenchW17();
    QTest::newRow("good") << t << QString();
    t.id.clear();
    QTest::newRow("no id") << t << "needs an id";
    t = wrenchW17(0);
    QTest::newRow("maximum zero") << t << "maximum 0 is not above zero";
    t = wrenchW17(-5);
    QTest::newRow("maximum negative") << t << "maximum -5 is not above zero";
    t = wrenchW17(10, 20);
    QTest::newRow("maximum below range start") << t << "maximum 10 is below the range start 20";
    t = wrenchW17(100, 0);
    QTest::newRow("range start zero") << t << "range start 0 is not above zero";
    t = wrenchW17(100, 20, 0);
    // The tolerance must lie strictly between 0 and 100 %, so both ends are refused.
    QTest::newRow("tolerance zero") << t << "tolerance 0 % is outside 0 to 100 %";
    t = wrenchW17(100, 20, 100);
    QTest::newRow("tolerance 100") << t << "tolerance 100 % is outside 0 to 100 %";
    t = wrenchW17(100, 20, -3);
    QTest::newRow("tolerance negative") << t << "tolerance -3 % is outside";
    t = wrenchW17();
    t.unit = QStringLiteral("N");
    QTest::newRow("not a torque unit") << t << "\"N\" is not a torque unit";
    t = wrenchW17();
    t.type = ToolType::I;
    t.toolClass = ToolClass::F;
    // A type and class pair absent from the table is refused.
    QTest::newRow("type I class F") << t << "type I has no class F";
    t = wrenchW17();
    t.intervalDays = 0;
    QTest::newRow("interval zero") << t << "interval 0 days";
}

void TstToolCheck::toolProblems()
{
    QFETCH(Tool, tool);
    QFETCH(QString, problem);
    // Only a fragment of the message is checked; an accepted tool must give an empty text.
    const QString found = toolProblem(tool);
    if (problem.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.contains(problem), qPrintable(found));
}

void TstToolCheck::checkProblems_data()
{
    QTest::addColumn<QList<TestReading>>("readings");
    QTest::addColumn<QString>("points");
    QTest::addColumn<double>("humidity");
    QTest::addColumn<QString>("problem");

    // A 0 % point gives a zero set value and is refused, named by its number counted from 1.
    QTest::newRow("set value zero")
        << inUnit({"1", "2", "3"}) << "0,60,100%" << 40.0 << "Test point 1 is a set value of zero";
    // Readings are numbered from 1 in the message.
    QTest::newRow("not a torque unit")
        << QList<TestReading>{{"20.0", "N-m"}, {"60.0", "kg"}, {"100", "N-m"}} << QString() << 40.0
        << "Reading 2: \"kg\" is not a torque unit";
    // Two values cannot cover the three default points.
    QTest::newRow("fewer readings than points") << inUnit({"20.0", "60.0"}) << QString() << 40.0
                                                << "2 readings with a value for 3 test points";
    QTest::newRow("humidity above 100")
        << inUnit({"20.0", "60.0", "100.0"}) << QString() << 101.0 << "humidity 101 % is outside";
}

void TstToolCheck::checkProblems()
{
    QFETCH(QList<TestReading>, readings);
    QFETCH(QString, points);
    QFETCH(double, humidity);
    QFETCH(QString, problem);
    CheckSettings settings;
    if (!points.isEmpty())
        QCOMPARE(parsePoints(points, &settings), QString());
    settings.humidity = humidity;
    CheckResult result;
    // Preset so the test shows that a refused check leaves the result untouched.
    result.operatorName = QStringLiteral("untouched");
    const QString found = runCheck(wrenchW17(), toolCheckImage(readings), settings, &result);
    QVERIFY2(found.contains(problem), qPrintable(found));
    QCOMPARE(result.operatorName, QStringLiteral("untouched"));
}

void TstToolCheck::points_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<double>>("points");
    QTest::addColumn<bool>("percent");
    QTest::addColumn<QString>("problem");

    // A % on the last item alone or on every item marks all points as percent.
    QTest::newRow("percents") << "20,60,100%" << QList<double>{20, 60, 100} << true << QString();
    QTest::newRow("each with %") << "20%, 60%,100%" << QList<double>{20, 60, 100} << true
                                 << QString();
    QTest::newRow("values") << "2.5, 7.5" << QList<double>{2.5, 7.5} << false << QString();
    QTest::newRow("word") << "20,sixty,100" << QList<double>{} << false
                          << "The test point \"sixty\" is not a number.";
    // An empty item is reported with empty quotes.
    QTest::newRow("empty item") << "20,,100" << QList<double>{} << false
                                << "The test point \"\" is not a number.";
}

void TstToolCheck::points()
{
    QFETCH(QString, text);
    QFETCH(QList<double>, points);
    QFETCH(bool, percent);
    QFETCH(QString, problem);
    CheckSettings settings;
    // On a problem only the message is compared, not the points.
    QCOMPARE(parsePoints(text, &settings), problem);
    if (problem.isEmpty()) {
        QCOMPARE(settings.points, points);
        QCOMPARE(settings.percent, percent);
    }
}

void TstToolCheck::toolJsonRoundTrip_data()
{
    QTest::addColumn<Tool>("tool");
    Tool t = wrenchW17();
    QTest::newRow("all given") << t;
    // A null range start and tolerance must come back null, and the quoted description must
    // survive unchanged.
    t = wrenchW17(12.5, std::nullopt, std::nullopt);
    t.description = QStringLiteral("Screwdriver \"blue\"");
    t.type = ToolType::I;
    t.toolClass = ToolClass::E;
    t.unit = QStringLiteral("lbf-in.");
    t.intervalDays = 90;
    QTest::newRow("range start and tolerance left to the standard") << t;
}

void TstToolCheck::toolJsonRoundTrip()
{
    QFETCH(Tool, tool);
    const QJsonObject json = toolJson(tool);
    // The tool must read back equal field for field.
    QCOMPARE(toolFromJson(json), std::optional<Tool>(tool));
    QJsonObject broken = json;
    // A class outside the table or a missing maximum makes the whole object refused.
    broken.insert(QStringLiteral("class"), QStringLiteral("H"));
    QVERIFY(!toolFromJson(broken));
    broken = json;
    broken.remove(QStringLiteral("maximum"));
    QVERIFY(!toolFromJson(broken));
}

void TstToolCheck::checkAsJson()
{
    // One reading per point; temperature and humidity are left unset.
    CheckSettings settings;
    settings.checked = kChecked;
    settings.perPoint = 1;
    CheckResult result;
    QCOMPARE(
        runCheck(wrenchW17(), toolCheckImage(inUnit({"20.2", "62.6", "100"})), settings, &result),
        QString());
    const QJsonObject json = checkJson(result);
    QCOMPARE(json.value(QStringLiteral("tool")).toString(), QStringLiteral("W-17"));
    // 4 % entered for the tool, so the source reads "typed for the tool".
    QCOMPARE(json.value(QStringLiteral("tolerance")).toDouble(), 4.0);
    QCOMPARE(json.value(QStringLiteral("tolerance_source")).toString(),
             QStringLiteral("typed for the tool"));
    QCOMPARE(json.value(QStringLiteral("unit")).toString(), QStringLiteral("N-m"));
    // 62.6 at 60 is +4.333 %, over 4 %, so the second point and the check fail.
    QCOMPARE(json.value(QStringLiteral("verdict")).toString(), QStringLiteral("fail"));
    QCOMPARE(json.value(QStringLiteral("next_due")).toString(), QStringLiteral("2027-12-13"));
    // The check time is written in ISO form with milliseconds and its +01:00 offset.
    QCOMPARE(json.value(QStringLiteral("checked")).toString(),
             QStringLiteral("2026-12-13T10:15:00.000+01:00"));
    const QJsonArray points = json.value(QStringLiteral("points")).toArray();
    QCOMPARE(points.size(), 3);
    const QJsonObject second = points[1].toObject();
    QCOMPARE(second.value(QStringLiteral("set")).toDouble(), 60.0);
    // Readings and deviations are arrays per point, one entry per reading.
    QCOMPARE(second.value(QStringLiteral("readings")).toArray(), QJsonArray{62.6});
    QVERIFY(std::fabs(second.value(QStringLiteral("deviations")).toArray()[0].toDouble() -
                      4.333333333333333) < 1e-9);
    QCOMPARE(second.value(QStringLiteral("verdict")).toString(), QStringLiteral("fail"));
    QCOMPARE(second.value(QStringLiteral("mean")).toDouble(), 62.6);
    // An unset temperature is written as JSON null.
    QVERIFY(json.value(QStringLiteral("temperature")).isNull());
}

QTEST_GUILESS_MAIN(TstToolCheck)
#include "tst_toolcheck.moc"
