#include "formrig.h"
#include "modalscript.h"
#include "testfiles.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>
#include <QWindow>

namespace {

// Outer size of the window at its minimum, in pixels (10000 x 8595 twips at 15 a pixel).
const QSize kMinimumOuter(667, 573);

QSize outerSize(const Form1 &form)
{
    return form.frameGeometry().size();
}

void resizeOuter(Form1 &form, QSize outer)
{
    form.resize(outer - (form.frameGeometry().size() - form.size()));
}

// "name|caption|flags" for each item of a menu, in display order.
QStringList describeMenu(const QMenu *menu)
{
    QStringList lines;
    for (const QAction *action : menu->actions()) {
        QString flags;
        if (action->isSeparator())
            flags = QStringLiteral("-");
        else
            flags = QLatin1String(action->isEnabled() ? "on" : "off") +
                    QLatin1String(action->isChecked() ? ",checked" : "");
        lines << action->objectName() + '|' + action->text() + '|' + flags;
    }
    return lines;
}

} // namespace

class TestForm1 : public QObject {
    Q_OBJECT
private slots:
    void startState();
    void menuTree();
    void toolbarButtons_data();
    void toolbarButtons();
    void treeNodes_data();
    void treeNodes();
    void resizing_data();
    void resizing();
    void minimisedLeavesLayout();
    void layoutFitsWindow();
    void selectComPort_data();
    void selectComPort();
    void toolbarDispatch_data();
    void toolbarDispatch();
    void toolbarKeysAreExact_data();
    void toolbarKeysAreExact();
    void exitClosesPort_data();
    void exitClosesPort();
    void userGuide_data();
    void userGuide();
    void userGuideRendered();
    void iconsShown();
};

void TestForm1::startState()
{
    FormRig rig;
    rig.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    Form1 &form = rig.form;

    QCOMPARE(form.windowTitle(), QStringLiteral("Kelto Trevalon"));
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(outerSize(form), kMinimumOuter);
    QCOMPARE(form.controls().Bar1->text(), QStringLiteral("STATUS"));
    QCOMPARE(form.controls().Label1->text(), QStringLiteral("Digital Torque Tester"));
    QCOMPARE(form.controls().Label11->text(), QStringLiteral("...."));
    QCOMPARE(form.controls().Label12->text(), QStringLiteral("...."));
    for (const QLabel *label : form.findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);

    QCOMPARE(form.controls().Grid1->rowCount(), 200);
    QCOMPARE(form.controls().Grid1->columnCount(), 5);
    QCOMPARE(rig.rowTexts(0), QStringList({"Index", "Torque Data", "Unit", "Date", "Time"}));
    for (int row = 1; row <= 200; ++row)
        QCOMPARE(rig.rowTexts(row), QStringList(5, QString()));
    // 720, -, 1080, 1150, 1080 twips; column 1 follows the window width.
    const QList<int> widths = {48, 66, 72, 77, 72};
    for (int c = 0; c < 5; ++c)
        QCOMPARE(form.controls().Grid1->columnWidth(c), widths[c]);
    QCOMPARE(form.controls().Grid1->currentRow(), 0); // row 1 of the designed grid
    QCOMPARE(form.controls().Grid1->currentColumn(), 4);
    QCOMPARE(form.focusWidget(), form.controls().Grid1);

    QCOMPARE(rig.commandStates(), FormRig::unlockedStates(false));
    QCOMPARE(rig.session.myComPort(), 1);
    QCOMPARE(rig.port->commPort(), 1);
    QCOMPARE(rig.port->opens, 0);
    QVERIFY(!form.timer1().isActive());
    QCOMPARE(form.timer1().interval(), 0); // FormRig shortened it from the designed 10 ms
    QVERIFY(!rig.session.tTimer().isActive());
    QVERIFY(!rig.session.oTimer().isActive());
    QCOMPARE(form.controls().Progress1->value(), 0);

    Session session(std::make_unique<MemoryPort>());
    ScriptedDialogs dialogs;
    Form1 designed(session, dialogs);
    QCOMPARE(designed.timer1().interval(), 10);
    QVERIFY(!designed.timer1().isActive());
}

