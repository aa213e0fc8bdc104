// varnix-cli tool and check, run as the built program against an archive on both back ends
// (global rows "sqlite" and "postgresql"): every run opens the archive afresh, so what one run
// stores the next one reads back.

#include "archivebackends.h"
#include "clirun.h"
#include "pdftext.h"
#include "testimage.h"
#include "torquefile.h"

#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

TorqueImage imageOf(const QList<QByteArray> &torques, const QByteArray &unit = "N-m")
{
    return toolCheckImage(inUnit(torques, unit), unit).mode("FirstPeak");
}

} // namespace

class TstToolCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void cleanupTestCase();
    void init();

    void failingCheckEndToEnd();
    void passIncompleteAndUnits_data();
    void passIncompleteAndUnits();
    void badInputChangesNothing_data();
    void badInputChangesNothing();
    void usage_data();
    void usage();
    void correctTool();

private:
    CliRun cli(QStringList arguments);
    QString write(const QString &name, const TorqueImage &image);
    QJsonArray toolList(const QStringList &extra = {});

    ArchiveBackends m_backends;
    QTemporaryDir m_home;
    QString m_archive;
};

void TstToolCli::initTestCase_data()
{
    ArchiveBackends::addRows();
}

void TstToolCli::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY2(m_backends.start(), qPrintable(m_backends.errorString()));
}

void TstToolCli::cleanupTestCase()
{
    QVERIFY2(m_backends.stop(), qPrintable(m_backends.errorString()));
}

void TstToolCli::init()
{
    QVERIFY2(m_backends.beginTest(), qPrintable(m_backends.errorString()));
    m_archive = m_backends.freshLocationText();
    QVERIFY2(!m_archive.isEmpty(), qPrintable(m_backends.errorString()));
}

