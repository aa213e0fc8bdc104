// The "Readings Analysis" window offscreen: it follows the session's image after a download and
// after an Open, judges against the limits, remembers them, and writes the report.

#include "analysischart.h"
#include "analysisreport.h"
#include "analysiswindow.h"
#include "formrig.h"
#include "pdftext.h"
#include "programsettings.h"
#include "testfiles.h"
#include "testimage.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Model, serial and firmware are fixed, so report and label checks can look for them; Go-NoGo
// levels 40 and 60 are what goNoGoLimits turns into limits.
TorqueImage imageOf(const QList<QByteArray> &torques, QByteArrayView unit = "N-m")
{
    return TestImage()
        .firmware("07")
        .unit(unit)
        .model("TQ-200")
        .serial("MB-31337")
        .goNoGo(40, 60)
        .readings(torques, unit);
}

// Pixels that are not white.
int inkOf(const QImage &image)
{
    // Counts every pixel that differs from pure white, so frame, text and drawn marks all add to
    // it.
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += image.pixel(x, y) != qRgb(255, 255, 255);
    return ink;
}

// Members are built in declaration order: the port, the session that receives it as a unique_ptr
// while the raw pointer stays for the test, the dialogs, then the window built on session and
// dialogs; reordering them would hand the window members not yet constructed.
struct WindowRig {
    MemoryPort *port = new MemoryPort;
    Session session{std::unique_ptr<CommPort>(port)};
    ScriptedDialogs dialogs;
    AnalysisWindow window{session, dialogs};

    template <typename T> T *find(const char *name) const { return child<T>(window, name); }
    // The figure in row `label` of the unit column `column`.
    QString figure(const QString &label, int column = 0) const
    {
        const QTableWidget *table = find<QTableWidget>("analysisFigures");
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->verticalHeaderItem(row)->text() == label)
                return table->item(row, column)->text();
        return QStringLiteral("(no row %1)").arg(label);
    }
    QStringList verdicts() const
    {
        // Column 5 holds each reading's verdict word; an empty text means no limits judged it.
        const QTableWidget *table = find<QTableWidget>("analysisReadings");
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts << table->item(row, 5)->text();
        return texts;
    }
    void typeLimits(const QString &lower, const QString &upper)
    {
        auto *source = find<QComboBox>("limitSource");
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
        // signal is emitted by hand to make the window react as it would to a click.
        source->setCurrentIndex(int(LimitSource::Typed));
        emit source->activated(int(LimitSource::Typed));
        for (auto [name, text] : {std::pair{"limitLower", lower}, std::pair{"limitUpper", upper}}) {
            auto *edit = find<QLineEdit>(name);
            // Selecting all first makes the typed text replace the old one; an empty text types
            // nothing, so Delete then clears the selection.
            edit->selectAll();
            QTest::keyClicks(edit, text);
            if (text.isEmpty())
                QTest::keyClick(edit, Qt::Key_Delete);
        }
    }
};

} // namespace

class TestAnalysisWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void followsDownload();
    void followsOpen();
    void readingColumnsFitEveryCell();
    void openedFromTheMainWindow();
    void reportNamesItsSource();
    void limitsRemembered();
    void goNoGoLimits();
    void badInput_data();
    void badInput();
    void saveReport();
    void saveReportFails();
    void printButton_data();
    void printButton();
    void placement();

private:
    QTemporaryDir m_settingsDir;
};

void TestAnalysisWindow::initTestCase()
{
    // The program's settings go to a folder of this test, never the user's.
    QVERIFY(m_settingsDir.isValid());
    // Test mode moves standard paths to test locations, and both setPath calls send user-scope
    // settings, native and INI, into the temporary folder.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
}

void TestAnalysisWindow::init()
{
    // Cleared before every test, so limits or window placement stored by one test never reach the
    // next.
    QSettings settings = programSettings();
    settings.clear();
}

