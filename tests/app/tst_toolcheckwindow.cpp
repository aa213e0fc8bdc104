// The "Tool Check" window offscreen: it follows the session's readings after a download and
// after an Open, checks the chosen tool, saves the check and a signature in the archive, writes
// the certificate, and lists every tool with its last check and next due date.

#include "formrig.h"
#include "modalscript.h"
#include "pdftext.h"
#include "testimage.h"
#include "toolcheckwindow.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cmath>

namespace {

TorqueImage imageOf(const QList<QByteArray> &torques)
{
    return toolCheckImage(inUnit(torques));
}

QStringList column(const QTableWidget *table, int c)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, c) ? table->item(row, c)->text() : QString());
    return texts;
}

} // namespace

class TstToolCheckWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void followsDownloadSavesSignsAndLists();
    void followsOpenWithTypedPoints();
    void badToolInputStoresNothing();
    void overdueToolsAreMarked();
    void openedFromTheFileMenu();
    void printedCertificate();

private:
    ToolCheckWindow::ArchiveOpener opener() const
    {
        const QString location =
            QStringLiteral("sqlite:") + m_dir->filePath(QStringLiteral("a.sqlite"));
        return [location] {
            return Archive::open(*parseArchiveLocation(location).location);
        };
    }
    void addW17(ToolCheckWindow &window);

    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstToolCheckWindow::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    QStandardPaths::setTestModeEnabled(true);
}

void TstToolCheckWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("VARNIX_ARCHIVE", QFile::encodeName(m_dir->filePath(QStringLiteral("menu.sqlite"))));
}

void TstToolCheckWindow::addW17(ToolCheckWindow &window)
{
    child<QLineEdit>(window, "newToolId")->setText(QStringLiteral("W-17"));
    child<QLineEdit>(window, "newToolDescription")->setText(QStringLiteral("Click wrench"));
    child<QComboBox>(window, "newToolType")->setCurrentText(QStringLiteral("II"));
    child<QComboBox>(window, "newToolClass")->setCurrentText(QStringLiteral("A"));
    child<QLineEdit>(window, "newToolRangeStart")->setText(QStringLiteral("20"));
    child<QLineEdit>(window, "newToolMaximum")->setText(QStringLiteral("100"));
    child<QComboBox>(window, "newToolUnit")->setCurrentText(QStringLiteral("N-m"));
    child<QLineEdit>(window, "newToolTolerance")->setText(QStringLiteral("4"));
    child<QSpinBox>(window, "newToolInterval")->setValue(365);
    QTest::mouseClick(child<QPushButton>(window, "newToolAdd"), Qt::LeftButton);
}

