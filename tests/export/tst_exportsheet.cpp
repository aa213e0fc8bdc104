/*
 * Checks how a torque image becomes positioned spreadsheet cells, and how those cells are written
 * as an .xlsx workbook and as CSV. exportCells builds the cells, and writeWorkbook or writeCsv
 * stores them, each returning an empty string on success or an error naming the path. The
 * byte-exact checks read the writers' output directly. workbookInCalc and csvInCalc instead
 * convert the output back to CSV with soffice, compare what the spreadsheet really read, and skip
 * when soffice is not on the PATH. Every file goes into a temporary folder, which the checks also
 * inspect for leftovers.
 */
#include "csvgrid.h"
#include "exportsheet.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

Q_DECLARE_METATYPE(TorqueImage)
Q_DECLARE_METATYPE(SheetCell)

namespace {

// A slot from its five columns, each padded to its width, and the rest of the reply.
QByteArray reading(const QByteArray &index, const QByteArray &torque, const QByteArray &unit,
                   const QByteArray &date, const QByteArray &time,
                   const QByteArray &rest = "rest of the reply")
{
    // Each column is padded to its width, or cut to it if longer (4, 8, 7, 9 and 6 bytes), so the
    // rest of the reply always starts at byte 34; "beyond", for instance, becomes "beyond" plus
    // two spaces.
    return index.leftJustified(4, ' ', true) + torque.leftJustified(8, ' ', true) +
           unit.leftJustified(7, ' ', true) + date.leftJustified(9, ' ', true) +
           time.leftJustified(6, ' ', true) + rest;
}

// Each column already has exactly its width, so reading() adds no padding; for n = 7 the torque is
// "+000021 ", n times 3 zero-padded to six digits, and n = 200 gives at most "+000600 ".
QList<QByteArray> numberedColumns(int n)
{
    return {QByteArray::number(n).rightJustified(4),
            "+" + QByteArray::number(n * 3).rightJustified(6, '0') + " ", "N-m    ", "12/12/26 ",
            "1345  "};
}

// Identity with padding and a byte 0xB5; every slot 0..200 holds a reading that names its number.
TorqueImage numberedImage(int count)
{
    TorqueImage image;
    image.FirmVer.store("1A");
    image.Model.store("TQ-50");
    image.MBSerial.store("SN\xB5 7");
    // Slot 0 is filled too, yet cells() expects readings only from slots 1..held, so an export
    // that read slot 0 would show up as an extra or shifted row.
    for (int n = 0; n <= TorqueImage::kMaxReadings; ++n) {
        const auto c = numberedColumns(n);
        image.storeRecord(n, reading(c[0], c[1], c[2], c[3], c[4]));
    }
    // The count is cast to qint16 unchecked; the cells() rows pass 255, 201, -1 and -32768 to see
    // the export clamp it to 0..200.
    image.RecordCount = qint16(count);
    return image;
}

// Readings a tester or a foreign file can hand over and a spreadsheet could misread.
TorqueImage awkwardImage()
{
    TorqueImage image;
    image.FirmVer.store("\xB5");
    image.Model.store("=1+2");
    // The explicit length of 4 keeps the leading NUL and the 0x01 byte; built from the literal
    // alone, the array would end at that first NUL.
    image.MBSerial.store(QByteArray("\0\x01"
                                    "AB",
                                    4));
    // Slots 1 to 7 in order: formula starters and signs, control and high bytes, NULs,
    // _xHHHH_-style sequences an xlsx reader may take as escapes, quotes, separators and line
    // breaks, and an empty reply last.
    const QList<QByteArray> readings = {
        reading("   1", "  12.345", "N-m", "12/12/26", "134510"),
        reading("=1+2", "-0012.50", "\xB5N-m", "+1E5", "@A1"),
        reading("\x01\x02\x1F\x7F", "a\tb", "\x80\x9F\xA0\xFF", "0x01", "'12"),
        reading(QByteArray(4, '\0'), QByteArray("1\0 2", 4), "", "", ""),
        reading("_x41", "_x0041_", "_x0001_", "_x005F_x", "_X00d_"),
        reading("\"a,b", " 'x;y\"", "a\rb", "a\nb", "a\r\nb"),
        QByteArray(),
    };
    for (int n = 0; n < readings.size(); ++n)
        image.storeRecord(n + 1, readings[n]);
    // Slot 8 holds a reading while RecordCount stays 7, so any "SKIP" in the output means the
    // export read past the count.
    image.storeRecord(int(readings.size()) + 1, reading("SKIP", "beyond", "the", "count", "!"));
    image.RecordCount = qint16(readings.size());
    return image;
}

} // namespace