void TestAnalysisWindow::followsDownload()
{
    FormRig rig;
    FakeTester tester(25);
    rig.attach(tester);
    AnalysisWindow window(rig.session, rig.dialogs);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Readings Analysis"));
    // Before any download the first unit holds no readings.
    QCOMPARE(window.analysis().units.first().count, 0);

    // The checks below read the window's figures right after this call, so the window must have
    // followed the downloaded image by the time trigger returns.
    rig.item("MnuDownLoad")->trigger();

    // Readings 11.5 .. 35.5 in steps of 1: mean 23.5, deviation sqrt(25 * 26 / 12).
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("analysisModel"))->text(),
             QStringLiteral("DTT-50N         "));
    // For n readings one apart the sample variance is n(n+1)/12: 25 · 26 / 12 ≈ 54.17, a deviation
    // of about 7.36.
    const UnitStatistics &s = window.analysis().units.first();
    // The unit byte 0xB5 read as Latin-1 is the micro sign, shown as U+00B5 in the column header.
    QCOMPARE(s.unit, QByteArray("\xB5N-m"));
    QCOMPARE(s.count, 25);
    QCOMPARE(s.mean, std::optional<double>(23.5));
    QVERIFY(std::fabs(*s.stdev - std::sqrt(25.0 * 26 / 12)) < 1e-12);
    const auto *table = window.findChild<QTableWidget *>(QStringLiteral("analysisFigures"));
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("\u00B5N-m"));
    // Seventeen figure rows, the same count placement expects to fit without scrolling.
    QCOMPARE(table->rowCount(), 17);
    QCOMPARE(window.findChild<QTableWidget *>(QStringLiteral("analysisReadings"))->rowCount(), 25);

    for (const char *name : {"readingsChart", "histogramChart"}) {
        auto *chart = window.findChild<AnalysisChart *>(QLatin1String(name));
        // Both charts get all 25 readings, numbered from 1, the last one 35.5.
        QCOMPARE(chart->values().values.size(), 25);
        QCOMPARE(chart->values().numbers.last(), 25);
        QCOMPARE(chart->values().values.last(), 35.5);
        // Drawn: more ink than the frame and the "no chart" text of an empty image.
        AnalysisChart empty(chart->kind());
        empty.resize(chart->size());
        // The drawn chart must show at least half again the ink of an empty chart of the same kind
        // and size.
        QVERIFY2(inkOf(chart->grab().toImage()) > 3 * inkOf(empty.grab().toImage()) / 2, name);
    }
}

// The columns are fitted from a few candidate rows; a wide cell far down must still fit.
void TestAnalysisWindow::readingColumnsFitEveryCell()
{
    QList<QByteArray> torques;
    // All values lie between 10.010 and 12.000, so every text is six characters long.
    for (int n = 1; n <= TorqueImage::kMaxReadings; ++n)
        torques << QByteArray::number(10 + n * 0.01, 'f', 3); // 200 texts of one length
    // Index 179 is reading 180 and index 190 is reading 191; 99.5 is above the upper limit of 20
    // typed below.
    torques[179] = "WWWWWWWW"; // unreadable, and wider than any number of eight characters
    torques[190] = "99.500";   // above the limit: a bold "HIGH"
    WindowRig rig;
    rig.session.replaceImage(imageOf(torques));
    rig.typeLimits(QStringLiteral("10"), QStringLiteral("20"));
    auto *table = rig.find<QTableWidget>("analysisReadings");
    QCOMPARE(table->rowCount(), TorqueImage::kMaxReadings);
    // The widths the window chose, kept before Qt's own refit replaces them.
    QList<int> fitted;
    for (int column = 0; column < table->columnCount(); ++column)
        fitted << table->columnWidth(column);
    // Qt's own fit, over every cell, is the measure.
    table->resizeColumnsToContents();
    for (int column = 0; column < table->columnCount(); ++column)
        QVERIFY2(fitted[column] >= table->columnWidth(column),
                 qPrintable(QStringLiteral("%1: %2 < %3")
                                .arg(table->horizontalHeaderItem(column)->text())
                                .arg(fitted[column])
                                .arg(table->columnWidth(column))));
}

