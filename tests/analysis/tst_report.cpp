// The report as a reader finds it: the PDF's text read back with pdftotext.

#include "analysisreport.h"
#include "pagelayout.h"
#include "testimage.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

struct Slot {
    QByteArray torque;
    QByteArray unit;
    QByteArray time = "081500";
};

TorqueImage imageOf(const QList<Slot> &rows)
{
    TestImage image;
    image.model("TQ-50").serial("SN-7Q41").firmware("12").unit("N-m");
    for (const Slot &row : rows)
        image.reading(row.torque, row.unit, "24/05/01", row.time);
    return image;
}

// pdftotext's reading of the whole PDF, in reading order (no layout), so wrapped lines and
// table cells come out one after another.
QString pdfText(const QString &pdf, bool layout = false)
{
    QProcess p;
    QStringList arguments;
    if (layout)
        arguments << QStringLiteral("-layout");
    p.start(QStringLiteral("pdftotext"), arguments << pdf << QStringLiteral("-"));
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pages_data();
    void pages();
    void firstPage();
    void plainText_data();
    void plainText();
    void readingCells();

private:
    QString write(const ReportContent &content, const QString &name);
    QTemporaryDir m_dir;
};

void TestReport::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("poppler-utils (pdftotext) is not installed");
    QVERIFY(m_dir.isValid());
}

QString TestReport::write(const ReportContent &content, const QString &name)
{
    const QString path = m_dir.filePath(name);
    const QString error = writeReportPdf(path, content);
    return error.isEmpty() ? path : QString();
}

void TestReport::pages_data()
{
    QTest::addColumn<int>("noteLines");
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("readings");
    QTest::newRow("150-line note") << 150 << 1 << 10;
    QTest::newRow("9 units") << 0 << 9 << 27;
    QTest::newRow("200 readings, note and 3 units") << 40 << 3 << 200;
}

void TestReport::pages()
{
    QFETCH(int, noteLines);
    QFETCH(int, units);
    QFETCH(int, readings);
    QList<Slot> rows;
    for (int n = 0; n < readings; ++n)
        rows.append({QByteArray::number(10 + n % 7 * 0.25, 'f', 2),
                     "U" + QByteArray::number(n % units + 1)});
    ReportContent content;
    content.image = imageOf(rows);
    content.created = QDateTime::currentDateTime();
    QStringList note;
    for (int i = 1; i <= noteLines; ++i)
        note << QStringLiteral("Note line %1 of the repair log").arg(i);
    content.note = note.join(QLatin1Char('\n'));

    const QString pdf = write(content, QStringLiteral("pages.pdf"));
    QVERIFY(!pdf.isEmpty());
    const QString text = pdfText(pdf);
    // Every line of the note, in order, none cut off by a page's end.
    qsizetype from = 0;
    for (int i = 1; i <= noteLines; ++i) {
        const QString line = QStringLiteral("Note line %1 of the repair log").arg(i);
        const qsizetype at = text.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(line));
        from = at + line.size();
    }
    // Every unit named in the figures, and every reading listed.
    for (int u = 1; u <= units; ++u)
        QVERIFY2(text.contains(QStringLiteral("U%1").arg(u)), qPrintable(QString::number(u)));
    const QString layout = pdfText(pdf, true);
    for (int n = 1; n <= readings; ++n)
        QVERIFY2(
            layout.contains(QRegularExpression(
                QStringLiteral("^ *%1 +%2 +U").arg(n).arg(QString::fromLatin1(rows[n - 1].torque)),
                QRegularExpression::MultilineOption)),
            qPrintable(QString::number(n)));

    // Every page carries "Page x of y" and the running header; the count is the PDF's own.
    const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    const int count = int(pages.size());
    QVERIFY(count >= 2);
    for (int p = 1; p <= count; ++p) {
        QVERIFY2(pages[p - 1].contains(QStringLiteral("Page %1 of %2").arg(p).arg(count)),
                 qPrintable(QString::number(p)));
        QVERIFY(pages[p - 1].contains(QStringLiteral("Readings Analysis - TQ-50 SN-7Q41")));
    }
}