class TestExportSheet : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cells_data();
    void cells();
    void workbookInCalc_data();
    void workbookInCalc();
    void workbookReplacesFile();
    void csvQuoting_data();
    void csvQuoting();
    void csvOfExport();
    void csvInCalc();
    void unwritableFolder_data();
    void unwritableFolder();

private:
    QByteArray convertWithCalc(const QString &workbook, QString *error,
                               const QStringList &importOptions = {});

    // Empty when soffice is not on the PATH; the two LibreOffice cases then skip.
    QString m_soffice;
    QTemporaryDir m_profile; // LibreOffice's user profile, shared by the conversions
};

void TestExportSheet::initTestCase()
{
    QVERIFY(m_profile.isValid());
    m_soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

void TestExportSheet::cells_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("held");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("three") << 3 << 3;
    QTest::newRow("full") << 200 << 200;
    QTest::newRow("beyond capacity") << 255 << 200;
    QTest::newRow("one too many") << 201 << 200;
    QTest::newRow("negative") << -1 << 0;
    QTest::newRow("most negative") << -32768 << 0;
}

void TestExportSheet::cells()
{
    QFETCH(int, count);
    QFETCH(int, held);
    // The comparison below goes cell by cell in order, so the export must list the identity lines,
    // then the title row, then each reading's five columns left to right.
    const QList<SheetCell> cells = exportCells(numberedImage(count));

    // Rows 1 to 3 carry the identity and row 7 the titles; rows 4 to 6 stay empty, and reading n
    // lands in row 7 + n.
    QList<SheetCell> expected = {
        {1, 1, "Fimware Version 1A"},
        {2, 1, "Model : TQ-50" + QByteArray(11, ' ')},
        {3, 1, "M/B Serial Number : SN\xB5 7" + QByteArray(11, ' ')},
        {7, 1, "Index"},
        {7, 2, "Torque Data"},
        {7, 3, "Unit"},
        {7, 4, "Date"},
        {7, 5, "Time"},
    };
    // held, not count, bounds the rows: a count of 255 still yields 200 rows, and -1 yields none.
    for (int n = 1; n <= held; ++n) {
        const auto columns = numberedColumns(n);
        for (int c = 0; c < 5; ++c)
            expected.append({7 + n, c + 1, columns[c]});
    }
    QCOMPARE(cells.size(), expected.size());
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const SheetCell &cell = cells[i];
        const SheetCell &want = expected[i];
        QVERIFY2(cell == want, qPrintable(QStringLiteral("cell %1: row %2 column %3 \"%4\"")
                                              .arg(i)
                                              .arg(cell.row)
                                              .arg(cell.column)
                                              .arg(QString::fromLatin1(cell.text))));
    }
    QCOMPARE(cells.last().row, 7 + held);
    // "Model : " is 8 bytes and the model is padded to 16 (5 bytes plus 11 spaces); the serial
    // follows its 20-byte label the same way.
    QCOMPARE(cells[1].text.size(), qsizetype(8 + 16));
    QCOMPARE(cells[2].text.size(), qsizetype(20 + 16));
}

