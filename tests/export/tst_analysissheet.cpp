// The workbook's second sheet "Analysis", read back by LibreOffice: readings and figures as
// numbers shown through number formats, dates and times as such, the limits it was given, and
// the first sheet as before.

#include "analysissheet.h"
#include "calcsheet.h"
#include "csvgrid.h"
#include "exportsheet.h"
#include "testimage.h"

#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

TorqueImage fixture()
{
    TorqueImage image;
    image.FirmVer.store("1A");
    image.Model.store("TQ-50");
    image.MBSerial.store("SN\xB5 7");
    image.Unit.store("N-m");
    // Dates as the tester writes them (MM/dd/yy) become date cells; others stay text.
    const QList<QByteArray> rows = {
        "0001  12.500N-m    05/01/24 123001", "0002  13.250N-m    05/01/24 123102",
        "0003    OVERN-m    24/05/01 123203", "0004  -0.750N-m    13/02/24 090000",
        "0005  15.000N-m    02/29/24 2501xx"};
    image.RecordCount = qint16(rows.size());
    for (int n = 1; n <= rows.size(); ++n)
        image.storeRecord(n, rows[n - 1]);
    return image;
}

} // namespace

class TestAnalysisSheet : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sheetInCalc();
    void withoutLimits();
    void exactRange();
    void figuresAsTheWindowShowsThem_data();
    void figuresAsTheWindowShowsThem();

private:
    QByteArray convertSheet(const QString &workbook, int sheet, bool asShown, QString *error);
    // The sheet "Analysis" of a workbook written with `sheet`, as stored or as shown.
    CsvGrid analysisSheet(const TorqueImage &image, const SheetAnalysis &sheet, bool asShown);
    QString m_soffice;
    QTemporaryDir m_profile;
    QTemporaryDir m_settings;
};