void TestForm1::menuTree()
{
    FormRig rig;
    const QList<QMenu *> menus = {rig.form.menuBar()->findChild<QMenu *>("MnuFile"),
                                  rig.form.menuBar()->findChild<QMenu *>("MnuConfig"),
                                  rig.form.menuBar()->findChild<QMenu *>("MnuHelp")};
    QStringList titles;
    for (const QAction *action : rig.form.menuBar()->actions())
        titles << action->text();
    QCOMPARE(titles, QStringList({"&File", "&Config", "&Help"}));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(menus[i]);
        QCOMPARE(rig.form.menuBar()->actions()[i], menus[i]->menuAction());
        QVERIFY(menus[i]->menuAction()->isEnabled());
    }
    QCOMPARE(describeMenu(menus[0]), QStringList({
                                         "MnuDownLoad|&Down Load|on",
                                         "MnuS1||-",
                                         "MnuOpen|&Open|on",
                                         "MnuSave|&Save|off",
                                         "MnuS2||-",
                                         "MnuExport|&Export To Excel|off",
                                         "MnuAnalysis|&Analysis and Report...|off",
                                         "MnuHistory|Download &History...|on",
                                         "MnuCheckTool|&Check Tool...|on",
                                         "MnuS3||-",
                                         "MnuExit|E&xit|on",
                                     }));
    QCOMPARE(describeMenu(menus[1]), QStringList({
                                         "MnuCom1|COM &1|on,checked",
                                         "MnuCom2|COM &2|on",
                                         "MnuCOM3|COM &3|on",
                                         "MnuCOM4|COM &4|on",
                                         "MnuCOM5|COM &5|on",
                                         "MnuCOM6|COM &6|on",
                                         "MnuSPorts||-",
                                         "MnuSFind||-",
                                         "MnuFindTester|&Find Tester|on",
                                         "MnuArchive|&Archive...|on",
                                     }));
    QCOMPARE(describeMenu(menus[2]),
             QStringList({"MnuGuide|User &Guide|on", "MnuAbout|&About|on"}));
    for (QMenu *menu : menus) {
        for (const QAction *action : menu->actions())
            QVERIFY(action->shortcut().isEmpty());
    }
}

void TestForm1::toolbarButtons_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("key"); // empty: separator
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("1") << 1 << ""
                       << "" << true;
    QTest::newRow("2") << 2 << "link"
                       << "Down Load Data from TORQUE METER" << true;
    QTest::newRow("3") << 3 << ""
                       << "" << true;
    QTest::newRow("4") << 4 << "open"
                       << "Open Torque File" << true;
    QTest::newRow("5") << 5 << "save"
                       << "Save Torque File" << false;
    QTest::newRow("6") << 6 << ""
                       << "" << true;
    QTest::newRow("7") << 7 << "savetext"
                       << "Export Data to Microsoft Excel" << false;
    QTest::newRow("8") << 8 << ""
                       << "" << true;
    QTest::newRow("9") << 9 << "about"
                       << "About This Program" << true;
    QTest::newRow("10") << 10 << ""
                        << "" << true;
    // The addition follows the designed ten, which keep their numbers.
    QTest::newRow("11") << 11 << "analysis"
                        << "Readings Analysis and Report" << false;
}

void TestForm1::toolbarButtons()
{
    QFETCH(int, n);
    QFETCH(QString, key);
    QFETCH(QString, toolTip);
    QFETCH(bool, enabled);

    FormRig rig;
    QCOMPARE(rig.form.controls().Toolbar1->actions().size(), 11);
    QAction *button = rig.form.controls().button(n);
    QCOMPARE(rig.form.controls().Toolbar1->actions()[n - 1], button);
    QCOMPARE(button->isSeparator(), key.isEmpty());
    if (key.isEmpty())
        return;
    QCOMPARE(button->data().toString(), key);
    QCOMPARE(button->toolTip(), toolTip);
    QCOMPARE(button->isEnabled(), enabled);
    QVERIFY(!button->icon().isNull());
}

void TestForm1::treeNodes_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("parentKey");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "r_Mode"
                       << ""
                       << "Mode : ....";
    QTest::newRow("2") << 2 << "r_Unit"
                       << ""
                       << "Unit : ....";
    QTest::newRow("3") << 3 << "r_AM"
                       << ""
                       << "Auto Memory : ....";
    QTest::newRow("4") << 4 << "r_AR"
                       << ""
                       << "Auto Reset : ....";
    QTest::newRow("5") << 5 << "AR_Level"
                       << "r_AR"
                       << "Auto Reset Level : ..";
    QTest::newRow("6") << 6 << "r_GNG"
                       << ""
                       << "Go-NoGo Mode : ....";
    QTest::newRow("7") << 7 << "GNG_UpLevel"
                       << "r_GNG"
                       << "Go-NoGo Upper Level : ..";
    QTest::newRow("8") << 8 << "GNG_LowLevel"
                       << "r_GNG"
                       << "Go-NoGo Lower Level : ..";
    QTest::newRow("9") << 9 << "GNG_Sound"
                       << "r_GNG"
                       << "Go-NoGo Sound : ....";
    QTest::newRow("10") << 10 << "r_Res"
                        << ""
                        << "Decimal Place : ....";
}