QByteArray TestExportSheet::convertWithCalc(const QString &workbook, QString *error,
                                            const QStringList &importOptions)
{
    // Output goes to a csv subfolder because converting awkward.csv beside itself would overwrite
    // the input with a file of the same name.
    const QString outDir = QFileInfo(workbook).absolutePath() + QStringLiteral("/csv");
    // Separator ",", quote '"', UTF-8, text cells quoted (so a number or formula shows as an
    // unquoted field), cell contents as stored rather than as shown.
    const QString filter =
        QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,false,false");
    QProcess calc;
    // Merging stderr into stdout lets the error message below quote everything soffice printed.
    calc.setProcessChannelMode(QProcess::MergedChannels);
    // The user installation is given as a file URL; pointing it at m_profile keeps soffice off the
    // account's own profile.
    calc.start(m_soffice, QStringList{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                      QStringLiteral("-env:UserInstallation=") +
                                          QUrl::fromLocalFile(m_profile.path()).toString()} +
                              importOptions +
                              QStringList{QStringLiteral("--convert-to"), filter,
                                          QStringLiteral("--outdir"), outDir, workbook});
    // Waits up to 120000 ms, two minutes; on a timeout the process is killed and then waited for,
    // so it does not outlive the test.
    if (!calc.waitForFinished(120000)) {
        calc.kill();
        calc.waitForFinished();
        *error = QStringLiteral("LibreOffice did not finish: ") + calc.errorString();
        return {};
    }
    // The expected name is the input's complete base name plus .csv, so "Torque data.xlsx" gives
    // csv/Torque data.csv.
    QFile csv(outDir + QLatin1Char('/') + QFileInfo(workbook).completeBaseName() +
              QStringLiteral(".csv"));
    // Only a missing CSV counts as failure; the exit code is merely reported. error is written
    // only on failure, so callers start it empty.
    if (!csv.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("LibreOffice wrote no CSV (exit code %1): %2")
                     .arg(calc.exitCode())
                     .arg(QString::fromLocal8Bit(calc.readAll()));
        return {};
    }
    return csv.readAll();
}

void TestExportSheet::workbookInCalc_data()
{
    QTest::addColumn<TorqueImage>("image");
    QTest::newRow("no readings") << numberedImage(0);
    QTest::newRow("awkward bytes") << awkwardImage();
    QTest::newRow("capped at 200") << numberedImage(255);
}

// The workbook as a real spreadsheet application reads it: every cell is text and holds exactly
// the exported bytes, padding, 0xB5 as "µ", control characters and NUL included.
void TestExportSheet::workbookInCalc()
{
    if (m_soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed; the workbook cannot be read back");
    QFETCH(TorqueImage, image);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Torque data.xlsx"));
    const QList<SheetCell> cells = exportCells(image);

    // An empty string means success; anything else is the writer's error text, which QVERIFY2
    // prints.
    const QString written = writeWorkbook(path, cells);
    QVERIFY2(written.isEmpty(), qPrintable(written));
    // Only the workbook may remain in the folder, so a temporary or hidden file left by the writer
    // fails here; the conversion runs afterwards.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Torque data.xlsx")});

    QString error;
    const QByteArray csv = convertWithCalc(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const CsvGrid grid = parseCsv(csv);
    CsvGrid expected = expectedGrid(cells);
    // Calc keeps line breaks in a cell as paragraph breaks, so a CR LF pair reads back as one
    // break; a lone CR or LF keeps its byte.
    for (auto &row : expected) {
        for (auto &field : row)
            field.text.replace("\r\n", "\n");
    }
    QCOMPARE(grid.size(), expected.size());
    for (qsizetype row = 0; row < expected.size(); ++row) {
        QCOMPARE(grid[row].size(), expected[row].size());
        for (qsizetype column = 0; column < expected[row].size(); ++column) {
            const CsvField &got = grid[row][column];
            const CsvField &want = expected[row][column];
            // Percent-encoding makes NUL, control and padding bytes visible in a failure;
            // "unquoted" flags a cell the spreadsheet took as a number or formula.
            QVERIFY2(got == want,
                     qPrintable(QStringLiteral("row %1 column %2: got %3\"%4\", want \"%5\"")
                                    .arg(row + 1)
                                    .arg(column + 1)
                                    .arg(got.quoted ? QString() : QStringLiteral("unquoted "))
                                    .arg(QString::fromLatin1(got.text.toPercentEncoding()),
                                         QString::fromLatin1(want.text.toPercentEncoding()))));
        }
    }
}

void TestExportSheet::workbookReplacesFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("old.xlsx"));
    // A 100000-byte file is already at the path. Afterwards it must start with the zip signature
    // and be smaller, which a write that kept the old tail would fail.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
    old.close();

    const QString written = writeWorkbook(path, exportCells(numberedImage(3)));
    QVERIFY2(written.isEmpty(), qPrintable(written));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.read(2), QByteArray("PK")); // a zip container now
    QVERIFY(old.size() < 100000);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("old.xlsx")});
}