CliRun TstToolCli::cli(QStringList arguments)
{
    arguments << QStringLiteral("--archive") << m_archive;
    // A home of the test's own, and no display: the certificate draws without one.
    return runCli(QStringLiteral(VARNIX_CLI), arguments,
                  {QStringLiteral("HOME=") + m_home.path(),
                   QStringLiteral("XDG_DATA_HOME=") + m_home.filePath(QStringLiteral("data")),
                   QStringLiteral("XDG_CONFIG_HOME=") + m_home.filePath(QStringLiteral("config")),
                   QStringLiteral("VARNIX_ARCHIVE"), QStringLiteral("DISPLAY"),
                   QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM")});
}

QString TstToolCli::write(const QString &name, const TorqueImage &image)
{
    const QString path = m_backends.filePath(name);
    if (const QString error = writeTorqueFile(path, image); !error.isEmpty())
        qWarning("%s", qPrintable(error));
    return path;
}

QJsonArray TstToolCli::toolList(const QStringList &extra)
{
    const CliRun run =
        cli(QStringList{QStringLiteral("tool"), QStringLiteral("list"), QStringLiteral("--json")} +
            extra);
    if (run.exitCode != 0)
        qWarning("%s", run.err.constData());
    return QJsonDocument::fromJson(run.out).array();
}

void TstToolCli::failingCheckEndToEnd()
{
    CliRun run = cli({"tool", "add", "W-17", "--type", "II", "--class", "A", "--maximum", "100",
                      "--range-start", "20", "--unit", "N-m", "--tolerance", "4", "--interval",
                      "365", "--description", "Click wrench, bay 3"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(run.out.contains("W-17"));

    QJsonArray tools = toolList();
    QCOMPARE(tools.size(), 1);
    QVERIFY(tools[0].toObject().value(QStringLiteral("last_verdict")).isNull());
    QCOMPARE(toolList({QStringLiteral("--due")}).size(), 1); // never checked: due

    const QString file = write(QStringLiteral("w17.trq"), imageOf(kW17Readings));
    const QString pdf = m_backends.filePath(QStringLiteral("w17.pdf"));
    run = cli({"check", file, "--tool", "W-17", "--json", "--out", pdf, "--temperature", "21.5",
               "--humidity", "45", "--operator", "Ann Smith", "--sign", "Ann Smith", "--meaning",
               "checked"});
    QCOMPARE(run.exitCode, 4);
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(json.value(QStringLiteral("tool")).toString(), QStringLiteral("W-17"));
    QCOMPARE(json.value(QStringLiteral("tolerance")).toDouble(), 4.0);
    QCOMPARE(json.value(QStringLiteral("unit")).toString(), QStringLiteral("N-m"));
    QCOMPARE(json.value(QStringLiteral("verdict")).toString(), QStringLiteral("fail"));
    const QJsonArray points = json.value(QStringLiteral("points")).toArray();
    QCOMPARE(points.size(), 3);
    const QList<double> sets = {20, 60, 100};
    const QStringList verdicts = {"pass", "fail", "pass"};
    for (int p = 0; p < 3; ++p) {
        const QJsonObject point = points[p].toObject();
        QCOMPARE(point.value(QStringLiteral("set")).toDouble(), sets[p]);
        QCOMPARE(point.value(QStringLiteral("verdict")).toString(), verdicts[p]);
        const QJsonArray readings = point.value(QStringLiteral("readings")).toArray();
        const QJsonArray deviations = point.value(QStringLiteral("deviations")).toArray();
        QCOMPARE(readings.size(), 5);
        QCOMPARE(deviations.size(), 5);
        double largest = 0;
        for (int i = 0; i < 5; ++i) {
            const double reading = kW17Readings[p * 5 + i].toDouble();
            QCOMPARE(readings[i].toDouble(), reading);
            const double expected = (reading - sets[p]) / sets[p] * 100;
            QVERIFY(std::fabs(deviations[i].toDouble() - expected) <= 1e-9);
            if (std::fabs(expected) > std::fabs(largest))
                largest = expected;
        }
        QVERIFY(std::fabs(point.value(QStringLiteral("max_deviation")).toDouble() - largest) <=
                1e-9);
    }
    const QString nextDue = json.value(QStringLiteral("next_due")).toString();
    QCOMPARE(nextDue, QDate::currentDate().addDays(365).toString(Qt::ISODate));
    const QString hash = json.value(QStringLiteral("hash")).toString();
    QCOMPARE(hash.size(), 64);

    tools = toolList();
    QCOMPARE(tools.size(), 1);
    const QJsonObject w17 = tools[0].toObject();
    QCOMPARE(w17.value(QStringLiteral("id")).toString(), QStringLiteral("W-17"));
    QCOMPARE(w17.value(QStringLiteral("type")).toString(), QStringLiteral("II"));
    QCOMPARE(w17.value(QStringLiteral("class")).toString(), QStringLiteral("A"));
    QCOMPARE(w17.value(QStringLiteral("range_start")).toDouble(), 20.0);
    QCOMPARE(w17.value(QStringLiteral("maximum")).toDouble(), 100.0);
    QCOMPARE(w17.value(QStringLiteral("unit")).toString(), QStringLiteral("N-m"));
    QCOMPARE(w17.value(QStringLiteral("tolerance")).toDouble(), 4.0);
    QCOMPARE(w17.value(QStringLiteral("tolerance_source")).toString(),
             QStringLiteral("typed for the tool"));
    QCOMPARE(w17.value(QStringLiteral("interval")).toInt(), 365);
    QCOMPARE(w17.value(QStringLiteral("last_verdict")).toString(), QStringLiteral("fail"));
    QCOMPARE(w17.value(QStringLiteral("next_due")).toString(), nextDue);
    QCOMPARE(QDateTime::fromString(w17.value(QStringLiteral("last_check")).toString(), Qt::ISODate)
                 .date()
                 .daysTo(QDate::fromString(nextDue, Qt::ISODate)),
             365);
    QCOMPARE(toolList({QStringLiteral("--due")}).size(), 0);

    run = cli({"tool", "show", "W-17"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(run.out.contains("fail"));
    QVERIFY(run.out.contains(hash.left(12).toLatin1()));
    QVERIFY(run.out.contains("signed checked by Ann Smith"));

    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("poppler-utils (pdftotext) is not installed");
    const QString text = pdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("W-17")));
    QVERIFY(text.contains(QStringLiteral("SN-000417")));
    for (const QByteArray &reading : kW17Readings) {
        const QString shown = QString::number(reading.toDouble());
        QVERIFY2(text.contains(QRegularExpression(
                     QStringLiteral("\\s%1\\s+%1 N-m").arg(QRegularExpression::escape(shown)))),
                 qPrintable(shown));
    }
    QVERIFY(text.contains(QStringLiteral("OUT OF TOLERANCE")));
    QVERIFY(text.contains(QStringLiteral("Overall verdict: FAIL")));
    QVERIFY(text.contains(nextDue));
    QVERIFY(text.contains(QStringLiteral("Ann Smith")));
    QVERIFY(text.contains(QStringLiteral("checked")));
    QVERIFY(text.contains(hash.left(12)));
}

void TstToolCli::passIncompleteAndUnits_data()
{
    QTest::addColumn<QStringList>("tool");
    QTest::addColumn<QList<QByteArray>>("readings");
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QList<double>>("firstDeviations");

    const QStringList w17 = {"--type",        "II", "--class", "A",   "--maximum",   "100",
                             "--range-start", "20", "--unit",  "N-m", "--tolerance", "4"};
    QTest::newRow("pass") << w17 << QList<QByteArray>{"20.5", "59.0", "103.0"} << QByteArray("N-m")
                          << QStringList{"--per-point", "1"} << 0 << "pass"
                          << QList<double>{2.5, -5.0 / 3, 3};
    QTest::newRow("incomplete") << w17 << QList<QByteArray>{"20.5", "20.0", "59.0", "60.0", "99.0"}
                                << QByteArray("N-m") << QStringList{"--per-point", "2"} << 3
                                << "incomplete" << QList<double>{2.5, 0, -5.0 / 3, 0, -1};
    QTest::newRow("points in percent")
        << w17 << QList<QByteArray>{"40.0", "80.8"} << QByteArray("N-m")
        << QStringList{"--points", "40,80%", "--per-point", "1"} << 0 << "pass"
        << QList<double>{0, 1};
    // 17.7 lbf-in. = 1.99983147... N-m; the standard's 6 % for a class A wrench up to 10 N-m.
    QTest::newRow("lbf-in. readings, N-m tool")
        << QStringList{"--type",        "II", "--class", "A",  "--maximum", "10",
                       "--range-start", "2",  "--unit",  "N-m"}
        << QList<QByteArray>{"17.7", "56.0", "88.5"} << QByteArray("lbf-in.")
        << QStringList{"--per-point", "1"} << 0 << "pass"
        << QList<double>{-0.008426310559239703, 5.452507092442241, -0.008426310559244143};
}

void TstToolCli::passIncompleteAndUnits()
{
    QFETCH(QStringList, tool);
    QFETCH(QList<QByteArray>, readings);
    QFETCH(QByteArray, unit);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, verdict);
    QFETCH(QList<double>, firstDeviations);

    CliRun run = cli(QStringList{"tool", "add", "T-1"} + tool);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString file = write(QStringLiteral("t1.trq"), imageOf(readings, unit));
    run = cli(QStringList{"check", file, "--tool", "T-1", "--json"} + options);
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(json.value(QStringLiteral("verdict")).toString(), verdict);
    QList<double> deviations;
    for (const QJsonValue &point : json.value(QStringLiteral("points")).toArray())
        for (const QJsonValue &d : point.toObject().value(QStringLiteral("deviations")).toArray())
            deviations.append(d.toDouble());
    QCOMPARE(deviations.size(), firstDeviations.size());
    for (int i = 0; i < deviations.size(); ++i)
        QVERIFY2(std::fabs(deviations[i] - firstDeviations[i]) <= 1e-9,
                 qPrintable(QString::number(deviations[i], 'g', 17)));
    QCOMPARE(toolList().first().toObject().value(QStringLiteral("last_verdict")).toString(),
             verdict);
}

void TstToolCli::badInputChangesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<QByteArray>>("readings");
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QList<QByteArray> good = {"20.0", "60.0", "100.0"};
    QTest::newRow("id taken") << QStringList{"tool", "add",       "W-17", "--type", "I",  "--class",
                                             "B",    "--maximum", "50",   "--unit", "N-m"}
                              << good << QByteArray("N-m") << 1 << "The tool id W-17 is taken";
    QTest::newRow("maximum zero") << QStringList{"tool", "add",     "W-18", "--type",
                                                 "II",   "--class", "A",    "--maximum",
                                                 "0",    "--unit",  "N-m"}
                                  << good << QByteArray("N-m") << 1
                                  << "maximum 0 is not above zero";
    QTest::newRow("maximum below range start")
        << QStringList{"tool",      "add", "W-18",          "--type", "II",     "--class", "A",
                       "--maximum", "10",  "--range-start", "20",     "--unit", "N-m"}
        << good << QByteArray("N-m") << 1 << "maximum 10 is below the range start 20";
    QTest::newRow("tolerance outside")
        << QStringList{"tool",      "add", "W-18",   "--type", "II",          "--class", "A",
                       "--maximum", "50",  "--unit", "N-m",    "--tolerance", "100"}
        << good << QByteArray("N-m") << 1 << "tolerance 100 % is outside 0 to 100 %";
    QTest::newRow("not a torque unit")
        << QStringList{"tool", "add",       "W-18", "--type", "II", "--class",
                       "A",    "--maximum", "50",   "--unit", "kg"}
        << good << QByteArray("N-m") << 1 << "\"kg\" is not a torque unit";
    QTest::newRow("set value zero") << QStringList{"check",    "FILE",      "--tool",      "W-17",
                                                   "--points", "0,50,100%", "--per-point", "1"}
                                    << good << QByteArray("N-m") << 1 << "set value of zero";
    QTest::newRow("readings not a torque")
        << QStringList{"check", "FILE", "--tool", "W-17"} << good << QByteArray("kgf") << 1
        << "\"kgf\" is not a torque unit";
    QTest::newRow("fewer readings than points")
        << QStringList{"check", "FILE", "--tool", "W-17"} << QList<QByteArray>{"20.0", "60.0"}
        << QByteArray("N-m") << 1 << "2 readings with a value for 3 test points";
    QTest::newRow("unknown tool") << QStringList{"check", "FILE", "--tool", "W-99"} << good
                                  << QByteArray("N-m") << 1 << "Tool W-99 is not in the register";
    QTest::newRow("correct an unknown tool")
        << QStringList{"tool", "correct", "W-99", "--maximum", "50", "--reason", "typo"} << good
        << QByteArray("N-m") << 1 << "Tool W-99 is not in the register";
    QTest::newRow("correct to the same values")
        << QStringList{"tool", "correct", "W-17", "--maximum", "100", "--reason", "typo"} << good
        << QByteArray("N-m") << 1 << "Tool W-17 already has these values";
    QTest::newRow("correct to a maximum below the range")
        << QStringList{"tool",          "correct", "W-17",     "--maximum", "10",
                       "--range-start", "20",      "--reason", "typo"}
        << good << QByteArray("N-m") << 1 << "maximum 10 is below the range start 20";
}

void TstToolCli::badInputChangesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<QByteArray>, readings);
    QFETCH(QByteArray, unit);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    CliRun run = cli({"tool", "add", "W-17", "--type", "II", "--class", "A", "--maximum", "100",
                      "--unit", "N-m"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QJsonArray before = toolList();
    const QString file = write(QStringLiteral("bad.trq"), imageOf(readings, unit));
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    run = cli(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    QVERIFY(run.out.isEmpty());
    QCOMPARE(toolList(), before);
}

void TstToolCli::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("foreign option on tool add")
        << QStringList{"tool", "add",       "X", "--type", "II",  "--class",
                       "A",    "--maximum", "5", "--unit", "N-m", "--json"}
        << "tool add does not take --json";
    QTest::newRow("unknown option")
        << QStringList{"check", "f.trq", "--tool", "X", "--colour"} << "Unknown option 'colour'";
    QTest::newRow("no tool") << QStringList{"check", "f.trq"} << "check needs --tool ID";
    QTest::newRow("type III") << QStringList{"tool", "add",       "X", "--type", "III", "--class",
                                             "A",    "--maximum", "5", "--unit", "N-m"}
                              << "--type is I (indicating) or II (setting)";
    QTest::newRow("class H") << QStringList{"tool", "add",       "X", "--type", "II", "--class",
                                            "H",    "--maximum", "5", "--unit", "N-m"}
                             << "--class is one of A to G";
    QTest::newRow("maximum not a number")
        << QStringList{"tool", "add",       "X",    "--type", "II", "--class",
                       "A",    "--maximum", "five", "--unit", "N-m"}
        << "--maximum needs a number";
    QTest::newRow("sign without meaning")
        << QStringList{"check", "f.trq", "--tool", "X", "--sign", "Ann Smith"}
        << "--sign \"Full Name\" and --meaning";
    QTest::newRow("sign without archive")
        << QStringList{"check",     "f.trq",     "--tool",  "X",           "--sign",
                       "Ann Smith", "--meaning", "checked", "--no-archive"}
        << "cannot go with --no-archive";
    QTest::newRow("meaning reviewed")
        << QStringList{"check", "f.trq", "--tool", "X", "--sign", "Ann", "--meaning", "reviewed"}
        << "--meaning is checked or approved";
    QTest::newRow("points not numbers")
        << QStringList{"check", "f.trq", "--tool", "X", "--points", "20,sixty"}
        << "The test point \"sixty\" is not a number";
    QTest::newRow("certificate not a pdf")
        << QStringList{"check", "f.trq", "--tool", "X", "--out", "c.txt"}
        << "--out must end in .pdf";
    QTest::newRow("tool without sub-command")
        << QStringList{"tool"} << "tool needs add, correct, list or show";
    QTest::newRow("correction without reason")
        << QStringList{"tool", "correct", "W-17", "--maximum", "200"} << "needs --reason TEXT";
    QTest::newRow("correction without values")
        << QStringList{"tool", "correct", "W-17", "--reason", "typo"}
        << "needs at least one value to change";
    QTest::newRow("foreign option on tool correct")
        << QStringList{"tool", "correct", "W-17", "--reason", "typo", "--maximum", "5", "--due"}
        << "tool correct does not take --due";
}

void TstToolCli::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CliRun run = cli(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
}

// A correction stores new values as a new event; the earlier values stay in the tool's history,
// and the next check uses the corrected ones.
void TstToolCli::correctTool()
{
    CliRun run = cli({"tool", "add", "W-17", "--type", "II", "--class", "A", "--maximum", "100",
                      "--unit", "N-m", "--tolerance", "5", "--description", "bay 3"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    run = cli({"tool", "correct", "W-17", "--maximum", "200", "--tolerance", "standard", "--reason",
               "maximum typed wrong"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.out.startsWith("Tool W-17 corrected: 40 to 200 N-m, permissible deviation ±4 %"),
             run.out.constData());

    const QJsonObject tool = toolList().first().toObject();
    QCOMPARE(tool.value(QStringLiteral("maximum")).toDouble(), 200.0);
    QCOMPARE(tool.value(QStringLiteral("tolerance")).toDouble(), 4.0);
    QCOMPARE(tool.value(QStringLiteral("description")).toString(), QStringLiteral("bay 3"));
    run = cli({"tool", "show", "W-17"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString shown = QString::fromUtf8(run.out);
    QVERIFY2(shown.contains(QStringLiteral("added by")) &&
                 shown.contains(QStringLiteral("corrected by")) &&
                 shown.contains(QStringLiteral(": maximum typed wrong (event")),
             run.out.constData());

    // The points of the next check come from the corrected range: 20, 60 and 100 % of 200.
    const QString file =
        write(QStringLiteral("w17.trq"), imageOf({"40.0", "120.0", "200.0"}, "N-m"));
    run = cli({"check", file, "--tool", "W-17", "--per-point", "1", "--json"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QJsonArray points =
        QJsonDocument::fromJson(run.out).object().value(QStringLiteral("points")).toArray();
    QCOMPARE(points.size(), 3);
    QCOMPARE(points.last().toObject().value(QStringLiteral("set")).toDouble(), 200.0);
}

QTEST_GUILESS_MAIN(TstToolCli)
#include "tst_toolcli.moc"