void TestAnalysisWindow::followsOpen()
{
    WindowRig rig;
    // Four numbers, one text that is no number and one empty text, six readings in all.
    rig.session.replaceImage(imageOf({"4.9", "5.0", "5.25", "5.6", "OVER", ""}));
    // Without limits there is no Cpk to give.
    QCOMPARE(rig.figure(QStringLiteral("Cpk")), QStringLiteral("not defined"));
    rig.typeLimits(QStringLiteral("5"), QStringLiteral("5.5"));

    // Against 5 and 5.5: 4.9 is LOW, 5.0 on the lower limit is OK, 5.25 is OK, 5.6 is HIGH, then
    // the unreadable and the missing reading.
    QCOMPARE(rig.verdicts(),
             QStringList({QStringLiteral("LOW"), QStringLiteral("OK"), QStringLiteral("OK"),
                          QStringLiteral("HIGH"), QStringLiteral("unreadable"),
                          QStringLiteral("missing")}));
    // Only the four numbers are counted; their mean (4.9 + 5.0 + 5.25 + 5.6) / 4 = 5.1875 is
    // expected below as 5.188.
    QCOMPARE(rig.figure(QStringLiteral("Count")), QStringLiteral("4"));
    // Readings are numbered from 1, so the unreadable "OVER" is reading 5.
    QCOMPARE(rig.figure(QStringLiteral("Unreadable")), QStringLiteral("1 (readings 5)"));
    QCOMPARE(rig.figure(QStringLiteral("Missing")), QStringLiteral("1"));
    // Four significant digits of the largest reading.
    QCOMPARE(rig.figure(QStringLiteral("Mean")), QStringLiteral("5.188"));
    QCOMPARE(rig.figure(QStringLiteral("Below (LOW)")), QStringLiteral("1"));
    QCOMPARE(rig.figure(QStringLiteral("Above (HIGH)")), QStringLiteral("1"));
    QVERIFY(rig.figure(QStringLiteral("Cpk")) != QStringLiteral("not defined"));
    QVERIFY(rig.find<QLabel>("limitSourceText")->text().startsWith(QStringLiteral("Typed")));
    // Out of limits is marked by the words, not only by colour.
    const auto *table = rig.find<QTableWidget>("analysisReadings");
    // Row 0 is the LOW reading, and its verdict is drawn bold.
    QVERIFY(table->item(0, 5)->font().bold());
    // The model text is shown with its trailing spaces kept.
    QCOMPARE(rig.find<QLabel>("analysisModel")->text(), QStringLiteral("TQ-200          "));

    // Another image of the model replaces the figures and keeps the model's limits.
    rig.session.replaceImage(imageOf({"1", "2"}));
    QCOMPARE(rig.figure(QStringLiteral("Count")), QStringLiteral("2"));
    QCOMPARE(rig.verdicts(), QStringList({QStringLiteral("LOW"), QStringLiteral("LOW")}));
}

// "&Analysis and Report..." and button 11 are there whenever Save is, open one window that then
// follows every new image, and refuse while a download runs.
void TestAnalysisWindow::openedFromTheMainWindow()
{
    FormRig rig;
    FakeTester tester(3);
    rig.attach(tester);
    QAction *item = rig.item("MnuAnalysis");
    // Before any download, neither the menu item nor button 11 can be used and no window exists.
    QVERIFY(!item->isEnabled());
    QVERIFY(!rig.form.controls().button(11)->isEnabled());
    QVERIFY(!rig.form.findChild<AnalysisWindow *>());

    rig.form.MnuDownLoad_Click();
    QVERIFY(item->isEnabled());
    QVERIFY(rig.form.controls().button(11)->isEnabled());
    rig.form.show();
    clickButton(rig.form, 11);
    auto *window = rig.form.findChild<AnalysisWindow *>();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(window->analysis().units.first().count, 3);
    item->trigger();
    // A second open finds the existing window instead of making another.
    QCOMPARE(rig.form.findChildren<AnalysisWindow *>().size(), 1);

    tester.block = FakeTester::makeBlock(2);
    // When the tester receives M#002 the menu is triggered from a zero-delay timer, so it fires
    // from the event loop while the download is still running rather than inside this handler;
    // exactly one refusal message is expected.
    tester.onCommand = [&](const QByteArray &line) {
        if (line == "M#002\r")
            QTimer::singleShot(0, &rig.form, [item] { item->trigger(); });
    };
    rig.form.MnuDownLoad_Click();
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY2(rig.dialogs.messages.first().text.contains(QLatin1String("analysed when it has")),
             qPrintable(rig.dialogs.messages.first().text));
    // Once the download ends, the open window follows the new two-reading image.
    QCOMPARE(window->analysis().units.first().count, 2);
}