void TestReport::firstPage()
{
    ReportContent content;
    content.image = imageOf({{"15.00", "N-m"}, {"15.00", "N-m"}, {"15.01", "N-m"}});
    content.image.RecordCount = -5;
    content.created = QDateTime(QDate(2026, 12, 13), QTime(8, 15, 0), QTimeZone(3600));
    content.source = QStringLiteral("/data/line 4/tool 118.trq");
    const QString pdf = write(content, QStringLiteral("first.pdf"));
    QVERIFY(!pdf.isEmpty());
    const QString first = pdfText(pdf).split(QLatin1Char('\f')).first();
    const QString id = reportId(content);
    QVERIFY(
        QRegularExpression(QStringLiteral("^R-\\d{8}-\\d{6}-[0-9A-F]{6}$")).match(id).hasMatch());
    QVERIFY(first.contains(QStringLiteral("Report : ") + id));
    QVERIFY(first.contains(QStringLiteral("/data/line 4/tool 118.trq")));
    // The local time with its offset from UTC.
    QVERIFY2(first.contains(QRegularExpression(QStringLiteral(
                 "Created : \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC[+-]\\d\\d:\\d\\d"))),
             qPrintable(first));
    for (const char *label : {"Checked by", "Date", "Signature"})
        QVERIFY2(first.contains(QLatin1String(label)), label);
    // A negative count is no count of readings.
    QVERIFY(first.contains(QStringLiteral("Stored readings : none")));
    QVERIFY(!first.contains(QStringLiteral("-5 ")));
    // No nominal was given, so no row says it is not defined; the text is searchable.
    content.image.RecordCount = 3;
    const QString all = pdfText(write(content, QStringLiteral("figures.pdf")));
    QVERIFY(!all.contains(QStringLiteral("Nominal")));
    QVERIFY(all.contains(QStringLiteral("not defined")));
    QVERIFY(all.contains(QStringLiteral("15.003")));
}

void TestReport::plainText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("bell") << QStringLiteral("ring\aring") << QStringLiteral("ring\\x07ring");
    QTest::newRow("escape sequence")
        << QStringLiteral("\x1b[31mred") << QStringLiteral("\\x1b[31mred");
    QTest::newRow("right-to-left override")
        << QStringLiteral("W-\u202E811") << QStringLiteral("W-811");
    QTest::newRow("isolates and marks")
        << QStringLiteral("\u2067A\u2069\u200FB\u200E") << QStringLiteral("AB");
    QTest::newRow("C1 control") << QStringLiteral("a\u0085b") << QStringLiteral("a\\x85b");
    QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("a    b");
    QTest::newRow("line break on one line") << QStringLiteral("a\nb") << QStringLiteral("a\\x0ab");
}

void TestReport::plainText()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QCOMPARE(printableText(typed), shown);
    QCOMPARE(printableText(QStringLiteral("a\r\nb\rc"), true), QStringLiteral("a\nb\nc"));

    // In the PDF, the operator's text reads back as shown.
    ReportContent content;
    content.image = imageOf({{"1.5", "N-m"}});
    content.created = QDateTime::currentDateTime();
    content.toolId = QStringLiteral("X") + typed + QStringLiteral("Y");
    const QString pdf = write(content, QStringLiteral("plain.pdf"));
    QVERIFY(!pdf.isEmpty());
    const QString text = pdfText(pdf);
    QVERIFY2(
        text.contains(QStringLiteral("Tool ID : X") + shown.simplified() + QStringLiteral("Y")) ||
            text.contains(QStringLiteral("Tool ID : X") + shown + QStringLiteral("Y")),
        qPrintable(text.left(2000)));
}

void TestReport::readingCells()
{
    // A time reads as a time where it parses; a slot never written reads "not written".
    TorqueImage image = imageOf({{"1.5", "N-m", "081500"}, {"1.6", "N-m", "0815xx"}, {"", ""}});
    image.storeRecord(3, QByteArray(128, '\0'));
    ReportContent content;
    content.image = image;
    content.created = QDateTime::currentDateTime();
    const QString pdf = write(content, QStringLiteral("cells.pdf"));
    QVERIFY(!pdf.isEmpty());
    const QString text = pdfText(pdf, true);
    QVERIFY(
        text.contains(QRegularExpression(QStringLiteral("^ *1 +1\\.5 +N-m +24/05/01 +08:15:00 "),
                                         QRegularExpression::MultilineOption)));
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("^ *2 +1\\.6 +N-m +24/05/01 +0815xx "),
                                             QRegularExpression::MultilineOption)));
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("^ *3 +not written$"),
                                             QRegularExpression::MultilineOption)));
    QVERIFY(!text.contains(QStringLiteral("???")));
}

QTEST_MAIN(TestReport)
#include "tst_report.moc"
