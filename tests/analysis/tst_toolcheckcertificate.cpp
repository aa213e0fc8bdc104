// The tool-check certificate as a reader sees it: its text read back with pdftotext.

#include "pdftext.h"
#include "testfiles.h"
#include "testimage.h"
#include "testtool.h"
#include "toolcertificate.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

// Builds a tool-check image from the torque strings, handing the same unit both to inUnit and to
// the image; the default N-m is the unit that every expected certificate line in this file spells
// out.
TorqueImage imageOf(const QList<QByteArray> &torques, const QByteArray &unit = "N-m")
{
    return toolCheckImage(inUnit(torques, unit), unit);
}

// W-17 with the standard's permissible deviation instead of a typed one.
Tool w17()
{
    Tool tool = wrenchW17(100, 20, std::nullopt);
    // signedFailingCheck searches the certificate for exactly this description, so it has to come
    // out verbatim.
    tool.description = QStringLiteral("Click wrench, bay 3");
    return tool;
}

// A fixed offset of 3600 seconds, so every time stamped with it prints as "+01:00", the form the
// expected check time and signature line require.
const QTimeZone kZone = QTimeZone(3600);

} // namespace

class TstToolCheckCertificate : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test; since every test reads its PDF back through pdftotext, skipping here
    // when the tool is absent skips them all.
    void init()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils (pdftotext) is not installed");
        QVERIFY(m_dir.isValid());
    }
    void signedFailingCheck();
    void manyReadingsNumberEveryPage();
    void writeFailureKeepsTheFile();
    void typedTextShownPlainly();

private:
    // Made once with the test object and shared by every test; each test writes a file of its own
    // name into it, and writeFailureKeepsTheFile also creates a folder there.
    QTemporaryDir m_dir;
};