// The report says where its readings came from: the download's port and time, then the file opened.
void TestAnalysisWindow::reportNamesItsSource()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("poppler-utils (pdftotext) is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FormRig rig;
    FakeTester tester(3);
    rig.attach(tester);
    rig.form.MnuDownLoad_Click();
    rig.item("MnuAnalysis")->trigger();
    auto *window = rig.form.findChild<AnalysisWindow *>();
    QVERIFY(window);
    const QString downloaded = window->reportContent().source;
    QVERIFY2(downloaded.startsWith(QLatin1String("Download from COM1 at ")),
             qPrintable(downloaded));

    // A file name with a space; the source shown must be its absolute path in native separators.
    const QString file = dir.filePath(QStringLiteral("line 4.trq"));
    QVERIFY(writeBytes(file, imageOf({"10", "12"}).toFileBytes()));
    rig.form.openTorqueFile(file);
    QVERIFY(rig.dialogs.messages.isEmpty());
    const QString native = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    QCOMPARE(window->reportContent().source, native);
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    QVERIFY(window->saveReport(pdf));
    QVERIFY2(pdfText(pdf).contains(QStringLiteral("Source : ") + native), qPrintable(pdfText(pdf)));
}

void TestAnalysisWindow::limitsRemembered()
{
    {
        WindowRig rig;
        rig.session.replaceImage(imageOf({"10", "12"}));
        rig.typeLimits(QStringLiteral("9.5"), QStringLiteral("11"));
    }
    WindowRig again;
    // A fresh window shows no limits until an image of the same model and unit arrives.
    QCOMPARE(again.find<QComboBox>("limitSource")->currentIndex(), int(LimitSource::None));
    again.session.replaceImage(imageOf({"10", "12"}));
    QCOMPARE(again.find<QComboBox>("limitSource")->currentIndex(), int(LimitSource::Typed));
    QCOMPARE(again.find<QLineEdit>("limitLower")->text(), QStringLiteral("9.5"));
    QCOMPARE(again.find<QLineEdit>("limitUpper")->text(), QStringLiteral("11"));
    // 10 lies inside 9.5 to 11, 12 above it.
    QCOMPARE(again.verdicts(), QStringList({QStringLiteral("OK"), QStringLiteral("HIGH")}));
    // Another unit of the same model has limits of its own.
    again.session.replaceImage(imageOf({"10", "12"}, "lbf-in"));
    QCOMPARE(again.find<QComboBox>("limitSource")->currentIndex(), int(LimitSource::None));
    // Empty verdicts: nothing judged without limits.
    QCOMPARE(again.verdicts(), QStringList({QString(), QString()}));
}

void TestAnalysisWindow::goNoGoLimits()
{
    WindowRig rig;
    rig.session.replaceImage(imageOf({"19", "25", "31"}));
    auto *source = rig.find<QComboBox>("limitSource");
    source->setCurrentIndex(int(LimitSource::GoNoGo));
    emit source->activated(int(LimitSource::GoNoGo));
    QVERIFY(rig.find<QLabel>("limitSourceText")->text().contains(QStringLiteral("capacity")));
    // Go-NoGo chosen but no capacity typed yet, so no limits and no verdicts.
    QCOMPARE(rig.verdicts(), QStringList({QString(), QString(), QString()}));
    // 40 % and 60 % of 50 give 20 and 30: 19 is LOW, 25 OK, 31 HIGH.
    QTest::keyClicks(rig.find<QLineEdit>("limitCapacity"), QStringLiteral("50"));
    QCOMPARE(rig.window.limits().limits.lower, std::optional<double>(20));
    QCOMPARE(rig.window.limits().limits.upper, std::optional<double>(30));
    QCOMPARE(rig.find<QLabel>("limitSourceText")->text(),
             QStringLiteral("Tester's Go-NoGo levels: 40% and 60% of a capacity of 50 N-m"));
    QCOMPARE(rig.verdicts(),
             QStringList({QStringLiteral("LOW"), QStringLiteral("OK"), QStringLiteral("HIGH")}));

    // Text left in the greyed typed fields never blocks the levels, and is said nowhere.
    source->setCurrentIndex(int(LimitSource::Typed));
    emit source->activated(int(LimitSource::Typed));
    QTest::keyClicks(rig.find<QLineEdit>("limitLower"), QStringLiteral("abc"));
    // While Typed is chosen, the bad text is quoted in the source label.
    QVERIFY(rig.find<QLabel>("limitSourceText")->text().contains(QStringLiteral("\"abc\"")));
    source->setCurrentIndex(int(LimitSource::GoNoGo));
    emit source->activated(int(LimitSource::GoNoGo));
    QVERIFY(!rig.find<QLineEdit>("limitLower")->isEnabled());
    QCOMPARE(rig.window.limits().limits.lower, std::optional<double>(20));
    QCOMPARE(rig.find<QLabel>("limitSourceText")->text(),
             QStringLiteral("Tester's Go-NoGo levels: 40% and 60% of a capacity of 50 N-m"));
    // A capacity beyond what the tester can show gives no limits, said once.
    QTest::keyClicks(rig.find<QLineEdit>("limitCapacity"), QStringLiteral("e300"));
    QVERIFY(!rig.window.limits().limits.any());
    const QString inUse = rig.find<QLabel>("limitSourceText")->text();
    QCOMPARE(inUse.count(QStringLiteral("not used")), 1);
    QVERIFY2(inUse.contains(QStringLiteral("Capacity of the model 5e+301")), qPrintable(inUse));
}

