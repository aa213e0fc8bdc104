// varnix-cli stats and report, run as the built program on torque files.

#include "clirun.h"
#include "pdftext.h"
#include "simtester.h"
#include "statistics.h"
#include "testimage.h"
#include "torquefile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// The report must draw without any display.
CliRun runCli(const QStringList &arguments)
{
    // Every run in this file goes through this wrapper, which hands the clirun.h overload the
    // built program's path and the three display-related variable names, so that each run goes
    // without a display.
    return runCli(QStringLiteral(VARNIX_CLI), arguments,
                  {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                   QStringLiteral("QT_QPA_PLATFORM")});
}

using Row = TestReading;

// Builds the image that every test writes out: fixed header fields plus the given rows. The model
// ends in the single byte 0xB5, which report() expects back as U+00B5 in the PDF text, so a change
// on either side breaks that check.
TorqueImage imageOf(const QList<Row> &rows)
{
    return TestImage()
        .firmware("12")
        .mode("Peak")
        .unit("N-m")
        .model("TQ-50 \xB5")
        .serial("SN-7Q41")
        .goNoGo(40, 60)
        .readings(rows);
}

// 25 readings as a tester gives them: three decimals, spread around 15.
QList<Row> tester25()
{
    // The sine spreads the values over about 14.2 to 15.8. For example, i = 1 gives 15 +
    // 0.8·sin(1.7) ≈ 15.793, above an upper limit of 15.5, and i = 3 gives ≈ 14.259, below a lower
    // limit of 14.5. Tests using the band 14.5 to 15.5 therefore see readings on both sides.
    QList<Row> rows;
    for (int i = 0; i < 25; ++i)
        rows.append({QByteArray::number(15 + std::sin(i * 1.7) * 0.8, 'f', 3), "N-m"});
    return rows;
}

// Sample statistics the plain way, in long double: the reference the program is held to.
struct Reference {
    // Both stay zero until referenceOf fills them. Long double keeps the reference's own rounding
    // far below the 1e-9 relative tolerance of within().
    long double mean = 0;
    long double stdev = 0;
};

// Parses each trimmed torque text with strtold, then makes two passes. The first gives the mean;
// the second sums the squared deviations and divides by n − 1, which gives the sample standard
// deviation. It needs at least two rows, and the callers pass 25.
Reference referenceOf(const QList<Row> &rows)
{
    QList<long double> values;
    for (const Row &row : rows)
        values << std::strtold(row.torque.trimmed().constData(), nullptr);
    Reference ref;
    long double sum = 0;
    for (long double v : values)
        sum += v;
    ref.mean = sum / values.size();
    long double squares = 0;
    for (long double v : values)
        squares += (v - ref.mean) * (v - ref.mean);
    ref.stdev = std::sqrt(squares / (values.size() - 1));
    return ref;
}

// Relative check: the difference may be at most 1e-9 of |expected|, e.g. 1.5e-8 for an expected
// 15.0. An expected value of exactly zero therefore demands an exact zero.
bool within(double actual, long double expected)
{
    return std::fabs(actual - double(expected)) <= 1e-9 * std::fabs(double(expected));
}

} // namespace

// Starts varnix-cli as a separate process against torque files written into one temporary folder,
// then checks exit code, stdout and stderr, or the PDF it wrote.
class TestCliAnalysis : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void statsJson();
    void statsAfterSimulatorDownload();
    void statsSeveralUnits();
    void statsEmpty();
    void statsTable();
    void usage_data();
    void usage();
    void report();
    void reportAllReadings();
    void reportUnwritable();
    void moreThan200_data();
    void moreThan200();

private:
    QString write(const QString &name, const TorqueImage &image);
    // Lives as long as the test object, so files from earlier functions stay until the end.
    // usage() rewrites usage.trq under the same name for each row.
    QTemporaryDir m_dir;
};

void TestCliAnalysis::initTestCase()
{
    // Every write() needs this folder. If this check fails, Qt Test runs none of the test
    // functions.
    QVERIFY(m_dir.isValid());
}