void TestExportSheet::csvQuoting_data()
{
    // Each row gives the cells and the exact bytes writeCsv must produce: every line is padded to
    // five fields and ends in CR LF.
    QTest::addColumn<QList<SheetCell>>("cells");
    QTest::addColumn<QByteArray>("csv");
    QTest::newRow("plain") << QList<SheetCell>{{1, 1, "abc"}} << QByteArray("abc,,,,\r\n");
    QTest::newRow("comma") << QList<SheetCell>{{1, 1, "a,b"}} << QByteArray("\"a,b\",,,,\r\n");
    QTest::newRow("quote") << QList<SheetCell>{{1, 2, "say \"hi\""}}
                           << QByteArray(",\"say \"\"hi\"\"\",,,\r\n");
    // Edge spaces force quoting so that a reader keeps them, while an inner space alone does not.
    QTest::newRow("trailing spaces")
        << QList<SheetCell>{{1, 1, "N-m  "}} << QByteArray("\"N-m  \",,,,\r\n");
    // A leading space gets the ="..." form, and CSV quoting then doubles its quotes: " 12" becomes
    // =" 12" and then "="" 12""".
    QTest::newRow("leading space")
        << QList<SheetCell>{{1, 1, " 12"}} << QByteArray("\"=\"\" 12\"\"\",,,,\r\n");
    QTest::newRow("only spaces") << QList<SheetCell>{{1, 1, "   "}}
                                 << QByteArray("\"   \",,,,\r\n");
    QTest::newRow("inner space") << QList<SheetCell>{{1, 1, "a b"}} << QByteArray("a b,,,,\r\n");
    // The cell's bytes are taken as Latin-1 and written as UTF-8, so the single byte 0xB5 becomes
    // the two bytes C2 B5.
    QTest::newRow("Latin-1 byte") << QList<SheetCell>{{1, 1, "\xB5N-m"}}
                                  << QByteArray("\xC2\xB5N-m,,,,\r\n");
    // What a spreadsheet would evaluate or reinterpret is handed over as ="text".
    QTest::newRow("formula") << QList<SheetCell>{{1, 1, "=1+2"}}
                             << QByteArray("\"=\"\"=1+2\"\"\",,,,\r\n");
    QTest::newRow("plus") << QList<SheetCell>{{1, 1, "+cmd"}}
                          << QByteArray("\"=\"\"+cmd\"\"\",,,,\r\n");
    QTest::newRow("minus") << QList<SheetCell>{{1, 1, "-x"}}
                           << QByteArray("\"=\"\"-x\"\"\",,,,\r\n");
    QTest::newRow("at") << QList<SheetCell>{{1, 1, "@SUM(A1)"}}
                        << QByteArray("\"=\"\"@SUM(A1)\"\"\",,,,\r\n");
    // The quotes are doubled twice: =\"a\" first becomes ="=""a""" inside the formula string, and
    // CSV quoting then doubles each quote again and wraps the whole field.
    QTest::newRow("formula with quotes") << QList<SheetCell>{{1, 1, "=\"a\""}}
                                         << QByteArray("\"=\"\"=\"\"\"\"a\"\"\"\"\"\"\",,,,\r\n");
    // Text that a spreadsheet would turn into a number, date or truth value, dropping the leading
    // zeros for instance, is guarded in the same way, trailing space included.
    QTest::newRow("leading zeros")
        << QList<SheetCell>{{1, 1, "081637"}} << QByteArray("\"=\"\"081637\"\"\",,,,\r\n");
    QTest::newRow("date") << QList<SheetCell>{{1, 1, "12/12/26 "}}
                          << QByteArray("\"=\"\"12/12/26 \"\"\",,,,\r\n");
    QTest::newRow("number with comma")
        << QList<SheetCell>{{1, 1, " 1,234.5"}} << QByteArray("\"=\"\" 1,234.5\"\"\",,,,\r\n");
    QTest::newRow("truth value") << QList<SheetCell>{{1, 1, "true "}}
                                 << QByteArray("\"=\"\"true \"\"\",,,,\r\n");
    // Control bytes have no place in a text cell.
    QTest::newRow("tab first") << QList<SheetCell>{{1, 1, "\t=x"}}
                               << QByteArray("\xEF\xBF\xBD=x,,,,\r\n");
    QTest::newRow("CR first") << QList<SheetCell>{{1, 1, "\r=x"}}
                              << QByteArray("\xEF\xBF\xBD=x,,,,\r\n");
    QTest::newRow("CR") << QList<SheetCell>{{1, 1, "a\rb"}}
                        << QByteArray("a\xEF\xBF\xBD"
                                      "b,,,,\r\n");
    QTest::newRow("LF") << QList<SheetCell>{{1, 1, "a\nb"}}
                        << QByteArray("a\xEF\xBF\xBD"
                                      "b,,,,\r\n");
    QTest::newRow("NUL") << QList<SheetCell>{{1, 1, QByteArray("a\0", 2)}}
                         << QByteArray("a\xEF\xBF\xBD,,,,\r\n");
    QTest::newRow("DEL and C1") << QList<SheetCell>{{1, 1, "\x7F\x9Fx"}}
                                << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBDx,,,,\r\n");
    // Missing rows are written as empty five-field lines, and column 5 of row 4 fills the fifth
    // field.
    QTest::newRow("empty rows between") << QList<SheetCell>{{1, 1, "a"}, {4, 5, "b"}}
                                        << QByteArray("a,,,,\r\n,,,,\r\n,,,,\r\n,,,,b\r\n");
    QTest::newRow("wider than five") << QList<SheetCell>{{1, 7, "x"}} << QByteArray(",,,,,,x\r\n");
    // No cells give an empty file, without even one padded line.
    QTest::newRow("no cells") << QList<SheetCell>{} << QByteArray();
}