void TestForm1::treeNodes()
{
    QFETCH(int, n);
    QFETCH(QString, key);
    QFETCH(QString, parentKey);
    QFETCH(QString, text);

    FormRig rig;
    QTreeWidget *tree = rig.form.controls().TreeView1;
    QVERIFY(tree->rootIsDecorated());
    QCOMPARE(tree->topLevelItemCount(), 6);
    QTreeWidgetItem *node = rig.form.controls().nodes[n - 1];
    QVERIFY(node);
    QCOMPARE(node->data(0, Qt::UserRole).toString(), key);
    QCOMPARE(node->text(0), text);
    QVERIFY(!node->isExpanded());
    QVERIFY(node->icon(0).isNull());
    if (parentKey.isEmpty()) {
        QVERIFY(!node->parent());
    } else {
        QVERIFY(node->parent());
        QCOMPARE(node->parent()->data(0, Qt::UserRole).toString(), parentKey);
    }
    // Nodes were added in number order: each one is the last of its siblings so far, so the
    // display order (top level, then children) follows the numbers.
    QList<QTreeWidgetItem *> displayOrder;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        displayOrder << tree->topLevelItem(i);
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
            displayOrder << tree->topLevelItem(i)->child(j);
    }
    QCOMPARE(displayOrder.indexOf(node), n - 1);
}

void TestForm1::resizing_data()
{
    QTest::addColumn<QSize>("request"); // outer size; empty: maximise
    QTest::addColumn<QSize>("expected");
    QTest::newRow("narrower") << QSize(600, 700) << QSize(667, 700);
    QTest::newRow("lower") << QSize(800, 500) << QSize(800, 573);
    QTest::newRow("both smaller") << QSize(300, 200) << kMinimumOuter;
    QTest::newRow("exactly the minimum") << kMinimumOuter << kMinimumOuter;
    QTest::newRow("larger") << QSize(900, 750) << QSize(900, 750);
    QTest::newRow("maximised") << QSize() << QSize();
}

void TestForm1::resizing()
{
    QFETCH(QSize, request);
    QFETCH(QSize, expected);

    FormRig rig;
    Form1 &form = rig.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QSize frame1Size = form.controls().Frame1->size();
    const int frame1Top = form.controls().Frame1->y();

    if (request.isValid()) {
        resizeOuter(form, request);
    } else {
        form.showMaximized();
        expected = form.screen()->availableGeometry().size();
    }
    QTRY_COMPARE(outerSize(form), expected);

    // Width and Height in twips are 15 times the outer size in pixels.
    const int w = expected.width();
    const int h = expected.height();
    QCOMPARE(form.controls().Frame1->size(), frame1Size);
    QCOMPARE(form.controls().Frame1->y(), frame1Top);
    QCOMPARE(form.controls().Frame1->x(), w - 307);                 // Width - Frame1.Width - 150
    QCOMPARE(form.controls().Grid1->width(), w - 311);              // Width - Frame1.Width - 210
    QCOMPARE(form.controls().Grid1->height(), h - 97);              // Height - 1455
    QCOMPARE(form.controls().Grid1->columnWidth(1), w - 311 - 290); // Grid1.Width - 4350
    const QList<int> otherWidths = {48, 72, 77, 72};
    for (int c : {0, 2, 3, 4})
        QCOMPARE(form.controls().Grid1->columnWidth(c), otherWidths[c == 0 ? 0 : c - 1]);
    QCOMPARE(form.controls().Toolbar1->width(), form.centralWidget()->width());
}

void TestForm1::minimisedLeavesLayout()
{
    FormRig rig;
    Form1 &form = rig.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    resizeOuter(form, QSize(760, 640));
    QTRY_COMPARE(outerSize(form), QSize(760, 640));
    const QRect frame1 = form.controls().Frame1->geometry();
    const QSize grid = form.controls().Grid1->size();

    form.showMinimized();
    QTRY_VERIFY(form.isMinimized());
    form.resize(200, 150); // what a platform may report for an iconified window
    QTRY_COMPARE(form.size(), QSize(200, 150));
    QCOMPARE(form.controls().Frame1->geometry(), frame1);
    QCOMPARE(form.controls().Grid1->size(), grid);

    form.showNormal();
    QTRY_VERIFY(!form.isMinimized());
    QTRY_VERIFY(outerSize(form).width() >= kMinimumOuter.width() &&
                outerSize(form).height() >= kMinimumOuter.height());
    QTRY_COMPARE(form.controls().Frame1->x(), outerSize(form).width() - 307);
    QCOMPARE(form.controls().Grid1->height(), outerSize(form).height() - 97);
}