QString TestCliAnalysis::write(const QString &name, const TorqueImage &image)
{
    const QString path = m_dir.filePath(name);
    // An empty string means success and any other text is the error. qFatal stops the whole run,
    // since every caller needs a real path.
    const QString error = writeTorqueFile(path, image);
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    return path;
}

void TestCliAnalysis::statsJson()
{
    const QList<Row> rows = tester25();
    const QString file = write(QStringLiteral("t25.trq"), imageOf(rows));
    const CliRun run =
        runCli({QStringLiteral("stats"), file, QStringLiteral("--json"), QStringLiteral("--lower"),
                QStringLiteral("14.5"), QStringLiteral("--upper"), QStringLiteral("15.5")});
    QCOMPARE(run.exitCode, 0);
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(run.out, &parseError);
    // A list even for one unit, so that a reader never needs to ask which shape came.
    QVERIFY2(json.isArray(), qPrintable(parseError.errorString()));
    QCOMPARE(json.array().size(), 1);
    const QJsonObject o = json.array().first().toObject();
    // QJsonObject::keys returns the keys sorted, so this compares the exact set of 18 keys: an
    // added or dropped key fails here.
    QCOMPARE(o.keys(), QStringList({"above", "below", "count", "cp", "cpk", "cv", "limits", "max",
                                    "mean", "min", "missing", "missing_readings", "range", "stdev",
                                    "unit", "unreadable", "unreadable_readings", "within"}));
    const QJsonObject limits = o["limits"].toObject();
    QCOMPARE(limits["lower"].toDouble(), 14.5);
    QCOMPARE(limits["upper"].toDouble(), 15.5);
    QVERIFY(limits["nominal"].isNull());
    QCOMPARE(limits["source"].toString(), QStringLiteral("command line"));
    QCOMPARE(o["missing_readings"].toArray(), QJsonArray());
    QCOMPARE(o["unreadable_readings"].toArray(), QJsonArray());
    const Reference ref = referenceOf(rows);
    QCOMPARE(o["unit"].toString(), QStringLiteral("N-m"));
    QCOMPARE(o["count"].toInt(), 25);
    QCOMPARE(o["missing"].toInt(), 0);
    QCOMPARE(o["unreadable"].toInt(), 0);
    QVERIFY2(within(o["mean"].toDouble(), ref.mean), qPrintable(QString::number(double(ref.mean))));
    QVERIFY2(within(o["stdev"].toDouble(), ref.stdev),
             qPrintable(QString::number(double(ref.stdev))));
    QVERIFY(within(o["cv"].toDouble(), ref.stdev / ref.mean));
    // Cp is (upper − lower) / (6σ); with a band of width 1 that is 1 / (6σ).
    QVERIFY(within(o["cp"].toDouble(), 1.0L / (6 * ref.stdev)));
    // Cpk takes the nearer limit: min(15.5 − mean, mean − 14.5) / (3σ).
    QVERIFY(within(o["cpk"].toDouble(),
                   std::min(15.5L - ref.mean, ref.mean - 14.5L) / (3 * ref.stdev)));
    // Recounts the band and the extremes straight from the row texts. A reading equal to a limit
    // counts as within, since only strict < and > move it out.
    int below = 0;
    int above = 0;
    double lo = 1e9;
    double hi = -1e9;
    for (const Row &row : rows) {
        const double v = row.torque.toDouble();
        below += v < 14.5;
        above += v > 15.5;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    QCOMPARE(o["min"].toDouble(), lo);
    QCOMPARE(o["max"].toDouble(), hi);
    QVERIFY(within(o["range"].toDouble(), (long double)hi - lo));
    QCOMPARE(o["below"].toInt(), below);
    QCOMPARE(o["above"].toInt(), above);
    // The within count is whatever is neither below nor above, so the three counts add up to 25.
    QCOMPARE(o["within"].toInt(), 25 - below - above);
}

// A download of 25 readings from the simulated tester, then its figures against the plain
// formulas over the file's torque column.
void TestCliAnalysis::statsAfterSimulatorDownload()
{
    // The simulator is asked for 25 readings, and device() names the pty that the download reads
    // from.
    SimTester tester({QStringLiteral("--readings"), QStringLiteral("25")});
    QVERIFY2(tester.start(), qPrintable(tester.errorString()));
    const QString file = m_dir.filePath(QStringLiteral("sim.trq"));
    const CliRun download = runCli({QStringLiteral("download"), QStringLiteral("--port"),
                                    tester.device(), QStringLiteral("--out"), file});
    QVERIFY2(download.exitCode == 0, download.err.constData());
    const TorqueFileRead read = readTorqueFile(file);
    QVERIFY2(read.image, qPrintable(read.error));
    QCOMPARE(read.image->heldReadings(), 25);
    QList<Row> rows;
    // Rebuilds the rows from the downloaded records, numbered from 1: 8 characters from offset 4
    // are the torque text and 7 from offset 12 are the unit. The reference thus works on the
    // file's own texts.
    for (int n = 1; n <= 25; ++n)
        rows.append({read.image->record(n).mid(4, 8), read.image->record(n).mid(12, 7)});

    const CliRun run = runCli({QStringLiteral("stats"), file, QStringLiteral("--json")});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(run.out).array().first().toObject();
    const Reference ref = referenceOf(rows);
    // The 7-character unit field is trimmed before it is compared with the unit text in the JSON.
    QCOMPARE(o["unit"].toString(), QString::fromLatin1(rows.first().unit.trimmed()));
    QCOMPARE(o["count"].toInt(), 25);
    QVERIFY(within(o["mean"].toDouble(), ref.mean));
    QVERIFY(within(o["stdev"].toDouble(), ref.stdev));
    // The cv check here divides by |mean|, so it holds whatever the sign of the simulated
    // readings.
    QVERIFY(within(o["cv"].toDouble(), ref.stdev / std::fabs(ref.mean)));
    // No limits are given on the command line in this run, and cp must then be null.
    QVERIFY(o["cp"].isNull());
}

void TestCliAnalysis::statsSeveralUnits()
{
    const QString file = write(
        QStringLiteral("units.trq"),
        imageOf({{"1.5", "N-m"}, {"2.5", "lbf-in"}, {"OVER", "N-m"}, {"3.5", "N-m"}, {"", "N-m"}}));
    const CliRun run =
        runCli({QStringLiteral("stats"), file, QStringLiteral("--json"), QStringLiteral("--upper"),
                QStringLiteral("3"), QStringLiteral("--nominal"), QStringLiteral("2")});
    QCOMPARE(run.exitCode, 0);
    const QJsonArray list = QJsonDocument::fromJson(run.out).array();
    // One object per unit; the test expects N-m at index 0 and lbf-in at index 1.
    QCOMPARE(list.size(), 2);
    const QJsonObject nm = list[0].toObject();
    const QJsonObject lbf = list[1].toObject();
    QCOMPARE(nm["unit"].toString(), QStringLiteral("N-m"));
    QCOMPARE(nm["count"].toInt(), 2);
    QCOMPARE(nm["unreadable"].toInt(), 1);
    QCOMPARE(nm["missing"].toInt(), 1);
    QCOMPARE(nm["unreadable_readings"].toArray(), QJsonArray({3}));
    QCOMPARE(nm["missing_readings"].toArray(), QJsonArray({5}));
    // The command-line limits attach to N-m only. lbf-in gets all-null limits with source "none",
    // and stderr must say so (checked below).
    QCOMPARE(nm["limits"].toObject(), QJsonObject({{"lower", QJsonValue::Null},
                                                   {"upper", 3.0},
                                                   {"nominal", 2.0},
                                                   {"source", "command line"}}));
    QCOMPARE(lbf["limits"].toObject(), QJsonObject({{"lower", QJsonValue::Null},
                                                    {"upper", QJsonValue::Null},
                                                    {"nominal", QJsonValue::Null},
                                                    {"source", "none"}}));
    QCOMPARE(nm["mean"].toDouble(), 2.5);
    // Only 3.5 exceeds the upper limit of 3, so above is 1. below is null rather than 0, because
    // there is no lower limit.
    QCOMPARE(nm["above"].toInt(), 1);
    QVERIFY(nm["below"].isNull()); // no lower limit
    // Without a lower limit the band has no width, so cp stays null.
    QVERIFY(nm["cp"].isNull());
    QCOMPARE(lbf["unit"].toString(), QStringLiteral("lbf-in"));
    QCOMPARE(lbf["count"].toInt(), 1);
    QVERIFY(lbf["stdev"].isNull()); // one value
    QVERIFY(lbf["above"].isNull()); // the limits judge N-m only
    QVERIFY(run.err.contains("apply to the readings in N-m only"));
}

void TestCliAnalysis::statsEmpty()
{
    // A file with no readings still yields one entry with count 0, not an empty list. Every figure
    // that needs a value must be null rather than 0, and the run still exits 0 with a note on
    // stderr.
    const QString file = write(QStringLiteral("empty.trq"), imageOf({}));
    const CliRun run = runCli({QStringLiteral("stats"), file, QStringLiteral("--json")});
    QCOMPARE(run.exitCode, 0);
    const QJsonArray list = QJsonDocument::fromJson(run.out).array();
    QCOMPARE(list.size(), 1);
    const QJsonObject o = list.first().toObject();
    QCOMPARE(o["count"].toInt(), 0);
    for (const char *key :
         {"min", "max", "range", "mean", "stdev", "cv", "below", "within", "above", "cp", "cpk"})
        QVERIFY2(o[QLatin1String(key)].isNull(), key);
    QVERIFY(run.err.contains("holds no readings"));
}

void TestCliAnalysis::statsTable()
{
    // Three texts that fail as numbers in different ways: letters, two decimal points and a lone
    // sign. A parser that stops at the second point would wrongly accept "1.2.3". All three count
    // as unreadable, and the table folds them into the range "1-3".
    const QString file = write(QStringLiteral("unreadable.trq"),
                               imageOf({{"abc", "N-m"}, {"1.2.3", "N-m"}, {"-", "N-m"}}));
    const CliRun run = runCli({QStringLiteral("stats"), file});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains("Unreadable            3 (readings 1-3)"));
    // With no usable value, the text table prints "not defined" where the JSON gives null.
    QVERIFY(run.out.contains("Mean                  not defined"));

    // Figures near 0.0012 keep four significant digits: the mean is not the minimum.
    const QString small = write(QStringLiteral("small.trq"),
                                imageOf({{"0.0012", "N-m"}, {"0.0012", "N-m"}, {"0.0013", "N-m"}}));
    const CliRun figures = runCli({QStringLiteral("stats"), small});
    QCOMPARE(figures.exitCode, 0);
    QVERIFY2(figures.out.contains("Minimum               0.001200\n"), figures.out.constData());
    // The mean (0.0012 + 0.0012 + 0.0013) / 3 = 0.0012333 prints as 0.001233. With four decimals
    // it would print as 0.0012 and look equal to the minimum.
    QVERIFY(figures.out.contains("Mean                  0.001233\n"));
    // Deviations of −0.0000333, −0.0000333 and +0.0000667 give squares summing to 6.67e-9. Divided
    // by 2 and rooted, that is 5.77e-5, and 5.77e-5 / 0.0012333 ≈ 4.68 %.
    QVERIFY(figures.out.contains("CV                    4.68 %\n"));
}