void TstToolCheckCertificate::signedFailingCheck()
{
    // The readings lie near 20, 60 and 100 in groups of five; only the eighth strays: (62.6 - 60)
    // / 60 = +4.333 %, beyond the ±4 % allowed, which is why the loop below expects OUT OF
    // TOLERANCE on reading 8 alone.
    const QList<QByteArray> readings = {"20.1",  "19.9", "20.2",  "19.8",  "20.0",
                                        "60.2",  "59.7", "62.6",  "60.1",  "59.9",
                                        "100.3", "99.6", "100.0", "101.1", "99.2"};
    CheckSettings settings;
    settings.checked = QDateTime(QDate(2026, 12, 13), QTime(10, 15, 0), kZone);
    settings.temperature = 21.5;
    settings.humidity = 45;
    settings.operatorName = QStringLiteral("<b>Ann</b> Smith");
    CertificateContent content;
    // runCheck returns an empty string when it succeeds and fills content.check, which the
    // certificate is then written from.
    QCOMPARE(runCheck(w17(), imageOf(readings), settings, &content.check), QString());
    // The same hash goes into the content and into the signature; the certificate is expected to
    // show only its first twelve characters.
    content.checkHash =
        QStringLiteral("3f9a0c7e5b21d4e8aa0011223344556677889900aabbccddeeff001122334455");
    content.signatures.append(
        {QStringLiteral("ann"), QStringLiteral("Ann Smith"), QStringLiteral("checked"),
         QDateTime(QDate(2026, 12, 13), QTime(10, 20, 5), kZone), content.checkHash});

    const QString pdf = m_dir.filePath(QStringLiteral("w17.pdf"));
    QCOMPARE(writeCertificatePdf(pdf, content), QString());
    const QString text = pdfText(pdf);

    QVERIFY2(text.contains(QStringLiteral("Tool Check Certificate")), qPrintable(text));
    const QString flat = text.simplified(); // the paragraph wraps where the page ends
    QVERIFY(flat.contains(QStringLiteral("A conformance check of a hand torque tool against the "
                                         "permissible deviations of ISO 6789-1:2017. It is not a "
                                         "calibration to ISO 6789-2 and states no measurement "
                                         "uncertainty.")));
    QVERIFY(text.contains(QStringLiteral("W-17")));
    QVERIFY(text.contains(QStringLiteral("Click wrench, bay 3")));
    QVERIFY(text.contains(QStringLiteral("type II (setting), class A")));
    QVERIFY(text.contains(QStringLiteral("20 to 100 N-m")));
    QVERIFY(text.contains(
        QStringLiteral("±4 % (ISO 6789-1:2017, 5.1.5, type II class A, maximum above 10 N·m)")));
    QVERIFY(text.contains(QStringLiteral("TT-50")));
    QVERIFY(text.contains(QStringLiteral("SN-000417")));
    QVERIFY(text.contains(QStringLiteral("<b>Ann</b> Smith"))); // plain text, not markup
    // The checked time is printed with kZone's offset.
    QVERIFY(text.contains(QStringLiteral("2026-12-13 10:15:00 +01:00")));
    QVERIFY(text.contains(QStringLiteral("21.5 °C")));
    QVERIFY(text.contains(QStringLiteral("45 %")));
    for (int n = 1; n <= readings.size(); ++n) {
        // Reading number, value, as read, deviation and its verdict on one line; the one out of
        // tolerance is marked by its word, not only by a colour.
        const QString verdict =
            n == 8 ? QStringLiteral("OUT OF TOLERANCE") : QStringLiteral("within");
        // Whole line, multiline: number, value, value again with its unit, a signed percentage,
        // then the verdict. Replacing the escaped "\.0" with "(\.0)?" lets "20.0" match "20" or
        // "20.0", and "100.0" becomes "100(\.0)?", so the check holds either way the trailing zero
        // is printed.
        const QRegularExpression line(
            QStringLiteral("^\\s*%1\\s+%2\\s+%2 N-m\\s+[-+]?[0-9.]+\\s*%\\s+%3\\s*$")
                .arg(n)
                .arg(QRegularExpression::escape(QString::fromLatin1(readings[n - 1]))
                         .replace(QStringLiteral("\\.0"), QStringLiteral("(\\.0)?")),
                     verdict),
            QRegularExpression::MultilineOption);
        // On failure it prints the pattern and the text from the "Test point" heading onward, the
        // part where the readings table lies.
        QVERIFY2(text.contains(line),
                 qPrintable(line.pattern() + QLatin1Char('\n') +
                            text.mid(text.indexOf(QStringLiteral("Test point")))));
    }
    // The deviation of reading 8, worked out above, printed to three decimals.
    QVERIFY(
        text.contains(QRegularExpression(QStringLiteral("\\+4\\.333\\s*%\\s+OUT OF TOLERANCE"))));
    // One reading out of tolerance is expected to fail its point and the whole check.
    QVERIFY(text.contains(QStringLiteral("Point verdict: FAIL")));
    QVERIFY(text.contains(QStringLiteral("Overall verdict: FAIL")));
    // A day one year after the checked day is expected somewhere on the certificate.
    QVERIFY(text.contains(QStringLiteral("2027-12-13")));
    // The signature line: name, login in brackets, role, signing time with offset, then "check"
    // and the hash cut to twelve characters.
    QVERIFY(text.contains(QStringLiteral(
        "Ann Smith (ann), checked, 2026-12-13 10:20:05 +01:00, check 3f9a0c7e5b21")));
    QVERIFY(text.contains(QStringLiteral("3f9a0c7e5b21")));
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("Checked by\\s+Date\\s+Signature"))));
    // The total is taken from page 1's footer, and the certificate must also carry a footer
    // reading "Page N of N" with that total.
    const auto first = QRegularExpression(QStringLiteral("Page 1 of (\\d+)")).match(text);
    QVERIFY(first.hasMatch());
    QVERIFY(text.contains(QStringLiteral("Page %1 of %1").arg(first.captured(1))));
}