void TestAnalysisWindow::badInput_data()
{
    QTest::addColumn<TorqueImage>("image");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("message");
    // Each row's message is matched with contains; the garbage-unit row has an empty message,
    // which always matches, so it checks only finite figures and the absence of dialogs.
    QTest::newRow("empty image") << imageOf({}) << QString() << QString()
                                 << QStringLiteral("holds no readings");
    // Every text, the exponent form "1e9" included, is expected to count as unreadable.
    QTest::newRow("all unreadable") << imageOf({"abc", "--", "1e9"}) << QString() << QString()
                                    << QStringLiteral("No reading is a number");
    QTest::newRow("lower above upper")
        << imageOf({"1", "2"}) << QStringLiteral("3") << QStringLiteral("2")
        << QStringLiteral("is above the upper limit");
    QTest::newRow("limit not a number")
        << imageOf({"1", "2"}) << QStringLiteral("x") << QStringLiteral("2")
        << QStringLiteral("Lower limit \"x\" is not a number.");
    QTest::newRow("limit inf") << imageOf({"1", "2"}) << QStringLiteral("inf")
                               << QStringLiteral("2")
                               << QStringLiteral("Lower limit must be a number.");
    // A finite number, but outside the tester's range; shown as -1.7e+308.
    QTest::newRow("limit 1.7e308")
        << imageOf({"1", "2"}) << QStringLiteral("-1.7e308") << QStringLiteral("2")
        << QStringLiteral("Lower limit -1.7e+308 is outside what the "
                          "tester can show");
    // Three hundred nine nines is about 1e309, above the largest double (about 1.8e308), so only
    // the "Upper limit" prefix of the message is checked.
    QTest::newRow("309 digits") << imageOf({"1", "2"}) << QStringLiteral("1")
                                << QStringLiteral("9").repeated(309)
                                << QStringLiteral("Upper limit");
    QTest::newRow("garbage unit") << imageOf({"1", "2"}, QByteArray("\x01\xff\x7f", 3)) << QString()
                                  << QString() << QString();
}