// Follows a fifteen-reading download into a failing check, then saves it, signs it, writes the
// certificate PDF and lists the tool again from a second window. The order matters: Sign is
// enabled only after Save, and the signature must carry the same hash as the saved check.
void TstToolCheckWindow::followsDownloadSavesSignsAndLists()
{
    FormRig rig;
    FakeTester tester(15);
    // Builds reading n in the tester's line layout: the 1-based number right-justified to 4
    // characters, then the value taken from kW17Readings[n - 1] right-justified to 8, then the
    // unit and the date field.
    tester.reading = [](int n, int) {
        return QByteArray::number(n).rightJustified(4, ' ') +
               kW17Readings[n - 1].rightJustified(8, ' ') + "N-m    " + " 26/12/13101500";
    };
    rig.attach(tester);
    ToolCheckWindow window(rig.session, rig.dialogs, opener());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Tool Check"));
    auto *tools = child<QTableWidget>(window, "toolCheckTools");
    QCOMPARE(tools->rowCount(), 0);
    // With no tool registered there is nothing to check yet, so check() is empty.
    QVERIFY(!window.check());

    addW17(window);
    QCOMPARE(rig.dialogs.messages.size(), 0);
    QCOMPARE(tools->rowCount(), 1);
    QCOMPARE(child<QComboBox>(window, "toolCheckTool")->currentText(), QStringLiteral("W-17"));
    // Column 7 holds the next due date; a tool with no stored check shows "never checked" instead
    // of a date.
    QVERIFY(tools->item(0, 7)->text().contains(QStringLiteral("never checked")));
    // No readings yet: no check, and the window says why.
    QVERIFY(!window.check());
    QVERIFY(child<QLabel>(window, "toolCheckMessage")
                ->text()
                .contains(QStringLiteral("0 readings with a value for 3 test points")));
    QVERIFY(!child<QPushButton>(window, "toolCheckSave")->isEnabled());

    // The download goes through the main form into the session, and the window follows the session
    // without being told.
    rig.form.MnuDownLoad_Click();

    QVERIFY(window.check());
    QCOMPARE(window.check()->verdict, CheckVerdict::Fail);
    const auto *readings = child<QTableWidget>(window, "toolCheckReadings");
    QCOMPARE(readings->rowCount(), 15);
    QStringList expected(15, QStringLiteral("within"));
    // Only reading 8 (index 7) is out; its +4.333 % deviation is beyond the tolerance of 4 that
    // addW17 sets, so the whole check fails.
    expected[7] = QStringLiteral("OUT OF TOLERANCE");
    QCOMPARE(column(readings, 5), expected);
    QVERIFY(readings->item(7, 5)->font().bold()); // more than its colour
    QCOMPARE(readings->item(7, 4)->text(), QStringLiteral("+4.333 %"));
    QVERIFY(child<QLabel>(window, "toolCheckVerdict")
                ->text()
                .startsWith(QStringLiteral("Verdict: FAIL")));

    child<QLineEdit>(window, "toolCheckTemperature")->setText(QStringLiteral("21.5"));
    child<QLineEdit>(window, "toolCheckHumidity")->setText(QStringLiteral("45"));
    child<QLineEdit>(window, "toolCheckOperator")->setText(QStringLiteral("Ann Smith"));
    // setText never emits editingFinished, so the test emits it to make the window take in the
    // typed operator, temperature and humidity.
    emit child<QLineEdit>(window, "toolCheckOperator")->editingFinished();
    QCOMPARE(window.check()->temperature, 21.5);
    QCOMPARE(window.check()->operatorName, QStringLiteral("Ann Smith"));

    QVERIFY(!child<QPushButton>(window, "toolCheckSign")->isEnabled());
    QTest::mouseClick(child<QPushButton>(window, "toolCheckSave"), Qt::LeftButton);
    QCOMPARE(rig.dialogs.messages.size(), 0);
    // After one save the Save button turns off and Sign turns on; a second click cannot store the
    // same check twice.
    QVERIFY(!child<QPushButton>(window, "toolCheckSave")->isEnabled());
    QVERIFY(child<QPushButton>(window, "toolCheckSign")->isEnabled());
    QCOMPARE(tools->item(0, 6)->text(), QStringLiteral("fail"));
    // The next due date is today plus the 365-day interval from addW17, in ISO form, the same as
    // in the tools table.
    const QString nextDue = QDate::currentDate().addDays(365).toString(Qt::ISODate);
    QCOMPARE(tools->item(0, 7)->text(), nextDue);
    const QString hash = window.certificateContent().checkHash;
    QCOMPARE(hash.size(), 64);

    // The Sign click opens a modal dialog and blocks until it closes, so the script that fills in
    // and accepts that dialog must be queued before the click.
    ModalScript script;
    script.then("QDialog", [](QWidget *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("signFullName"))
            ->setText(QStringLiteral("Ann Smith"));
        dialog->findChild<QComboBox *>(QStringLiteral("signMeaning"))
            ->setCurrentText(QStringLiteral("approved"));
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("signButtons"))
            ->button(QDialogButtonBox::Ok)
            ->click();
    });
    QTest::mouseClick(child<QPushButton>(window, "toolCheckSign"), Qt::LeftButton);
    QVERIFY2(script.ok(), qPrintable(script.failure()));
    const QList<CheckSignature> signatures = window.certificateContent().signatures;
    QCOMPARE(signatures.size(), 1);
    QCOMPARE(signatures.first().fullName, QStringLiteral("Ann Smith"));
    QCOMPARE(signatures.first().meaning, QStringLiteral("approved"));
    QCOMPARE(signatures.first().loginName, archiveLogin());
    // The signature is bound to the hash of the saved check, and the login name comes from
    // archiveLogin().
    QCOMPARE(signatures.first().checkHash, hash);

    const QString pdf = m_dir->filePath(QStringLiteral("w17.pdf"));
    // The save answer has no extension, yet the file is expected at w17.pdf, so the window adds
    // ".pdf" itself.
    rig.dialogs.saveAnswers << m_dir->filePath(QStringLiteral("w17"));
    QTest::mouseClick(child<QPushButton>(window, "toolCheckSaveCertificate"), Qt::LeftButton);
    QCOMPARE(rig.dialogs.messages.size(), 0);
    QVERIFY(QFileInfo::exists(pdf));
    // The text checks run only when pdftotext is installed; otherwise only the file's existence is
    // checked.
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(QStringLiteral("W-17")));
        // This string ends in a character outside ASCII, so the check also shows that such text
        // reaches the PDF intact.
        QVERIFY(text.contains(QStringLiteral("SN0042-7781-A\u00B5")));
        QVERIFY(text.contains(QStringLiteral("Overall verdict: FAIL")));
        QVERIFY(text.contains(QStringLiteral("Ann Smith (%1), approved").arg(archiveLogin())));
        // The certificate prints only the first kShortHashLength characters of the hash.
        QVERIFY(text.contains(hash.left(kShortHashLength)));
    }

    // Another window on the same archive (the program started again) lists the same.
    ToolCheckWindow again(rig.session, rig.dialogs, opener());
    // A fresh window built from the same opener reads the register back from a.sqlite, so the row,
    // the verdict and the due date survive the first window.
    const auto *listed = child<QTableWidget>(again, "toolCheckTools");
    QCOMPARE(listed->rowCount(), 1);
    QCOMPARE(listed->item(0, 0)->text(), QStringLiteral("W-17"));
    QCOMPARE(listed->item(0, 6)->text(), QStringLiteral("fail"));
    QCOMPARE(listed->item(0, 7)->text(), nextDue);
}