void TestForm1::layoutFitsWindow()
{
    FormRig rig;
    Form1 &form = rig.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_COMPARE(outerSize(form), kMinimumOuter);

    // At the minimum size every control lies inside the window, between toolbar and status bar.
    const QRect client = form.centralWidget()->rect();
    QVERIFY2(client.contains(form.controls().Grid1->geometry()),
             qPrintable(QStringLiteral("grid %1,%2 %3x%4 outside the client area %5x%6")
                            .arg(form.controls().Grid1->x())
                            .arg(form.controls().Grid1->y())
                            .arg(form.controls().Grid1->width())
                            .arg(form.controls().Grid1->height())
                            .arg(client.width())
                            .arg(client.height())));
    QVERIFY(client.contains(form.controls().Frame1->geometry()));
    QCOMPARE(form.controls().Grid1->y(), form.controls().Toolbar1->height());
    for (QWidget *child :
         form.controls().Frame1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        QVERIFY2(form.controls().Frame1->rect().contains(child->geometry()),
                 qPrintable(child->objectName()));
    QVERIFY(form.controls().Grid1->horizontalHeader()->length() <=
            form.controls().Grid1->viewport()->width());

    // VARNIX_SCREENSHOT=<file.png> keeps a picture of the window for a look at the layout.
    const QString screenshot = qEnvironmentVariable("VARNIX_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        FakeTester tester(12);
        rig.attach(tester);
        form.MnuDownLoad_Click();
        QVERIFY(form.grab().save(screenshot));
    }
}

void TestForm1::selectComPort_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<bool>("portOpen");
    QTest::newRow("COM3, port closed") << 3 << false;
    QTest::newRow("COM3, port open") << 3 << true;
    QTest::newRow("COM1 again") << 1 << false;
    QTest::newRow("COM6, port open") << 6 << true;
}

void TestForm1::selectComPort()
{
    QFETCH(int, k);
    QFETCH(bool, portOpen);

    FormRig rig;
    if (portOpen)
        QVERIFY(rig.port->setPortOpen(true));
    const char *names[] = {"MnuCom1", "MnuCom2", "MnuCOM3", "MnuCOM4", "MnuCOM5", "MnuCOM6"};
    rig.item(names[k - 1])->trigger();

    QCOMPARE(rig.session.myComPort(), k);
    QCOMPARE(rig.port->commPort(), k);
    QVERIFY(!rig.port->portOpen());
    QCOMPARE(rig.port->opens, portOpen ? 1 : 0); // closed, not opened again
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(rig.item(names[i - 1])->isChecked(), i == k);

    // The next download addresses port k.
    FakeTester tester(0);
    int portAtDump = 0;
    tester.onCommand = [&](const QByteArray &) {
        portAtDump = rig.port->commPort();
    };
    rig.attach(tester);
    rig.item("MnuDownLoad")->trigger();
    QCOMPARE(portAtDump, k);
    QCOMPARE(rig.session.myComPort(), k);
}

void TestForm1::toolbarDispatch_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("runs");
    QTest::newRow("2 downloads") << 2 << "download";
    QTest::newRow("4 opens") << 4 << "open";
    QTest::newRow("5 disabled at start") << 5 << "";
    QTest::newRow("7 disabled at start") << 7 << "";
    QTest::newRow("9 shows About") << 9 << "about";
}

void TestForm1::toolbarDispatch()
{
    QFETCH(int, n);
    QFETCH(QString, runs);

    FormRig rig;
    FakeTester tester(0);
    rig.attach(tester);
    rig.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    QString modalClass;
    QWidget *modalParent = nullptr;
    ModalScript script;
    if (runs == QLatin1String("about")) {
        script.then("QDialog", [&](QWidget *modal) {
            modalClass = QLatin1String(modal->metaObject()->className());
            modalParent = modal->parentWidget();
            qobject_cast<QDialog *>(modal)->reject();
        });
    }
    clickButton(rig.form, n);
    QVERIFY2(script.ok(), qPrintable(script.failure()));

    QCOMPARE(rig.port->written,
             runs == QLatin1String("download") ? QByteArrayList{"DUMP SYS\r"} : QByteArrayList{});
    QCOMPARE(rig.dialogs.filters, runs == QLatin1String("open")
                                      ? QStringList{QStringLiteral("Torqe Files(*.trq)|*.trq")}
                                      : QStringList{});
    if (runs == QLatin1String("about")) {
        QCOMPARE(modalClass, QStringLiteral("Form2"));
        QCOMPARE(modalParent, &rig.form);
    }
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void TestForm1::toolbarKeysAreExact_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("upper case") << "Link";
    QTest::newRow("trailing blank") << "open ";
    QTest::newRow("separator") << "";
}