void TestExportSheet::csvQuoting()
{
    QFETCH(QList<SheetCell>, cells);
    QFETCH(QByteArray, csv);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sheet.csv"));
    const QString written = writeCsv(path, cells);
    QVERIFY2(written.isEmpty(), qPrintable(written));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole file is compared byte for byte, so any extra byte, such as a byte-order mark,
    // would fail.
    QCOMPARE(file.readAll(), csv);
}

void TestExportSheet::csvOfExport()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sheet.csv"));
    const QList<SheetCell> cells = exportCells(numberedImage(3));
    const QString written = writeCsv(path, cells);
    QVERIFY2(written.isEmpty(), qPrintable(written));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    // Three identity rows, three empty rows, the title row and three readings make 10 lines.
    QCOMPARE(csv.count("\r\n"), 10);
    QVERIFY(csv.contains("\r\n,,,,\r\n,,,,\r\n,,,,\r\nIndex,Torque Data,Unit,Date,Time\r\n"));

    // Every cell shows its exact text once the spreadsheet has read the ="..." form.
    CsvGrid expected = expectedGrid(cells);
    CsvGrid shown = parseCsv(csv);
    QCOMPARE(shown.size(), expected.size());
    for (qsizetype row = 0; row < expected.size(); ++row) {
        QCOMPARE(shown[row].size(), expected[row].size());
        for (qsizetype column = 0; column < expected[row].size(); ++column)
            QCOMPARE(spreadsheetText(shown[row][column].text), expected[row][column].text);
    }
}