// With points 25 and 50 at two readings each, the first four readings are used: 25.5 and 24.5 are
// 2 % from 25, and 51.0 and 49.0 are 2 % from 50, all within 4, so the check passes.
void TstToolCheckWindow::followsOpenWithTypedPoints()
{
    FormRig rig;
    ToolCheckWindow window(rig.session, rig.dialogs, opener());
    addW17(window);
    child<QLineEdit>(window, "toolCheckPoints")->setText(QStringLiteral("25,50"));
    child<QSpinBox>(window, "toolCheckPerPoint")->setValue(2);

    // replaceImage puts new readings in the session the way an Open would; the window recomputes
    // from them at once.
    rig.session.replaceImage(imageOf({"25.5", "24.5", "51.0", "49.0", "70"}));
    QVERIFY(window.check());
    QCOMPARE(window.check()->verdict, CheckVerdict::Pass);
    QCOMPARE(window.check()->points.size(), 2);
    QCOMPARE(window.check()->points[1].set, 50.0);
    QCOMPARE(child<QTableWidget>(window, "toolCheckReadings")->rowCount(), 4);
    // Reading 5 is left over, and the window says so.
    QVERIFY(child<QLabel>(window, "toolCheckMessage")
                ->text()
                .contains(QStringLiteral("Readings 5 were not used")));

    // One point that is not a number leaves no check at all. The message quotes the bad token, and
    // the certificate cannot be saved.
    child<QLineEdit>(window, "toolCheckPoints")->setText(QStringLiteral("25,fifty"));
    emit child<QLineEdit>(window, "toolCheckPoints")->editingFinished();
    QVERIFY(!window.check());
    QCOMPARE(child<QLabel>(window, "toolCheckMessage")->text(),
             QStringLiteral("The test point \"fifty\" is not a number."));
    QVERIFY(!child<QPushButton>(window, "toolCheckSaveCertificate")->isEnabled());
}

// Each refused add shows exactly one message and stores nothing, so the table keeps the single
// W-17 row.
void TstToolCheckWindow::badToolInputStoresNothing()
{
    FormRig rig;
    ToolCheckWindow window(rig.session, rig.dialogs, opener());
    addW17(window);
    QCOMPARE(rig.dialogs.messages.size(), 0);

    // The second addW17 refills every field. Only the id and the maximum are changed below, so the
    // later attempts differ from a valid tool in one field each.
    addW17(window); // the same id again
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY(rig.dialogs.messages.last().text.contains(QStringLiteral("The tool id W-17 is taken")));

    child<QLineEdit>(window, "newToolId")->setText(QStringLiteral("W-18"));
    child<QLineEdit>(window, "newToolMaximum")->setText(QStringLiteral("0"));
    QTest::mouseClick(child<QPushButton>(window, "newToolAdd"), Qt::LeftButton);
    QCOMPARE(rig.dialogs.messages.size(), 2);
    QVERIFY(
        rig.dialogs.messages.last().text.contains(QStringLiteral("maximum 0 is not above zero")));
    // The typed fields stay for the operator to correct.
    QCOMPARE(child<QLineEdit>(window, "newToolId")->text(), QStringLiteral("W-18"));

    child<QLineEdit>(window, "newToolMaximum")->setText(QStringLiteral("ten"));
    QTest::mouseClick(child<QPushButton>(window, "newToolAdd"), Qt::LeftButton);
    QCOMPARE(rig.dialogs.messages.size(), 3);
    QCOMPARE(rig.dialogs.messages.last().text, QStringLiteral("\"ten\" is not a number."));
    QCOMPARE(child<QTableWidget>(window, "toolCheckTools")->rowCount(), 1);
}