void TestForm1::toolbarKeysAreExact()
{
    QFETCH(QString, key);
    FormRig rig;
    FakeTester tester(0);
    rig.attach(tester);
    QAction button;
    button.setData(key);
    rig.form.Toolbar1_ButtonClick(&button);
    QVERIFY(rig.port->written.isEmpty());
    QVERIFY(rig.dialogs.filters.isEmpty());
}

void TestForm1::exitClosesPort_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::addColumn<bool>("portOpen");
    QTest::newRow("Exit, port open") << false << true;
    QTest::newRow("Exit, port closed") << false << false;
    QTest::newRow("close box, port open") << true << true;
    QTest::newRow("close box, port closed") << true << false;
}

void TestForm1::exitClosesPort()
{
    QFETCH(bool, closeBox);
    QFETCH(bool, portOpen);

    FormRig rig;
    rig.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    if (portOpen)
        QVERIFY(rig.port->setPortOpen(true));
    if (closeBox)
        rig.form.windowHandle()->close();
    else
        rig.item("MnuExit")->trigger();

    QTRY_VERIFY(!rig.form.isVisible());
    QVERIFY(!rig.port->portOpen());
    QCOMPARE(rig.port->closes, portOpen ? 1 : 0); // a closed port is not touched
    QVERIFY(rig.dialogs.messages.isEmpty());
}

// The window and toolbar icons come from the rendered pictures; each shows something.
// "User &Guide" hands the guide to the desktop; a guide that is not there, or that nothing
// opens, is said plainly.
void TestForm1::userGuide_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("message");
    QTest::newRow("opened") << true << true << QString();
    QTest::newRow("not installed")
        << false << true << QStringLiteral("The user guide is not installed");
    QTest::newRow("nothing opens it")
        << true << false << QStringLiteral("Nothing could open the user guide");
}

void TestForm1::userGuide()
{
    QFETCH(bool, installed);
    QFETCH(bool, opens);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString guide = dir.filePath(QStringLiteral("user-guide.html"));
    if (installed)
        QVERIFY(writeBytes(guide, "<!DOCTYPE html><title>guide</title>"));
    FormRig rig;
    rig.form.setUserGuide(guide);
    rig.dialogs.openUrlResult = opens;
    rig.item("MnuGuide")->trigger();
    QCOMPARE(rig.dialogs.openedUrls,
             installed ? QList<QUrl>{QUrl::fromLocalFile(guide)} : QList<QUrl>());
    if (message.isEmpty()) {
        QVERIFY(rig.dialogs.messages.isEmpty());
    } else {
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY2(rig.dialogs.messages[0].text.startsWith(message),
                 qPrintable(rig.dialogs.messages[0].text));
        QVERIFY(rig.dialogs.messages[0].text.contains(guide));
    }
}

// The build renders the guide into a whole page, which the menu item opens.
void TestForm1::userGuideRendered()
{
    FormRig rig;
    QVERIFY(rig.form.userGuide().isEmpty());
    rig.form.setUserGuide(QStringLiteral(VARNIX_USER_GUIDE));
    rig.item("MnuGuide")->trigger();
    QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.value(0).text));
    const QByteArray html = fileBytes(QStringLiteral(VARNIX_USER_GUIDE));
    QVERIFY(html.startsWith("<!DOCTYPE html>"));
    QVERIFY(html.contains("<h2>Readings analysis</h2>"));
}

void TestForm1::iconsShown()
{
    FormRig rig;
    QList<QIcon> icons{rig.form.windowIcon()};
    for (int n : {2, 4, 5, 7, 9})
        icons << rig.form.controls().button(n)->icon();
    for (const QIcon &icon : icons) {
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(16, 16).toImage();
        QCOMPARE(image.size(), QSize(16, 16));
        bool drawn = false;
        for (int y = 0; y < 16 && !drawn; ++y)
            for (int x = 0; x < 16 && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) > 0;
        QVERIFY(drawn);
        // Disabled buttons (Save before any readings) show the same picture greyed.
        const QImage disabled = icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage();
        QCOMPARE(disabled.size(), QSize(16, 16));
        QVERIFY(disabled != image);
    }
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