void TestCliAnalysis::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    // FILE is swapped for a real torque file in usage(), so each row fails on its arguments and
    // not on a missing input.
    const QString file = QStringLiteral("FILE");
    // Exit code 2 marks a bad command line; the last row expects 1 for a file that cannot be
    // opened.
    QTest::newRow("lower above upper")
        << QStringList{"stats", file, "--lower", "5", "--upper", "4"} << 2
        << QByteArray("lower limit 5 is above the upper limit 4");
    QTest::newRow("limit not a number") << QStringList{"stats", file, "--lower", "ten"} << 2
                                        << QByteArray("--lower needs a number");
    // 1e999 overflows a double, and the expected message shows it is rejected like any other
    // non-number.
    QTest::newRow("nominal not a number")
        << QStringList{"report", file, "--out", "r.pdf", "--nominal", "1e999"} << 2
        << QByteArray("--nominal needs a number");
    QTest::newRow("stats with --out")
        << QStringList{"stats", file, "--out", "x.pdf"} << 2
        << QByteArray("stats takes --lower, --upper, --nominal, --json only, not --out.");
    QTest::newRow("report without --out")
        << QStringList{"report", file} << 2 << QByteArray("report needs --out ending in .pdf.");
    QTest::newRow("report as a picture") << QStringList{"report", file, "--out", "r.png"} << 2
                                         << QByteArray("report needs --out ending in .pdf.");
    // Only the start of the option list is matched, so the rest of that message is not fixed by
    // this row.
    QTest::newRow("report with --json") << QStringList{"report", file, "--out", "x.pdf", "--json"}
                                        << 2 << QByteArray("report takes --out, --lower");
    QTest::newRow("limits for a CSV file")
        << QStringList{"export", file, "--out", "x.csv", "--lower", "1"} << 2
        << QByteArray("A CSV file holds the cells only");
    QTest::newRow("no file") << QStringList{"stats"} << 2 << QByteArray("exactly one torque file");
    QTest::newRow("missing file") << QStringList{"stats", "/nonexistent/x.trq"} << 1
                                  << QByteArray("x.trq");
}