// A pass dated two years back is written straight through ToolRegister. With the 365-day interval
// its due date lies a year in the past, so the date is marked OVERDUE and set in bold.
void TstToolCheckWindow::overdueToolsAreMarked()
{
    FormRig rig;
    ToolCheckWindow window(rig.session, rig.dialogs, opener());
    addW17(window);
    {
        // A check of two years ago, stored behind the window's back.
        std::unique_ptr<Archive> archive = opener()().archive;
        QVERIFY(archive);
        ToolRegister reg(*archive);
        CheckSettings settings;
        settings.perPoint = 1;
        settings.checked = QDateTime::currentDateTime().addYears(-2);
        CheckResult result;
        // runCheck returns an empty string on success and fills result. The readings equal the
        // expected values, one per point, so the stored verdict is pass.
        QCOMPARE(runCheck(reg.read().tool(QStringLiteral("W-17"))->tool,
                          imageOf({"20", "60", "100"}), settings, &result),
                 QString());
        QVERIFY(reg.saveCheck(result, {}).ok());
    }
    // The window does not see writes made behind its back until refreshTools rereads the register.
    window.refreshTools();
    const auto *tools = child<QTableWidget>(window, "toolCheckTools");
    QCOMPARE(tools->item(0, 6)->text(), QStringLiteral("pass"));
    QVERIFY2(tools->item(0, 7)->text().endsWith(QStringLiteral(" OVERDUE")),
             qPrintable(tools->item(0, 7)->text()));
    QVERIFY(tools->item(0, 7)->font().bold());
}

// The menu item opens one ToolCheckWindow as a child of the form. A second trigger reuses it
// rather than making another, and tools go to the archive named by VARNIX_ARCHIVE.
void TstToolCheckWindow::openedFromTheFileMenu()
{
    FormRig rig;
    QAction *item = rig.item("MnuCheckTool");
    QVERIFY(item);
    QVERIFY(item->isEnabled());
    item->trigger();
    auto *window = rig.form.findChild<ToolCheckWindow *>();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    item->trigger();
    QCOMPARE(rig.form.findChildren<ToolCheckWindow *>().size(), 1);
    // The archive in force ($VARNIX_ARCHIVE here) holds the register.
    addW17(*window);
    QCOMPARE(rig.dialogs.messages.size(), 0);
    QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("menu.sqlite"))));
}

// Print stays off until a check exists. After printing, the PDF must show the certificate title,
// the passing verdict and a "Page 1 of" footer.
void TstToolCheckWindow::printedCertificate()
{
    FormRig rig;
    ToolCheckWindow window(rig.session, rig.dialogs, opener());
    addW17(window);
    auto *print = child<QPushButton>(window, "toolCheckPrint");
    QVERIFY(!print->isEnabled()); // nothing to print before there is a check
    rig.session.replaceImage(imageOf({"20.2", "60.1", "99.5"}));
    child<QSpinBox>(window, "toolCheckPerPoint")->setValue(1);
    QVERIFY(window.check());
    QVERIFY(print->isEnabled());

    const QString output = m_dir->filePath(QStringLiteral("printed.pdf"));
    // onPrint receives the printer the window is about to use. Pointing it at a PDF file lets the
    // test read the output, and returning true stands for the user accepting the print dialog.
    rig.dialogs.onPrint = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        return true;
    };
    QTest::mouseClick(print, Qt::LeftButton);
    QCOMPARE(rig.dialogs.printDialogs, 1);
    QVERIFY(rig.dialogs.messages.isEmpty());
    QVERIFY(QFileInfo::exists(output));
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        const QString text = pdfText(output);
        QVERIFY2(text.contains(QStringLiteral("Tool Check Certificate")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Overall verdict: PASS")));
        QVERIFY(text.contains(QStringLiteral("Page 1 of")));
    }
}

QTEST_MAIN(TstToolCheckWindow)
#include "tst_toolcheckwindow.moc"
