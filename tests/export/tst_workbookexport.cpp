/*
 * Tests WorkbookExport, which writes the readings to a timestamped .xlsx in the export folder and
 * asks a dialogs object to open it, and tests the limit choices remembered per model and unit that
 * the sheet's analysis uses. Each test gets a fresh temporary folder whose exports/new path is
 * passed through VARNIX_EXPORT_DIR. Settings are redirected to another temporary folder for the
 * whole run, so the account's own configuration is neither read nor changed. run returns the
 * written path, or an empty string after showing an error.
 */
#include "limitsettings.h"
#include "programsettings.h"
#include "scripteddialogs.h"
#include "testimage.h"
#include "torqueimage.h"
#include "workbookexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Registered so that LimitChoice and Limits can be data-table columns.
Q_DECLARE_METATYPE(LimitChoice)
Q_DECLARE_METATYPE(Limits)

namespace {

// Three identical readings; the model TQ-50 and the unit N-m select the remembered limits in
// sheetUsesRememberedLimits.
TorqueImage threeReadings()
{
    return TestImage().firmware("12").model("TQ-50").serial("SN 1").readings(
        {"12.345", "12.345", "12.345"}, "N-m", "12/12/26", "134510");
}

} // namespace

class TestWorkbookExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void exportsAndOpens();
    void secondExportIsNewFile();
    void nothingToOpenWith();
    void unwritableFolder();
    void rememberedLimits();
    void sheetUsesRememberedLimits_data();
    void sheetUsesRememberedLimits();

private:
    QString files() const;

    // Holds the settings for the whole run; initTestCase points QSettings at it before any
    // settings are made.
    QTemporaryDir m_settings;
    // Recreated in init and dropped in cleanup, so each test starts with an empty folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

void TestWorkbookExport::initTestCase()
{
    QVERIFY(m_settings.isValid());
    // Test mode moves QStandardPaths locations to test-only folders, and the setPath calls put
    // native and INI user settings in m_settings.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
}

void TestWorkbookExport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->filePath(QStringLiteral("exports/new")); // created by the export
    qputenv("VARNIX_EXPORT_DIR", QFile::encodeName(m_folder));
}

void TestWorkbookExport::cleanup()
{
    qunsetenv("VARNIX_EXPORT_DIR");
    m_dir.reset();
}

QString TestWorkbookExport::files() const
{
    // Joining the names with '|' lets one comparison check both how many entries there are and
    // what they are called.
    return QDir(m_folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
        .join('|');
}

void TestWorkbookExport::exportsAndOpens()
{
    QCOMPARE(WorkbookExport::exportFolder(), m_folder);
    ScriptedDialogs dialogs;
    WorkbookExport exporter;
    QVERIFY(!exporter.run(threeReadings(), dialogs, nullptr).isEmpty());

    const QString path = exporter.lastWorkbook();
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_folder).absoluteFilePath());
    // The file name carries a date and a six-digit time; the static pattern is compiled only once.
    static const QRegularExpression name(
        QStringLiteral(R"(^Torque data \d{4}-\d\d-\d\d \d{6}\.xlsx$)"));
    QVERIFY2(name.match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));
    // Exactly one entry, so no temporary file is left beside the workbook.
    QCOMPARE(files(), QFileInfo(path).fileName());
    QFile workbook(path);
    QVERIFY(workbook.open(QIODevice::ReadOnly));
    QCOMPARE(workbook.read(2), QByteArray("PK"));

    QCOMPARE(dialogs.openedUrls, QList<QUrl>{QUrl::fromLocalFile(path)});
    QVERIFY(dialogs.messages.isEmpty());
}