void TestCliAnalysis::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    // Written again for every row, under the same name.
    const QString file = write(QStringLiteral("usage.trq"), imageOf(tester25()));
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    const CliRun run = runCli(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), run.err.constData());
    // Besides the exit code and the message, every row requires that nothing reached stdout.
    QVERIFY(run.out.isEmpty());
}

void TestCliAnalysis::report()
{
    // pdfText and the page render below need these two tools. If either is missing, the test is
    // skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        QSKIP("poppler-utils (pdftotext, pdftoppm) is not installed");
    const QList<Row> rows = tester25();
    const QString file = write(QStringLiteral("report.trq"), imageOf(rows));
    const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    const CliRun run = runCli(
        {QStringLiteral("report"), file, QStringLiteral("--out"), pdf, QStringLiteral("--lower"),
         QStringLiteral("14.5"), QStringLiteral("--upper"), QStringLiteral("15.5"),
         QStringLiteral("--operator"), QStringLiteral("<b>Ann</b>"), QStringLiteral("--tool"),
         QStringLiteral("W-118"), QStringLiteral("--note"), QStringLiteral("after repair")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.err.contains("varnix-cli: Report written to \"" + pdf.toUtf8() + "\".\n"),
             run.err.constData());

    const QString text = pdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("Model : TQ-50 \u00B5")));
    QVERIFY(text.contains(QStringLiteral("SN-7Q41")));
    QVERIFY(text.contains(QStringLiteral("<b>Ann</b>"))); // plain text, not markup
    QVERIFY(text.contains(QStringLiteral("W-118")));
    QVERIFY(text.contains(QStringLiteral("after repair")));
    QVERIFY(text.contains(QStringLiteral("Given on the command line")));
    QVERIFY(text.contains(QStringLiteral("Mode : Peak")));
    // For each reading, the text must hold a line starting with its number and torque text, then
    // N-m, and ending with the verdict: below 14.5 is LOW, above 15.5 is HIGH, otherwise OK. For
    // example, reading 2 ("15.793") must end in HIGH. MultilineOption makes ^ and $ match at each
    // line.
    for (int n = 1; n <= rows.size(); ++n) {
        const double v = rows[n - 1].torque.toDouble();
        const QString verdict = v < 14.5 ? "LOW" : v > 15.5 ? "HIGH" : "OK";
        const QRegularExpression line(
            QStringLiteral("^%1\\s+%2\\s+N-m\\s.*\\s%3$")
                .arg(n)
                .arg(QRegularExpression::escape(QString::fromLatin1(rows[n - 1].torque)))
                .arg(verdict),
            QRegularExpression::MultilineOption);
        QVERIFY2(text.contains(line), qPrintable(line.pattern()));
    }

    QProcess render;
    const QString prefix = m_dir.filePath(QStringLiteral("page"));
    // Renders only page 1 at 50 dpi. pdftoppm adds the page number to the prefix, hence the glob
    // below.
    render.start(QStringLiteral("pdftoppm"),
                 {"-png", "-r", "50", "-f", "1", "-l", "1", pdf, prefix});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitCode(), 0);
    const QStringList pages = QDir(m_dir.path()).entryList({QStringLiteral("page*.png")});
    QCOMPARE(pages.size(), 1);
    const QImage page(m_dir.filePath(pages.first()));
    QVERIFY(!page.isNull());
    // Counts pixels darker than mid-grey. More than 500 shows that the page carries visible
    // drawing and is not blank.
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 128;
    QVERIFY2(dark > 500, qPrintable(QString::number(dark)));
}