void TestAnalysisWindow::badInput()
{
    QFETCH(TorqueImage, image);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(QString, message);
    WindowRig rig;
    rig.session.replaceImage(image);
    // Limits are typed only when a row gives one; otherwise the limit source stays as the window
    // set it.
    if (!lower.isEmpty() || !upper.isEmpty())
        rig.typeLimits(lower, upper);
    const QString shown = rig.find<QLabel>("analysisMessage")->text();
    QVERIFY2(shown.contains(message), qPrintable(shown));
    // Limits that cannot be used judge nothing.
    if (!lower.isEmpty())
        QVERIFY(!rig.window.limits().limits.any());
    // Every figure is either absent or finite, whatever the input.
    for (const UnitStatistics &s : rig.window.analysis().units)
        for (const auto &f : {s.min, s.max, s.mean, s.stdev, s.cv, s.cp, s.cpk})
            QVERIFY(!f || std::isfinite(*f));
    if (rig.window.analysis().units.first().count == 0) {
        QCOMPARE(rig.figure(QStringLiteral("Mean")), QStringLiteral("not defined"));
        QVERIFY(rig.find<AnalysisChart>("readingsChart")->values().values.isEmpty());
    }
    // Bad input is reported in the message label, never in a dialog box.
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void TestAnalysisWindow::saveReport()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("poppler-utils (pdftotext) is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowRig rig;
    QList<QByteArray> torques;
    for (int n = 1; n <= 200; ++n)
        torques << QByteArray::number(20 + (n % 17) * 0.25, 'f', 2);
    rig.session.replaceImage(imageOf(torques));
    rig.typeLimits(QStringLiteral("21"), QStringLiteral("23"));
    QTest::keyClicks(rig.find<QLineEdit>("reportOperator"), QStringLiteral("J. Doe"));
    QTest::keyClicks(rig.find<QLineEdit>("reportTool"), QStringLiteral("WR-7"));
    rig.find<QPlainTextEdit>("reportNote")->setPlainText(QStringLiteral("<i>monthly</i>"));
    // The answer has no extension, and the file is expected at audit.pdf.
    rig.dialogs.saveAnswers << dir.filePath(QStringLiteral("audit"));

    QTest::mouseClick(rig.find<QPushButton>("saveReportButton"), Qt::LeftButton);

    QVERIFY(rig.dialogs.messages.isEmpty());
    // The one filter offered, in "description|pattern" form.
    QCOMPARE(rig.dialogs.filters, QStringList{QStringLiteral("PDF Files(*.pdf)|*.pdf")});
    const QString pdf = dir.filePath(QStringLiteral("audit.pdf"));
    QVERIFY(QFile::exists(pdf));
    const QString text = pdfText(pdf);
    for (const char *expected :
         {"TQ-200", "MB-31337", "J. Doe", "WR-7", "<i>monthly</i>", "Typed by the operator"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
    for (int n = 1; n <= 200; ++n) {
        // Each reading line starts with its number, then the value as typed with two decimals.
        const QRegularExpression line(
            QStringLiteral("^%1\\s+%2\\s").arg(n).arg(QString::fromLatin1(torques[n - 1])),
            QRegularExpression::MultilineOption);
        QVERIFY2(text.contains(line), qPrintable(line.pattern()));
    }
    QVERIFY(text.contains(QStringLiteral("HIGH")));
    QVERIFY(text.contains(QStringLiteral("LOW")));
    // The window says where the report went.
    QCOMPARE(rig.find<QLabel>("analysisMessage")->text(),
             QStringLiteral("The report was written to %1.").arg(QDir::toNativeSeparators(pdf)));
}

void TestAnalysisWindow::saveReportFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowRig rig;
    rig.session.replaceImage(imageOf({"1"}));
    // The parent folder does not exist, so writing must fail.
    const QString path = dir.filePath(QStringLiteral("missing/r.pdf"));
    rig.dialogs.saveAnswers << path;
    QTest::mouseClick(rig.find<QPushButton>("saveReportButton"), Qt::LeftButton);
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QCOMPARE(rig.dialogs.messages.first().style, vbCritical);
    QVERIFY(rig.dialogs.messages.first().text.contains(QDir::toNativeSeparators(path)));
    // A failed write leaves no file behind.
    QVERIFY(!QFile::exists(path));

    // Cancelling the file dialog writes nothing and says nothing.
    QTest::mouseClick(rig.find<QPushButton>("saveReportButton"), Qt::LeftButton);
    // Only one save answer was queued, and the second click adds no message.
    QCOMPARE(rig.dialogs.messages.size(), 1);
}

// What "Print..." hands the printer once its dialog is accepted: the same pages, drawn at the
// printer's resolution.
// "Print..." asks through the Dialogs seam, then paints the report on the printer chosen there.
void TestAnalysisWindow::printButton_data()
{
    QTest::addColumn<QString>("answer"); // "cancel", or where the chosen printer writes
    QTest::addColumn<bool>("printed");
    QTest::addColumn<QString>("message");
    // The printer's output goes into the test's folder; the third row names a folder that does not
    // exist.
    QTest::newRow("printed") << QStringLiteral("printed.pdf") << true << QString();
    QTest::newRow("cancelled") << QStringLiteral("cancel") << false << QString();
    QTest::newRow("printer fails") << QStringLiteral("no such folder/printed.pdf") << false
                                   << QStringLiteral("Cannot print the report on");
}

void TestAnalysisWindow::printButton()
{
    QFETCH(QString, answer);
    QFETCH(bool, printed);
    QFETCH(QString, message);
    if (printed && QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("poppler-utils (pdftotext) is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString output = dir.filePath(answer);
    WindowRig rig;
    rig.session.replaceImage(imageOf({"4.5", "5.5"}));
    // onPrint stands in for the print dialog: false means cancelled, otherwise the printer writes
    // a PDF to the row's path, so pdftotext can read what was painted.
    rig.dialogs.onPrint = [&](QPrinter &printer) {
        if (answer == QLatin1String("cancel"))
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        return true;
    };
    QTest::mouseClick(rig.window.controls().print, Qt::LeftButton);
    // The dialog is asked for exactly once in every row, the cancelled one included.
    QCOMPARE(rig.dialogs.printDialogs, 1);
    QCOMPARE(QFileInfo::exists(output), printed);
    if (printed) {
        const QString text = pdfText(output);
        QVERIFY2(text.contains(QStringLiteral("Model : TQ-200")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Readings Analysis")));
    }
    if (message.isEmpty()) {
        QVERIFY(rig.dialogs.messages.isEmpty());
    } else {
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY2(rig.dialogs.messages[0].text.startsWith(message),
                 qPrintable(rig.dialogs.messages[0].text));
    }
}

// The suite's screen is 1024 x 700 (main() below), the least the window is made for: the window
// opens beside its owner inside the available area, every figure shows without scrolling, and
// the next window opens where the last one was left.
void TestAnalysisWindow::placement()
{
    QWidget owner;
    // The owner sits at the screen's left edge; the area must be the 1024 x 700 screen set up in
    // main.
    owner.setGeometry(10, 40, 200, 300);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const QRect area = owner.screen()->availableGeometry();
    QCOMPARE(area.size(), QSize(1024, 700));

    FormRig rig;
    QList<QByteArray> torques;
    for (int n = 1; n <= 40; ++n)
        torques << QByteArray::number(5 + n * 0.01, 'f', 2);
    rig.session.replaceImage(imageOf(torques));
    {
        AnalysisWindow window(rig.session, rig.dialogs, &owner);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect frame = window.frameGeometry();
        QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(frame.width())
                                                      .arg(frame.height())));
        // The window's left edge lies right of the owner's frame, so it opens beside it.
        QVERIFY2(frame.left() > owner.frameGeometry().right(),
                 qPrintable(QString::number(frame.left())));

        const QTableWidget *figures = window.controls().figures;
        QCOMPARE(figures->rowCount(), 17);
        // Neither scroll bar shows, so the whole figures table is in view.
        QVERIFY(!figures->verticalScrollBar()->isVisible());
        QVERIFY(!figures->horizontalScrollBar()->isVisible());
        for (int row : {15, 16}) { // Cp, Cpk
            const QRect cell = figures->visualItemRect(figures->item(row, 0));
            QVERIFY2(figures->viewport()->rect().contains(cell),
                     qPrintable(figures->verticalHeaderItem(row)->text()));
        }
        // On leaving this block the window is closed and destroyed; the next window is expected at
        // this position and size.
        window.move(area.left() + 30, area.top() + 20);
        window.resize(900, 660);
        window.close();
    }
    AnalysisWindow again(rig.session, rig.dialogs, &owner);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.pos(), QPoint(area.left() + 30, area.top() + 20));
    QCOMPARE(again.size(), QSize(900, 660));
}

// A screen of 1024 x 700 for the whole suite.
int main(int argc, char *argv[])
{
    // The screen description is written into a temporary folder, and the suite gives up with 1 if
    // it cannot be made or written.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    // One screen of 1024 x 700 at 96 logical dpi, for the offscreen platform to read.
    if (!writeBytes(config, R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024,
                                              "height": 700, "logicalDpi": 96}]})"))
        return 1;
    // The platform is chosen when QApplication is constructed, so the variable must be set first;
    // this is why main is written out instead of using QTEST_MAIN.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestAnalysisWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_analysiswindow.moc"