void TestWorkbookExport::secondExportIsNewFile()
{
    ScriptedDialogs dialogs;
    WorkbookExport exporter;
    QVERIFY(!exporter.run(threeReadings(), dialogs, nullptr).isEmpty());
    const QString first = exporter.lastWorkbook();
    // Run again at once: even if the timestamp repeats, the second workbook must not replace the
    // first.
    QVERIFY(!exporter.run(threeReadings(), dialogs, nullptr).isEmpty());
    const QString second = exporter.lastWorkbook();

    QVERIFY(second != first);
    QVERIFY(QFileInfo::exists(first));
    QVERIFY(QFileInfo::exists(second));
    QCOMPARE(
        QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    QCOMPARE(dialogs.openedUrls,
             (QList<QUrl>{QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
    QVERIFY(dialogs.messages.isEmpty());
}

void TestWorkbookExport::nothingToOpenWith()
{
    ScriptedDialogs dialogs;
    // The dialogs report that nothing could open the URL.
    dialogs.openUrlResult = false;
    WorkbookExport exporter;
    const QString path = exporter.run(threeReadings(), dialogs, nullptr);

    // The workbook still counts as written: the path is returned, the file is kept and the warning
    // names it.
    QCOMPARE(path, exporter.lastWorkbook());
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(dialogs.openedUrls, QList<QUrl>{QUrl::fromLocalFile(path)});
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages[0].style, vbExclamation);
    QVERIFY2(dialogs.messages[0].text.contains(QDir::toNativeSeparators(path)),
             qPrintable(dialogs.messages[0].text));
}

void TestWorkbookExport::unwritableFolder()
{
    QFile blocker(m_dir->filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Even root cannot create a folder below a regular file.
    m_folder = blocker.fileName() + QStringLiteral("/exports");
    // m_folder changes as well, so the expected path below refers to the blocked folder.
    qputenv("VARNIX_EXPORT_DIR", QFile::encodeName(m_folder));

    ScriptedDialogs dialogs;
    WorkbookExport exporter;
    QVERIFY(exporter.run(threeReadings(), dialogs, nullptr).isEmpty());

    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages[0].style, vbExclamation);
    const QString text = dialogs.messages[0].text;
    // The message names the intended timestamped file inside the unreachable folder.
    QVERIFY2(text.contains(QDir::toNativeSeparators(m_folder) + QStringLiteral("/Torque data ")) &&
                 text.contains(QStringLiteral(".xlsx")),
             qPrintable(text));
    QVERIFY(dialogs.openedUrls.isEmpty());
    QVERIFY(exporter.lastWorkbook().isEmpty());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("blocker")});
}

void TestWorkbookExport::rememberedLimits()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("varnix.ini")), QSettings::IniFormat);
    // The explicit length keeps all seven bytes; the model holds '/', which QSettings treats as a
    // group separator in keys, and the non-ASCII byte 0xB5, so the round trip shows that both
    // survive.
    const QByteArray model("TT/50 \xb5", 7);
    // With nothing saved yet, the choice reads back as a default LimitChoice.
    QCOMPARE(loadLimitChoice(settings, model, "N-m"), LimitChoice());

    const LimitChoice typed{LimitSource::Typed, Limits{1.5, 2.25, 2.0}, {}};
    const LimitChoice fromLevels{LimitSource::GoNoGo, {}, 50.0};
    saveLimitChoice(settings, model, "N-m", typed);
    saveLimitChoice(settings, model, "lbf-in", fromLevels);
    settings.sync();

    // A new QSettings object on the same file shows that the values reached the disk after sync.
    QSettings reread(dir.filePath(QStringLiteral("varnix.ini")), QSettings::IniFormat);
    QCOMPARE(loadLimitChoice(reread, model, "N-m"), typed);
    QCOMPARE(loadLimitChoice(reread, model, "lbf-in"), fromLevels);
    QCOMPARE(loadLimitChoice(reread, "TT-51", "N-m"), LimitChoice());
}

void TestWorkbookExport::sheetUsesRememberedLimits_data()
{
    QTest::addColumn<LimitChoice>("choice");
    QTest::addColumn<Limits>("limits");
    QTest::addColumn<QString>("source");
    // source is the label written into the sheet, and limits are what the analysis must use for
    // its one unit.
    QTest::newRow("nothing remembered") << LimitChoice() << Limits() << "No limits";
    QTest::newRow("typed") << LimitChoice{LimitSource::Typed, Limits{12.0, 13.0, 12.5}, {}}
                           << Limits{12.0, 13.0, 12.5} << "Typed by the operator (N-m)";
    QTest::newRow("Go-NoGo without levels in use")
        << LimitChoice{LimitSource::GoNoGo, {}, 50.0} << Limits()
        << "Tester's Go-NoGo levels - not used: The tester's Go-NoGo mode is unused: no limits "
           "can be derived from its levels.";
}

// The window's export judges the readings as the analysis window would: against the choice
// remembered for the model and unit.
void TestWorkbookExport::sheetUsesRememberedLimits()
{
    QFETCH(LimitChoice, choice);
    QFETCH(Limits, limits);
    QFETCH(QString, source);
    {
        // The scope ends the settings object once it is saved, before sheetAnalysis reads the
        // settings; saveSettings returns an empty string on success.
        QSettings settings = programSettings();
        // Removing the group first drops whatever an earlier row remembered.
        settings.remove(QStringLiteral("AnalysisLimits"));
        saveLimitChoice(settings, "TQ-50", "N-m", choice);
        QCOMPARE(saveSettings(settings), QString());
    }
    // Called on the class, sheetAnalysis reads the remembered choice itself; the three readings of
    // one unit give one analysis unit.
    const SheetAnalysis sheet = WorkbookExport::sheetAnalysis(threeReadings());
    QCOMPARE(sheet.limitSource, source);
    QCOMPARE(sheet.analysis.units.size(), 1);
    QCOMPARE(sheet.analysis.units[0].limits, limits);
}

QTEST_MAIN(TestWorkbookExport)
#include "tst_workbookexport.moc"