void TstToolCheckCertificate::manyReadingsNumberEveryPage()
{
    QList<QByteArray> readings;
    // Readings 1 to 100 run 25.0 to 25.6 (n = 3 gives 25.3) and 101 to 200 run 74.6 to 75.0 (n =
    // 103 gives 74.7); the worst deviation, 0.6 / 25 = 2.4 %, stays inside ±4 %, hence the Pass
    // expected.
    for (int n = 1; n <= 200; ++n)
        readings.append(
            QByteArray::number(n <= 100 ? 25 + (n % 7) * 0.1 : 75 - (n % 5) * 0.1, 'f', 1));
    CheckSettings settings;
    // Two points, 25 and 75, with 100 readings each, so the 200 readings divide at the hundredth.
    QCOMPARE(parsePoints(QStringLiteral("25,75"), &settings), QString());
    settings.perPoint = 100;
    settings.checked = QDateTime(QDate(2026, 12, 13), QTime(9, 0), kZone);
    CertificateContent content;
    QCOMPARE(runCheck(w17(), imageOf(readings), settings, &content.check), QString());
    QCOMPARE(content.check.verdict, CheckVerdict::Pass);

    const QString pdf = m_dir.filePath(QStringLiteral("many.pdf"));
    QCOMPARE(writeCertificatePdf(pdf, content), QString());
    const QString text = pdfText(pdf);
    // Every footer is collected; the loop below requires them numbered 1 to total in order, one
    // per page, and more than one page so the table must run over a page break.
    const QRegularExpression pageFooter(QStringLiteral("Page (\\d+) of (\\d+)"));
    QList<int> pages;
    int total = 0;
    for (auto it = pageFooter.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        pages.append(match.captured(1).toInt());
        total = match.captured(2).toInt();
        QCOMPARE(match.captured(2).toInt(), total);
    }
    QVERIFY(total > 1);
    QCOMPARE(pages.size(), total);
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(pages[i], i + 1);
    // Each reading number must start a line, so no row is lost where a page ends.
    for (int n = 1; n <= 200; ++n)
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("^\\s*%1\\s+").arg(n),
                                                  QRegularExpression::MultilineOption)),
                 qPrintable(QString::number(n)));
    // No signature was appended to the content, and the certificate says so.
    QVERIFY(text.contains(QStringLiteral("No electronic signature.")));
    QVERIFY(text.contains(QStringLiteral("Overall verdict: PASS")));
}

void TstToolCheckCertificate::writeFailureKeepsTheFile()
{
    CheckSettings settings;
    CertificateContent content;
    QCOMPARE(runCheck(w17(), imageOf({"20", "60", "100"}), settings, &content.check), QString());

    // The parent folder does not exist; the message must begin with the fixed phrase and name the
    // file.
    const QString missing = m_dir.filePath(QStringLiteral("no-such-folder/cert.pdf"));
    const QString problem = writeCertificatePdf(missing, content);
    QVERIFY2(problem.startsWith(QStringLiteral("Cannot write the certificate ")) &&
                 problem.contains(QStringLiteral("cert.pdf")),
             qPrintable(problem));

    // An existing folder with a PDF's name: writing there must fail and leave the folder in place
    // as a directory.
    const QString folder = m_dir.filePath(QStringLiteral("a-folder.pdf"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(!writeCertificatePdf(folder, content).isEmpty());
    QVERIFY(QFileInfo(folder).isDir());
}

// Texts typed into the register are drawn as they read: a right-to-left override cannot reorder
// them and a control character shows as an escape.
void TstToolCheckCertificate::typedTextShownPlainly()
{
    Tool tool = w17();
    // U+202E is a right-to-left override, U+202C ends it, and \a is the control character 7 placed
    // before "side"; the expected line has both direction marks gone and the bell shown as the
    // four characters \x07.
    tool.description = QStringLiteral("bay 3 \u202Eevil\u202C left\aside");
    CheckSettings settings;
    settings.checked = QDateTime(QDate(2026, 12, 13), QTime(10, 15, 0), kZone);
    CertificateContent content;
    QCOMPARE(runCheck(tool, imageOf({"20", "60", "100"}), settings, &content.check), QString());
    const QString pdf = m_dir.filePath(QStringLiteral("typed.pdf"));
    QCOMPARE(writeCertificatePdf(pdf, content), QString());
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("Description : bay 3 evil left\\x07side")),
             qPrintable(text));
}

QTEST_MAIN(TstToolCheckCertificate)
#include "tst_toolcheckcertificate.moc"