void TestCliAnalysis::reportAllReadings()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("poppler-utils (pdftotext) is not installed");
    QList<Row> rows;
    // Readings from 0.125 to 25.000 in steps of 0.125, in lbf-in: 200 rows, the most a file can
    // hold according to moreThan200().
    for (int n = 1; n <= 200; ++n)
        rows.append({QByteArray::number(n * 0.125, 'f', 3), "lbf-in"});
    // Reading 7 becomes unreadable. Its line must still show the raw text "ERR", and the word
    // "unreadable" must appear somewhere in the text.
    rows[6].torque = "ERR";
    const QString file = write(QStringLiteral("r200.trq"), imageOf(rows));
    const QString pdf = m_dir.filePath(QStringLiteral("r200.pdf"));
    const CliRun run = runCli({QStringLiteral("report"), file, QStringLiteral("--out"), pdf});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString text = pdfText(pdf);
    // The torque text is not escaped here. Its only special character is '.', and a pattern '.'
    // also matches a literal dot.
    for (int n = 1; n <= 200; ++n) {
        const QRegularExpression line(
            QStringLiteral("^%1\\s+%2\\s").arg(n).arg(QString::fromLatin1(rows[n - 1].torque)),
            QRegularExpression::MultilineOption);
        QVERIFY2(text.contains(line), qPrintable(line.pattern()));
    }
    QVERIFY(text.contains(QStringLiteral("unreadable")));
    // The 200 rows must spread over at least five pages.
    QVERIFY(text.contains(QStringLiteral("Page 5")));
}

