// The workbook's second sheet "Analysis", read back by LibreOffice: readings and figures as
// numbers, the limits remembered for the model, and the first sheet as before.

#include "analysislimits.h"
#include "analysissheet.h"
#include "csvgrid.h"
#include "exportsheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

TorqueImage fixture()
{
    TorqueImage image;
    image.FirmVer.store("1A");
    image.Model.store("TQ-50");
    image.MBSerial.store("SN\xB5 7");
    image.Unit.store("N-m");
    const QList<QByteArray> rows = {
        "0001  12.500N-m    24/05/01 123001", "0002  13.250N-m    24/05/01 123102",
        "0003    OVERN-m    24/05/01 123203", "0004  -0.750N-m    24/05/02 090000",
        "0005  15.000N-m    24/05/02 090100"};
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
    void imageFromCellsRoundTrip();
    void sheetInCalc();

private:
    QByteArray convertSheet(const QString &workbook, int sheet, QString *error);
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

void TestAnalysisSheet::imageFromCellsRoundTrip()
{
    const TorqueImage image = fixture();
    const TorqueImage back = imageFromCells(exportCells(image));
    QCOMPARE(back.Model.read(), image.Model.read());
    QCOMPARE(back.MBSerial.read(), image.MBSerial.read());
    QCOMPARE(back.RecordCount, image.RecordCount);
    for (int n = 1; n <= image.RecordCount; ++n)
        QCOMPARE(back.record(n).left(34), image.record(n).left(34));
}

QByteArray TestAnalysisSheet::convertSheet(const QString &workbook, int sheet, QString *error)
{
    const QString outDir = QFileInfo(workbook).absolutePath() + QStringLiteral("/csv");
    // As the export suite reads it (text cells quoted, numbers not), plus the sheet's number.
    const QString filter =
        QStringLiteral(
            "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,false,false,false,%1")
            .arg(sheet);
    QProcess calc;
    calc.setProcessChannelMode(QProcess::MergedChannels);
    calc.start(m_soffice, {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                           QStringLiteral("-env:UserInstallation=") +
                               QUrl::fromLocalFile(m_profile.path()).toString(),
                           QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"),
                           outDir, workbook});
    if (!calc.waitForFinished(120000)) {
        calc.kill();
        calc.waitForFinished();
        *error = QStringLiteral("LibreOffice did not finish");
        return {};
    }
    const QStringList written = QDir(outDir).entryList({QStringLiteral("*.csv")}, QDir::Files);
    if (written.size() != 1) {
        *error = QStringLiteral("LibreOffice wrote %1 CSV files: %2")
                     .arg(written.size())
                     .arg(QString::fromLocal8Bit(calc.readAll()));
        return {};
    }
    QFile csv(outDir + QLatin1Char('/') + written.first());
    csv.open(QIODevice::ReadOnly);
    const QByteArray bytes = csv.readAll();
    csv.remove();
    return bytes;
}

void TestAnalysisSheet::sheetInCalc()
{
    if (m_soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed; the workbook cannot be read back");
    {
        QSettings settings = programSettings();
        saveLimitChoice(settings, "TQ-50", "N-m",
                        LimitChoice{LimitSource::Typed, Limits{0.0, 14.0, 12.0}, {}});
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    const QList<SheetCell> cells = exportCells(fixture());
    const QString written = writeWorkbook(path, cells);
    QVERIFY2(written.isEmpty(), qPrintable(written));

    QString error;
    const CsvGrid sheet = parseCsv(convertSheet(path, 2, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const auto cell = [&](int row, int column) {
        return row < sheet.size() && column < sheet[row].size() ? sheet[row][column] : CsvField{};
    };
    const auto number = [](const QByteArray &text) {
        return CsvField{text, false};
    };
    const auto text = [](const QByteArray &t) {
        return CsvField{t, true};
    };

    QCOMPARE(cell(0, 0), text("Index"));
    QCOMPARE(cell(0, 5), text("Verdict"));
    // Index and torque are numbers (unquoted); a value that is not one stays text.
    QCOMPARE(cell(1, 0), number("1"));
    QCOMPARE(cell(1, 1), number("12.5"));
    QCOMPARE(cell(1, 2), text("N-m"));
    QCOMPARE(cell(1, 3), text("24/05/01"));
    QCOMPARE(cell(1, 4), text("123001"));
    QCOMPARE(cell(1, 5), text("OK"));
    QCOMPARE(cell(2, 5), text("OK"));
    QCOMPARE(cell(3, 1), text("unreadable: OVER"));
    QCOMPARE(cell(3, 5), CsvField{}); // no verdict for a value that is not one
    QCOMPARE(cell(4, 1), number("-0.75"));
    QCOMPARE(cell(4, 5), text("LOW"));
    QCOMPARE(cell(5, 1), number("15"));
    QCOMPARE(cell(5, 5), text("HIGH"));

    // The figures beside the readings: label in column H, the unit's values in column I.
    QMap<QByteArray, CsvField> figures;
    for (int row = 0; row < sheet.size(); ++row)
        figures.insert(cell(row, 7).text, cell(row, 8));
    QCOMPARE(figures.value("Unit"), text("N-m"));
    QCOMPARE(figures.value("Count"), number("4"));
    QCOMPARE(figures.value("Unreadable"), number("1"));
    QCOMPARE(figures.value("Minimum"), number("-0.75"));
    QCOMPARE(figures.value("Maximum"), number("15"));
    QCOMPARE(figures.value("Mean"), number("10"));
    QCOMPARE(figures.value("Lower limit"), number("0"));
    QCOMPARE(figures.value("Upper limit"), number("14"));
    QCOMPARE(figures.value("Nominal"), number("12"));
    QCOMPARE(figures.value("Below"), number("1"));
    QCOMPARE(figures.value("Above"), number("1"));
    QCOMPARE(figures.value("Within"), number("2"));
    QVERIFY(!figures.value("Cp").quoted);
    QVERIFY(figures.value("Limits").text.startsWith("Typed by the operator"));

    // The first sheet is the export as it always was: text cells only.
    const CsvGrid first = parseCsv(convertSheet(path, 1, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(first.size(), 7 + 5);
    QCOMPARE(first[1][0], text("Model : TQ-50" + QByteArray(11, ' ')));
    QCOMPARE(first[7][1], text("  12.500"));
    for (const auto &row : first)
        for (const CsvField &field : row)
            QVERIFY(field.quoted || field.text.isEmpty());
}

QTEST_GUILESS_MAIN(TestAnalysisSheet)
#include "tst_analysissheet.moc"
