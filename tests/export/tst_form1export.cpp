/*
 * Drives the main window to test exporting end to end. A torque file written with writeTorqueFile
 * is opened through the Open action, and this enables the export action and the toolbar button.
 * Each export then writes a new workbook into the folder named by VARNIX_EXPORT_DIR and asks the
 * dialogs object to open it. The dialogs objects take the file to open through openAnswers and
 * keep the opened URLs and the messages for inspection.
 */
#include "desktopopener.h"
#include "form1.h"
#include "memoryport.h"
#include "scripteddialogs.h"
#include "session.h"
#include "testimage.h"
#include "torquefile.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

// "&Export To Excel" and the "savetext" button on the real window: disabled until an image is
// there, then each writes a new workbook and hands it to the desktop, leaving the window alone.
class TestForm1Export : public QObject {
    Q_OBJECT
private slots:
    void exportFromMenuAndToolbar();
    void nothingOpensTheWorkbook();
};

void TestForm1Export::exportFromMenuAndToolbar()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("exports"));
    // The export folder does not exist yet; the exports must create it.
    qputenv("VARNIX_EXPORT_DIR", QFile::encodeName(folder));

    const TorqueImage image = TestImage().model("TQ-50").readings({"12.345", "12.345", "12.345"},
                                                                  "N-m", "12/12/26", "134510");
    const QString file = dir.filePath(QStringLiteral("three.trq"));
    QCOMPARE(writeTorqueFile(file, image), QString());

    Session session(std::make_unique<MemoryPort>());
    ScriptedDialogs dialogs;
    Form1 form(session, dialogs);
    form.show();
    auto *menu = form.findChild<QAction *>(QStringLiteral("MnuExport"));
    QAction *button = form.controls().button(7);
    QVERIFY(menu && button);
    QCOMPARE(menu->text(), QStringLiteral("&Export To Excel"));
    QCOMPARE(button->data().toString(), QStringLiteral("savetext"));
    // Both stay disabled until an image is loaded.
    QVERIFY(!menu->isEnabled());
    QVERIFY(!button->isEnabled());

    dialogs.openAnswers << file;
    form.findChild<QAction *>(QStringLiteral("MnuOpen"))->trigger();
    QVERIFY(menu->isEnabled());
    QVERIFY(button->isEnabled());
    // Kept to prove that exporting leaves the loaded image untouched and that the status text
    // changes.
    const TorqueImage opened = session.torqueImage();
    const QString status = form.controls().Bar1->text();

    menu->trigger();
    // Clicking the toolbar widget, rather than triggering the action, also checks that the button
    // is wired to the export.
    QTest::mouseClick(form.controls().Toolbar1->widgetForAction(button), Qt::LeftButton);

    const QStringList workbooks = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(workbooks.size(), 2);
    QCOMPARE(dialogs.openedUrls.size(), 2);
    // Two exports in a row must give two files, and each opened URL names one of them.
    QVERIFY(dialogs.openedUrls[0] != dialogs.openedUrls[1]);
    for (const QUrl &url : dialogs.openedUrls)
        QVERIFY2(workbooks.contains(QFileInfo(url.toLocalFile()).fileName()),
                 qPrintable(url.toString()));
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(session.torqueImage() == opened);
    QVERIFY(form.controls().Bar1->text() != status);
    // The status bar names the workbook just written.
    QCOMPARE(form.controls().Bar1->text(),
             QStringLiteral("STATUS : Exported to ") +
                 QDir::toNativeSeparators(dialogs.openedUrls[1].toLocalFile()));
    QVERIFY(menu->isEnabled());
    // Cleared so that the export folder does not carry over into the next test in this process.
    qunsetenv("VARNIX_EXPORT_DIR");
}

// An opener that exits 3 ("no method available"): the workbook stays written, the window says
// where it is, and the status bar names it as well.
void TestForm1Export::nothingOpensTheWorkbook()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("exports"));
    qputenv("VARNIX_EXPORT_DIR", QFile::encodeName(folder));
    // A shell script that exits with code 3 serves as the opener; it is made executable for its
    // owner below.
    const QString opener = dir.filePath(QStringLiteral("opener"));
    QFile script(opener);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 3\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    qputenv("VARNIX_OPENER", QFile::encodeName(opener));

    const TorqueImage image = TestImage().reading("12.345", "N-m", "12/12/26", "134510");
    const QString file = dir.filePath(QStringLiteral("one.trq"));
    QCOMPARE(writeTorqueFile(file, image), QString());

    Session session(std::make_unique<MemoryPort>());
    DesktopOpenerDialogs dialogs;
    Form1 form(session, dialogs);
    form.show();
    dialogs.openAnswers << file;
    form.findChild<QAction *>(QStringLiteral("MnuOpen"))->trigger();
    form.findChild<QAction *>(QStringLiteral("MnuExport"))->trigger();

    // QTRY_COMPARE keeps processing events and retries until the warning arrives, since the
    // opener's result comes back later; the variables are cleared only after that.
    QTRY_COMPARE(dialogs.messages.size(), 1);
    qunsetenv("VARNIX_OPENER");
    qunsetenv("VARNIX_EXPORT_DIR");
    const QStringList workbooks = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(workbooks.size(), 1);
    const QString written = QDir::toNativeSeparators(QDir(folder).filePath(workbooks[0]));
    // The opener was still asked to open exactly the one workbook.
    QCOMPARE(dialogs.openedUrls,
             QList<QUrl>{QUrl::fromLocalFile(QDir(folder).filePath(workbooks[0]))});
    QCOMPARE(dialogs.messages[0].style, vbExclamation);
    QVERIFY2(dialogs.messages[0].text.contains(written), qPrintable(dialogs.messages[0].text));
    QVERIFY2(dialogs.messages[0].text.contains(QStringLiteral("exited with code 3")),
             qPrintable(dialogs.messages[0].text));
    // The status bar names the workbook even though nothing opened it.
    QCOMPARE(form.controls().Bar1->text(), QStringLiteral("STATUS : Exported to ") + written);
}

QTEST_MAIN(TestForm1Export)
#include "tst_form1export.moc"