void TestAnalysisSheet::initTestCase()
{
    QVERIFY(m_profile.isValid());
    QVERIFY(m_settings.isValid());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
    m_soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

QByteArray TestAnalysisSheet::convertSheet(const QString &workbook, int sheet, bool asShown,
                                           QString *error)
{
    return calcSheetCsv(m_soffice, m_profile.path(), workbook, sheet, asShown, error);
}

CsvGrid TestAnalysisSheet::analysisSheet(const TorqueImage &image, const SheetAnalysis &sheet,
                                         bool asShown)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    const QString written = writeWorkbook(path, exportCells(image), &sheet);
    if (!written.isEmpty()) {
        qWarning("%s", qPrintable(written));
        return {};
    }
    QString error;
    const QByteArray csv = convertSheet(path, 2, asShown, &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return parseCsv(csv);
}

namespace {

CsvField cellOf(const CsvGrid &sheet, int row, int column)
{
    return row < sheet.size() && column < sheet[row].size() ? sheet[row][column] : CsvField{};
}

CsvField number(const QByteArray &text)
{
    return CsvField{text, false};
}

CsvField text(const QByteArray &t)
{
    return CsvField{t, true};
}

// The figures beside the readings: label in column H, the first unit's value in column I.
QMap<QByteArray, CsvField> figuresOf(const CsvGrid &sheet)
{
    QMap<QByteArray, CsvField> figures;
    for (int row = 0; row < sheet.size(); ++row)
        figures.insert(cellOf(sheet, row, 7).text, cellOf(sheet, row, 8));
    return figures;
}

} // namespace

void TestAnalysisSheet::sheetInCalc()
{
    if (m_soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed; the workbook cannot be read back");
    const TorqueImage image = fixture();
    const SheetAnalysis given{analyse(image, Limits{0.0, 14.0, 12.0}),
                              QStringLiteral("Given for the test (N-m)")};

    // As stored: numbers at full precision, dates and times as such.
    const CsvGrid stored = analysisSheet(image, given, false);
    const auto cell = [&](int row, int column) {
        return cellOf(stored, row, column);
    };
    QCOMPARE(cell(0, 0), text("Index"));
    QCOMPARE(cell(0, 5), text("Verdict"));
    QCOMPARE(cell(1, 0), number("1"));
    QCOMPARE(cell(1, 1), number("12.5"));
    QCOMPARE(cell(1, 2), text("N-m"));
    QCOMPARE(cell(1, 3), number("2024-05-01"));
    QCOMPARE(cell(1, 5), text("OK"));
    QCOMPARE(cell(2, 5), text("OK"));
    QCOMPARE(cell(3, 1), text("unreadable: OVER"));
    // Texts that are not the tester's date or time stay text.
    QCOMPARE(cell(3, 3), text("24/05/01"));
    QCOMPARE(cell(4, 3), text("13/02/24"));
    QCOMPARE(cell(5, 4), text("2501xx"));
    QCOMPARE(cell(3, 5), CsvField{}); // no verdict for a value that is not one
    QCOMPARE(cell(4, 1), number("-0.75"));
    QCOMPARE(cell(4, 5), text("LOW"));
    QCOMPARE(cell(5, 1), number("15"));
    QCOMPARE(cell(5, 3), number("2024-02-29"));
    QCOMPARE(cell(5, 5), text("HIGH"));
    QMap<QByteArray, CsvField> figures = figuresOf(stored);
    QCOMPARE(figures.value("Unit"), text("N-m"));
    QCOMPARE(figures.value("Count"), number("4"));
    QCOMPARE(figures.value("Unreadable"), number("1"));
    QCOMPARE(figures.value("Minimum"), number("-0.75"));
    QCOMPARE(figures.value("Maximum"), number("15"));
    QCOMPARE(figures.value("Range"), number("15.75"));
    QCOMPARE(figures.value("Mean"), number("10"));
    QCOMPARE(figures.value("Std. deviation"), number("7.24281252921359"));
    QCOMPARE(figures.value("Lower limit"), number("0"));
    QCOMPARE(figures.value("Upper limit"), number("14"));
    QCOMPARE(figures.value("Nominal"), number("12"));
    QCOMPARE(figures.value("Below"), number("1"));
    QCOMPARE(figures.value("Above"), number("1"));
    QCOMPARE(figures.value("Within"), number("2"));
    QCOMPARE(figures.value("Cp"), number("0.322158460393932"));
    QCOMPARE(figures.value("Limits"), text("Given for the test (N-m)"));

    // As shown: each reading with its own decimals, times of day.
    const CsvGrid shown = analysisSheet(image, given, true);
    QCOMPARE(cellOf(shown, 1, 1), number("12.500"));
    QCOMPARE(cellOf(shown, 4, 1), number("-0.750"));
    QCOMPARE(cellOf(shown, 1, 4), number("12:30:01"));
    QCOMPARE(cellOf(shown, 4, 4), number("09:00:00"));

    // The first sheet is the export as it always was: text cells only.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    QCOMPARE(writeWorkbook(path, exportCells(image), &given), QString());
    QString error;
    const CsvGrid first = parseCsv(convertSheet(path, 1, false, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(first.size(), 7 + 5);
    QCOMPARE(first[1][0], text("Model : TQ-50" + QByteArray(11, ' ')));
    QCOMPARE(first[7][1], text("  12.500"));
    QCOMPARE(first[7][3], text("05/01/24 "));
    for (const auto &row : first)
        for (const CsvField &field : row)
            QVERIFY(field.quoted || field.text.isEmpty());
}

// Without limits the figures are there, no reading has a verdict, and the sheet says so.
void TestAnalysisSheet::withoutLimits()
{
    if (m_soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed; the workbook cannot be read back");
    const TorqueImage image = fixture();
    const CsvGrid sheet = analysisSheet(image, SheetAnalysis{analyse(image), {}}, false);
    for (int row = 1; row <= 5; ++row)
        QCOMPARE(cellOf(sheet, row, 5), CsvField{});
    const QMap<QByteArray, CsvField> figures = figuresOf(sheet);
    QCOMPARE(figures.value("Mean"), number("10"));
    QCOMPARE(figures.value("Lower limit"), text("not defined"));
    QCOMPARE(figures.value("Within"), text("not defined"));
    QCOMPARE(figures.value("Cp"), text("not defined"));
    QCOMPARE(figures.value("Limits"), text("No limits"));
}

// 15.063 - 14.126 is 0.9370000000000012 in binary; the range of those readings is 0.937.
void TestAnalysisSheet::exactRange()
{
    if (m_soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed; the workbook cannot be read back");
    TorqueImage image;
    image.Model.store("TQ-5");
    image.storeRecord(1, "0001  14.126N-m    05/01/24 123001");
    image.storeRecord(2, "0002  15.063N-m    05/01/24 123102");
    image.RecordCount = 2;
    QVERIFY(15.063 - 14.126 != 0.937);
    const QMap<QByteArray, CsvField> figures =
        figuresOf(analysisSheet(image, SheetAnalysis{analyse(image), {}}, false));
    QCOMPARE(figures.value("Range"), number("0.937"));
    QCOMPARE(figures.value("Minimum"), number("14.126"));
}

void TestAnalysisSheet::figuresAsTheWindowShowsThem_data()
{
    QTest::addColumn<TorqueImage>("image");
    QTest::addColumn<Limits>("limits");
    QTest::addColumn<QByteArray>("mean"); // as the sheet shows it, for a reader of the failure
    QTest::newRow("readings and limits")
        << fixture() << Limits{0.0, 14.0, 12.0} << QByteArray("10.000");
    QTest::newRow("near 0.0012") << TorqueImage(
                                        TestImage().readings({"0.0012", "0.0012", "0.0013"}))
                                 << Limits{0.0011, 0.0014, {}} << QByteArray("0.001233");
    QTest::newRow("near 1e4") << TorqueImage(
                                     TestImage().readings({"12345", "12346", "12350", "9999"}))
                              << Limits{} << QByteArray("11760");
}

// Every figure the sheet shows reads as the window's figure rows write it.
void TestAnalysisSheet::figuresAsTheWindowShowsThem()
{
    if (m_soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed; the workbook cannot be read back");
    QFETCH(TorqueImage, image);
    QFETCH(Limits, limits);
    QFETCH(QByteArray, mean);
    const Analysis analysis = analyse(image, limits);
    const CsvGrid shown = analysisSheet(image, SheetAnalysis{analysis, {}}, true);
    QCOMPARE(figuresOf(shown).value("Mean").text, mean);
    const QList<FigureRow> rows = figureRows(analysis.units.value(0));
    QCOMPARE(rows.size(), 17);
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].text.contains(QLatin1Char('('))) // "1 (readings 3)": the sheet has the count
            continue;
        const QByteArray window = rows[i].text.toUtf8().replace(" %", "%");
        QCOMPARE(cellOf(shown, i + 1, 8).text, window);
    }
}

QTEST_GUILESS_MAIN(TestAnalysisSheet)
#include "tst_analysissheet.moc"