void TestCliAnalysis::reportUnwritable()
{
    const QString file = write(QStringLiteral("w.trq"), imageOf(tester25()));
    // The missing folders make the write fail. The test expects exit 1, a message naming the
    // cause, and no file left behind.
    const QString pdf = m_dir.filePath(QStringLiteral("no/such/folder/r.pdf"));
    const CliRun run = runCli({QStringLiteral("report"), file, QStringLiteral("--out"), pdf});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Cannot write the report"), run.err.constData());
    QVERIFY(run.err.contains("does not exist"));
    QVERIFY(!QFile::exists(pdf));
}

void TestCliAnalysis::moreThan200_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("stats") << QStringList{"stats", "FILE"};
    QTest::newRow("stats --json") << QStringList{"stats", "FILE", "--json"};
    // OUT becomes a path in the test folder, so the output lands in r255.xlsx or r255.pdf there.
    QTest::newRow("export") << QStringList{"export", "FILE", "--out", "OUT.xlsx"};
    QTest::newRow("report") << QStringList{"report", "FILE", "--out", "OUT.pdf"};
}

// A file that counts 255 readings: each command says that only 200 are held.
void TestCliAnalysis::moreThan200()
{
    QFETCH(QStringList, arguments);
    QList<Row> rows;
    for (int n = 1; n <= 200; ++n)
        rows.append(Row{"15.000", "N-m"});
    TorqueImage image = imageOf(rows);
    // The header claims 255 readings, although only 200 rows were written. Each command must still
    // exit 0 and warn on stderr with exactly the numbers below.
    image.RecordCount = 255;
    const QString file = write(QStringLiteral("r255.trq"), image);
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    arguments.replaceInStrings(QStringLiteral("OUT"), m_dir.filePath(QStringLiteral("r255")));
    const CliRun run = runCli(arguments);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.err.contains(QStringLiteral("\"%1\" holds 255 readings, but only 200 can be held. "
                                             "Readings 1 to 200 are kept; readings 201 to 255 "
                                             "could not be held.")
                                  .arg(file)
                                  .toUtf8()),
             run.err.constData());
}

QTEST_GUILESS_MAIN(TestCliAnalysis)
#include "tst_clianalysis.moc"