// The CSV as a spreadsheet imports it with its usual settings (formulas evaluated, numbers and
// dates detected): every cell is text and shows exactly the exported text, control bytes as
// U+FFFD.
void TestExportSheet::csvInCalc()
{
    if (m_soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed; the CSV cannot be read back");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("awkward.csv"));
    const QList<SheetCell> cells = exportCells(awkwardImage());
    const QString written = writeCsv(path, cells);
    QVERIFY2(written.isEmpty(), qPrintable(written));

    QString error;
    // Comma, quote, UTF-8, from line 1, standard columns, formulas evaluated.
    const QByteArray csv = convertWithCalc(
        path, &error, {QStringLiteral("--infilter=CSV:44,34,76,1,,0,false,true,false,false,true")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const CsvGrid grid = parseCsv(csv);
    CsvGrid expected = expectedGrid(cells);
    // The writer replaces C0 controls, DEL and C1 controls with U+FFFD, so the expected text gets
    // the same replacement first; 0xA0 and above are kept.
    for (auto &row : expected) {
        for (auto &field : row) {
            QString text = QString::fromUtf8(field.text);
            for (QChar &c : text) {
                if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
                    c = QChar::ReplacementCharacter;
            }
            field.text = text.toUtf8();
        }
    }
    QCOMPARE(grid.size(), expected.size());
    for (qsizetype row = 0; row < expected.size(); ++row) {
        QCOMPARE(grid[row].size(), expected[row].size());
        for (qsizetype column = 0; column < expected[row].size(); ++column)
            QVERIFY2(grid[row][column] == expected[row][column],
                     qPrintable(QStringLiteral("row %1 column %2: got %3\"%4\"")
                                    .arg(row + 1)
                                    .arg(column + 1)
                                    .arg(grid[row][column].quoted ? QString()
                                                                  : QStringLiteral("unquoted "))
                                    .arg(QString::fromUtf8(grid[row][column].text))));
    }
}

void TestExportSheet::unwritableFolder_data()
{
    QTest::addColumn<bool>("workbook");
    QTest::addColumn<QString>("folder");
    // Even root cannot create anything below a regular file.
    QTest::newRow("workbook below a file") << true << QStringLiteral("blocker/sub");
    // The writer must not create a missing folder; the check below finds only the blocker.
    QTest::newRow("workbook, missing folder") << true << QStringLiteral("missing");
    QTest::newRow("CSV below a file") << false << QStringLiteral("blocker/sub");
    QTest::newRow("CSV, missing folder") << false << QStringLiteral("missing");
}

void TestExportSheet::unwritableFolder()
{
    QFETCH(bool, workbook);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();

    const QString path = dir.filePath(folder + (workbook ? "/Torque.xlsx" : "/Torque.csv"));
    const QList<SheetCell> cells = exportCells(numberedImage(3));
    const QString error = workbook ? writeWorkbook(path, cells) : writeCsv(path, cells);
    // The error must name the target file itself, in native separators.
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));

    // Neither a folder nor a temporary file may appear, and the blocker keeps its bytes.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("blocker")});
    QVERIFY(blocker.open(QIODevice::ReadOnly));
    QCOMPARE(blocker.readAll(), QByteArray("not a folder"));
}

QTEST_GUILESS_MAIN(TestExportSheet)
#include "tst_exportsheet.moc"
