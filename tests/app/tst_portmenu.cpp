// The Config menu's additions: detected ports below COM1..COM6, their check mark and lock, the
// way out named by a failed download, and Find Tester against the simulated tester.

#include "formrig.h"
#include "scopedenv.h"
#include "serialcommport.h"
#include "simtester.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSerialPort>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <memory>

Q_DECLARE_METATYPE(DetectedPort)

namespace {

const QString kCommIncomplete =
    QStringLiteral("Communication Incomplete !! \r\nCheck Communication Line and Download again");

DetectedPort detected(const QString &name, const QString &device, const QString &byId = {},
                      const QString &description = {})
{
    DetectedPort port;
    port.name = name;
    port.device = device;
    port.byId = byId;
    port.description = description;
    return port;
}

// COM1..COM6 lead to files of one folder (VARNIX_COMn), so which detected port lies behind a COM
// number does not depend on the machine. setCom() points one at something else.
struct ComMapping {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<ScopedEnv>> env;

    ComMapping()
    {
        for (int n = 1; n <= 6; ++n)
            setCom(n, file(QStringLiteral("com%1").arg(n)));
    }
    ~ComMapping()
    {
        // Last set, first restored, so every variable ends as it was before the test.
        while (!env.empty())
            env.pop_back();
    }
    QString file(const QString &name) const
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.close();
        return path;
    }
    QString missing(int n) const { return dir.filePath(QStringLiteral("unplugged%1").arg(n)); }
    void setCom(int n, const QString &device)
    {
        env.push_back(std::make_unique<ScopedEnv>(qPrintable(QStringLiteral("VARNIX_COM%1").arg(n)),
                                                  device.toLocal8Bit()));
    }
};

QMenu *configMenu(Form1 &form)
{
    return form.menuBar()->findChild<QMenu *>(QStringLiteral("MnuConfig"));
}

// Opens the Config menu as the operator does, which refreshes the detected ports, and closes it.
void openConfigMenu(Form1 &form)
{
    QMenu *menu = configMenu(form);
    menu->popup(form.mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
}

// "caption|flags" for each item of the Config menu.
QStringList describeConfig(Form1 &form)
{
    QStringList lines;
    for (const QAction *action : configMenu(form)->actions()) {
        if (action->isSeparator()) {
            lines << QStringLiteral("-");
            continue;
        }
        lines << action->text() + '|' + QLatin1String(action->isEnabled() ? "on" : "off") +
                     QLatin1String(action->isChecked() ? ",checked" : "");
    }
    return lines;
}

QAction *itemByText(Form1 &form, const QString &text)
{
    for (QAction *action : configMenu(form)->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QStringList comItems(const QString &checked = QStringLiteral("COM &1"), bool enabled = true)
{
    QStringList lines;
    for (int n = 1; n <= 6; ++n) {
        const QString caption = QStringLiteral("COM &%1").arg(n);
        lines << caption + QLatin1String(enabled ? "|on" : "|off") +
                     QLatin1String(caption == checked ? ",checked" : "");
    }
    return lines;
}

// Whether every pixel of `area` of `image` has the same colour.
bool plain(const QImage &image, const QRect &area)
{
    const QRgb first = image.pixel(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

} // namespace

class TestPortMenu : public QObject {
    Q_OBJECT
private slots:
    void detectedItems();
    void selectDetectedPort();
    void unpluggedChoiceStays();
    void lockedDuringDownload();
    void checkMarkOnlySelected();
    void failedDownloadNamesOtherPorts_data();
    void failedDownloadNamesOtherPorts();
    void findTester_data();
    void findTester();
    void findTesterCancelled();
};

void TestPortMenu::detectedItems()
{
    ComMapping com;
    FormRig rig;
    QList<DetectedPort> ports = {
        detected("ttyS0", com.dir.filePath("com2")), // COM2 leads there: not listed again
        detected("ttyUSB0", "/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI-if00-port0",
                 "FT232R USB UART"),
        detected("ttyACM0", "/dev/ttyACM0", {}, "Tester & Co"),
    };
    rig.form.setPortSource([&] { return ports; });

    // Before the menu first opens, the designed items, then the additions' frame.
    QCOMPARE(describeConfig(rig.form),
             comItems() + QStringList({"-", "-", "&Find Tester|on", "&Archive...|on"}));

    openConfigMenu(rig.form);
    QCOMPARE(describeConfig(rig.form),
             comItems() +
                 QStringList({"-", "ttyUSB0 - FT232R USB UART|on", "ttyACM0 - Tester && Co|on", "-",
                              "&Find Tester|on", "&Archive...|on"}));
    QCOMPARE(rig.form.controls().MnuPorts.first()->data().toString(),
             QStringLiteral("/dev/serial/by-id/usb-FTDI-if00-port0"));

    // Refreshed at every opening: an adapter pulled, another plugged in.
    ports.removeAt(1);
    ports << detected("ttyUSB1", "/dev/ttyUSB1", {}, "CP2102 USB to UART Bridge Controller");
    openConfigMenu(rig.form);
    QCOMPARE(describeConfig(rig.form),
             comItems() + QStringList({"-", "ttyACM0 - Tester && Co|on",
                                       "ttyUSB1 - CP2102 USB to UART Bridge Controller|on", "-",
                                       "&Find Tester|on", "&Archive...|on"}));
    for (QAction *action : configMenu(rig.form)->actions())
        QVERIFY(action->shortcut().isEmpty());
}

void TestPortMenu::selectDetectedPort()
{
    ComMapping com;
    FormRig rig;
    const QString byId = QStringLiteral("/dev/serial/by-id/usb-FTDI-if00-port0");
    rig.form.setPortSource([&] {
        return QList<DetectedPort>{detected("ttyUSB0", "/dev/ttyUSB0", byId, "FT232R USB UART"),
                                   detected("ttyACM0", "/dev/ttyACM0")};
    });
    QVERIFY(rig.port->setPortOpen(true));
    openConfigMenu(rig.form);
    itemByText(rig.form, "ttyUSB0 - FT232R USB UART")->trigger();

    QCOMPARE(rig.session.myComPort(), 0);
    QCOMPARE(rig.session.myPortDevice(), byId);
    QVERIFY(!rig.port->portOpen()); // closed like a COM pick
    QCOMPARE(describeConfig(rig.form),
             comItems(QString()) +
                 QStringList({"-", "ttyUSB0 - FT232R USB UART|on,checked", "ttyACM0|on", "-",
                              "&Find Tester|on", "&Archive...|on"}));
    // The mark survives the next opening, which rebuilds the items.
    openConfigMenu(rig.form);
    QVERIFY(itemByText(rig.form, "ttyUSB0 - FT232R USB UART")->isChecked());

    // A COM item takes the mark back and the COM number addresses the port again.
    rig.item("MnuCOM4")->trigger();
    QCOMPARE(rig.session.myComPort(), 4);
    QCOMPARE(rig.session.myPortDevice(), QString());
    QCOMPARE(rig.port->commPort(), 4);
    QCOMPARE(describeConfig(rig.form),
             comItems("COM &4") + QStringList({"-", "ttyUSB0 - FT232R USB UART|on", "ttyACM0|on",
                                               "-", "&Find Tester|on", "&Archive...|on"}));
}

void TestPortMenu::unpluggedChoiceStays()
{
    ComMapping com;
    FormRig rig;
    QList<DetectedPort> ports = {
        detected("ttyUSB0", "/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI-if00-port0", "FT232R")};
    rig.form.setPortSource([&] { return ports; });
    openConfigMenu(rig.form);
    itemByText(rig.form, "ttyUSB0 - FT232R")->trigger();

    ports.clear(); // pulled out
    openConfigMenu(rig.form);
    QCOMPARE(describeConfig(rig.form),
             comItems(QString()) +
                 QStringList({"-", "usb-FTDI-if00-port0 - not connected|on,checked", "-",
                              "&Find Tester|on", "&Archive...|on"}));

    // Back under another ttyUSB number: the same by-id name finds it.
    ports = {
        detected("ttyUSB1", "/dev/ttyUSB1", "/dev/serial/by-id/usb-FTDI-if00-port0", "FT232R")};
    openConfigMenu(rig.form);
    QCOMPARE(describeConfig(rig.form),
             comItems(QString()) + QStringList({"-", "ttyUSB1 - FT232R|on,checked", "-",
                                                "&Find Tester|on", "&Archive...|on"}));
}

void TestPortMenu::lockedDuringDownload()
{
    ComMapping com;
    FormRig rig;
    rig.form.setPortSource(
        [&] { return QList<DetectedPort>{detected("ttyUSB0", "/dev/ttyUSB0", {}, "FT232R")}; });
    openConfigMenu(rig.form);

    FakeTester tester(1);
    QStringList seen;
    bool triedFindTester = false;
    tester.onCommand = [&](const QByteArray &line) {
        if (line != "DUMP SYS\r")
            return;
        seen = describeConfig(rig.form);
        // Items made while the download runs are locked as well.
        openConfigMenu(rig.form);
        seen += describeConfig(rig.form);
        triedFindTester = true;
        rig.form.MnuFindTester_Click();
    };
    rig.attach(tester);
    rig.item("MnuDownLoad")->trigger();

    const QStringList locked =
        comItems(QStringLiteral("COM &1"), false) +
        QStringList({"-", "ttyUSB0 - FT232R|off", "-", "&Find Tester|off", "&Archive...|on"});
    QCOMPARE(seen, locked + locked);
    QVERIFY(triedFindTester);
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QCOMPARE(rig.dialogs.messages.first().text,
             QStringLiteral("A download is running. Find Tester can look for the tester when it "
                            "has finished."));
    QVERIFY(!rig.form.findingTester());
    QCOMPARE(rig.form.controls().Bar1->text(), QStringLiteral("STATUS : Download complete"));
    QCOMPARE(describeConfig(rig.form),
             comItems() + QStringList({"-", "ttyUSB0 - FT232R|on", "-", "&Find Tester|on",
                                       "&Archive...|on"}));
}

void TestPortMenu::checkMarkOnlySelected()
{
    ComMapping com;
    QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QVERIFY(fusion);
    QApplication::setStyle(fusion);
    FormRig rig;
    rig.form.setPortSource(
        [&] { return QList<DetectedPort>{detected("ttyUSB0", "/dev/ttyUSB0", {}, "FT232R")}; });
    rig.form.show();
    QMenu *menu = configMenu(rig.form);
    menu->popup(rig.form.mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(menu->isVisible());
    menu->setActiveAction(nullptr);
    const QImage image = menu->grab().toImage();
    menu->hide();

    // The text of every item starts where Find Tester's does; left of it lies the mark's place.
    const QRect findRow = menu->actionGeometry(rig.form.controls().MnuFindTester);
    int textStart = findRow.left() + 1;
    while (textStart < findRow.right() &&
           plain(image, QRect(findRow.left() + 1, findRow.top() + 1, textStart - findRow.left(),
                              findRow.height() - 2)))
        ++textStart;
    QVERIFY(textStart > findRow.left() + 4 && textStart < findRow.right());

    QList<QAction *> items(rig.form.controls().MnuCom.begin(), rig.form.controls().MnuCom.end());
    items << rig.form.controls().MnuPorts;
    QCOMPARE(items.size(), 7);
    for (QAction *item : items) {
        const QRect row = menu->actionGeometry(item);
        const QRect markPlace(row.left() + 1, row.top() + 1, textStart - row.left() - 3,
                              row.height() - 2);
        QVERIFY2(plain(image, markPlace) != item->isChecked(), qPrintable(item->text()));
    }
}

void TestPortMenu::failedDownloadNamesOtherPorts_data()
{
    // Detected ports; the device "{com1}" is the one COM1 leads to, which the download tried.
    QTest::addColumn<QList<DetectedPort>>("ports");
    QTest::addColumn<QString>("others"); // empty: no hint

    QTest::newRow("adapters beside COM1")
        << QList<DetectedPort>{detected("ttyS0", "{com1}"),
                               detected("ttyUSB0", "/dev/ttyUSB0", {}, "FT232R USB UART"),
                               detected("ttyACM0", "/dev/ttyACM0")}
        << "ttyUSB0 - FT232R USB UART, ttyACM0";
    QTest::newRow("only the port just tried")
        << QList<DetectedPort>{detected("ttyS0", "{com1}")} << "";
    QTest::newRow("no serial port at all") << QList<DetectedPort>{} << "";
}

void TestPortMenu::failedDownloadNamesOtherPorts()
{
    QFETCH(QList<DetectedPort>, ports);
    QFETCH(QString, others);
    ComMapping com;
    for (DetectedPort &port : ports)
        port.device.replace(QLatin1String("{com1}"), com.dir.filePath("com1"));
    FormRig rig;
    rig.form.setPortSource([&] { return ports; });
    FakeTester tester(1);
    tester.silent = true;
    rig.attach(tester);
    rig.item("MnuDownLoad")->trigger();

    QCOMPARE(rig.dialogs.messages.size(), 1);
    const QString text = rig.dialogs.messages.first().text;
    QVERIFY2(text.startsWith(kCommIncomplete), qPrintable(text));
    const QString hint =
        QStringLiteral("\r\n\r\nOther serial ports on this computer: %1.\r\nTo look for the "
                       "tester on every port, use Find Tester in the Config menu.")
            .arg(others);
    QCOMPARE(text.endsWith(hint), !others.isEmpty());
    QCOMPARE(text.contains(QStringLiteral("Find Tester")), !others.isEmpty());
}

void TestPortMenu::findTester_data()
{
    // What lies behind COM1..COM6 and behind one detected adapter: "tester", "second" (another
    // tester), "silent", "junk" (answers "DUMP SYS" with a block that does not decode, nothing
    // else) and "busy" are simulators (busy: held by another program), "missing" is no device,
    // "none" leaves the adapter out.
    QTest::addColumn<QStringList>("com");
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<QString>("checked"); // the item with the mark afterwards
    QTest::addColumn<int>("choose");      // the operator's pick among several testers; -1: none

    QTest::newRow("tester on COM3")
        << QStringList{"silent", "missing", "tester", "busy", "missing", "missing"} << "silent"
        << "COM &3" << -1;
    QTest::newRow("tester on a USB adapter")
        << QStringList{"silent", "missing", "missing", "missing", "silent", "missing"} << "tester"
        << "ttyUSB0 - FT232R USB UART" << -1;
    QTest::newRow("no tester") << QStringList{"silent",  "missing", "busy",
                                              "missing", "missing", "silent"}
                               << "none"
                               << "COM &1" << -1;
    // The search ends long before the progress dialog's delay: its pending show must not bring
    // it back over the result box.
    QTest::newRow("search ends at once")
        << QStringList{"missing", "missing", "tester", "missing", "missing", "missing"} << "none"
        << "COM &3" << -1;
    QTest::newRow("a device answering only DUMP SYS is no tester")
        << QStringList{"junk", "missing", "tester", "missing", "missing", "missing"} << "none"
        << "COM &3" << -1;
    QTest::newRow("two testers: the operator picks the second")
        << QStringList{"tester", "silent", "missing", "second", "missing", "missing"} << "none"
        << "COM &4" << 1;
}

void TestPortMenu::findTester()
{
    QFETCH(QStringList, com);
    QFETCH(QString, adapter);
    QFETCH(QString, checked);
    QFETCH(int, choose);

    ComMapping mapping;
    std::vector<std::unique_ptr<SimTester>> sims;
    std::vector<std::unique_ptr<QSerialPort>> holders;
    QStringList devices;
    auto place = [&](const QString &kind, const QString &linkName) -> QString {
        if (kind == QLatin1String("missing"))
            return mapping.missing(int(devices.size()));
        const QString link = mapping.dir.filePath(linkName);
        QStringList arguments{"--link", link};
        if (kind == QLatin1String("silent"))
            arguments << "--silent";
        else if (kind == QLatin1String("junk"))
            arguments << QStringList{"--block-byte", "81=255", "--block-byte",  "17=1",
                                     "--readings",   "2",      "--silent-from", "1"};
        else if (kind == QLatin1String("second"))
            arguments << QStringList{"--model",     "FIND-SECOND", "--serial",
                                     "SECOND-0002", "--readings",  "2"};
        else
            arguments << QStringList{"--model", "FIND-TEST", "--readings", "2"};
        sims.push_back(std::make_unique<SimTester>(arguments));
        if (!sims.back()->start())
            return {};
        if (kind == QLatin1String("busy")) {
            holders.push_back(std::make_unique<QSerialPort>(link));
            if (!holders.back()->open(QIODevice::ReadWrite))
                return {};
        }
        return link;
    };
    for (int n = 1; n <= 6; ++n) {
        const QString device = place(com[n - 1], QStringLiteral("tester%1").arg(n));
        QVERIFY(!device.isEmpty());
        mapping.setCom(n, device);
        devices << device;
    }
    QList<DetectedPort> ports;
    if (adapter != QLatin1String("none")) {
        // The adapter's by-id name is a link to the simulator's link.
        const QString device = place(adapter, QStringLiteral("ttyUSB0"));
        QVERIFY(!device.isEmpty());
        const QString byId = mapping.dir.filePath(QStringLiteral("usb-FTDI_FT232R-if00-port0"));
        QVERIFY(QFile::link(device, byId));
        ports << detected("ttyUSB0", device, byId, "FT232R USB UART");
    }

    auto *port = new SerialCommPort;
    Session session{std::unique_ptr<CommPort>(port)};
    session.setIntervals(5, 1000);
    ScriptedDialogs dialogs;
    if (choose >= 0)
        dialogs.choiceAnswers << choose;
    Form1 form(session, dialogs);
    form.timer1().setInterval(1);
    form.setPortSource([&] { return ports; });
    form.show();
    // While the result is shown the progress dialog is gone, not merely hidden.
    bool progressUnderBox = false;
    dialogs.onMessage = [&](const ScriptedDialogs::Message &) {
        progressUnderBox = progressUnderBox ||
                           form.findChild<QProgressDialog *>(QStringLiteral("FindTesterProgress"));
    };

    form.controls().MnuFindTester->trigger();
    QVERIFY(form.findingTester());
    QVERIFY(!form.controls().MnuDownLoad->isEnabled());
    QVERIFY(!form.controls().MnuCom[2]->isEnabled());
    QCOMPARE(form.controls().Bar1->text(), QStringLiteral("STATUS : Looking for the tester"));
    QTRY_VERIFY_WITH_TIMEOUT(!form.findingTester(), 20000);
    QVERIFY(form.controls().MnuDownLoad->isEnabled());
    QVERIFY(form.controls().MnuFindTester->isEnabled());
    QTRY_VERIFY(!form.findChild<QProgressDialog *>(QStringLiteral("FindTesterProgress")));

    openConfigMenu(form);
    QStringList marked;
    for (QAction *action : configMenu(form)->actions()) {
        if (action->isChecked())
            marked << action->text();
    }
    QCOMPARE(marked, QStringList{checked});
    QVERIFY(!progressUnderBox);
    QVERIFY(!form.findChild<QProgressDialog *>(QStringLiteral("FindTesterProgress")));
    if (choose >= 0) {
        // Several testers: the operator picks one from a list, no box follows.
        QCOMPARE(dialogs.choices.size(), 1);
        QVERIFY2(
            dialogs.choices.first().text.startsWith(QLatin1String("Testers answer on 2 ports:")),
            qPrintable(dialogs.choices.first().text));
        QCOMPARE(dialogs.choices.first().items,
                 QStringList({QStringLiteral("COM1 (%1) - FIND-TEST, serial number VT2024-000315")
                                  .arg(devices[0]),
                              QStringLiteral("COM4 (%1) - FIND-SECOND, serial number SECOND-0002")
                                  .arg(devices[3])}));
        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(form.controls().Bar1->text(),
                 QStringLiteral("STATUS : Tester found on COM4 (%1)").arg(devices[3]));
        form.controls().MnuDownLoad->trigger();
        QCOMPARE(dialogs.messages.size(), 0);
        QCOMPARE(form.controls().Label1->text(), QStringLiteral("FIND-SECOND     "));
        return;
    }
    QVERIFY(dialogs.choices.isEmpty());
    QCOMPARE(dialogs.messages.size(), 1);
    const ScriptedDialogs::Message told = dialogs.messages.takeFirst();

    if (checked == QLatin1String("COM &1")) { // nothing found
        QCOMPARE(told.style, vbExclamation);
        QCOMPARE(form.controls().Bar1->text(), QStringLiteral("STATUS : No tester found"));
        QVERIFY2(told.text.startsWith("No tester answered \"DUMP SYS\" on these ports:"),
                 qPrintable(told.text));
        for (int n = 1; n <= 6; ++n) {
            const QString reason =
                com[n - 1] == QLatin1String("silent") ? "no answer within 1000 ms"
                : com[n - 1] == QLatin1String("busy") ? "the port is in use by another program"
                                                      : "no such device";
            QVERIFY2(told.text.contains(
                         QStringLiteral("\nCOM%1 (%2): %3").arg(n).arg(devices[n - 1], reason)),
                     qPrintable(told.text));
        }
        // Every simulator that was free heard "DUMP SYS" and nothing else.
        for (auto &sim : sims) {
            const QByteArrayList heard = sim->commands();
            QVERIFY2(heard.isEmpty() || heard == QByteArrayList{"DUMP SYS\r"},
                     heard.join('|').constData());
        }
        return;
    }

    const QString label = checked == QLatin1String("COM &3")
                              ? QStringLiteral("COM3 (%1)").arg(devices[2])
                              : QStringLiteral("ttyUSB0 - FT232R USB UART");
    QCOMPARE(told.style, vbInformation);
    QCOMPARE(told.text, QStringLiteral("The tester (FIND-TEST) answers on %1.").arg(label));
    QCOMPARE(form.controls().Bar1->text(),
             QStringLiteral("STATUS : Tester found on %1").arg(label));

    // The next download reads the simulator on the port found.
    form.controls().MnuDownLoad->trigger();
    QCOMPARE(dialogs.messages.size(), 0);
    QCOMPARE(form.controls().Bar1->text(), QStringLiteral("STATUS : Download complete"));
    QCOMPARE(form.controls().Label1->text(), QStringLiteral("FIND-TEST       "));
    QCOMPARE(form.controls().gridText(2, 0), QStringLiteral("   2"));
}

void TestPortMenu::findTesterCancelled()
{
    ComMapping mapping;
    SimTester silent({"--silent"});
    QVERIFY2(silent.start(), qPrintable(silent.errorString()));
    mapping.setCom(2, silent.device());

    auto *port = new SerialCommPort;
    Session session{std::unique_ptr<CommPort>(port)};
    session.setIntervals(5, 60000); // the probe would wait a minute
    ScriptedDialogs dialogs;
    Form1 form(session, dialogs);
    form.setPortSource([] { return QList<DetectedPort>{}; });
    form.show();

    form.controls().MnuFindTester->trigger();
    QProgressDialog *progress = form.findChild<QProgressDialog *>("FindTesterProgress");
    QVERIFY(progress);
    QTRY_VERIFY(progress->isVisible());
    QVERIFY(silent.waitForCommands(1));
    QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);

    QTRY_VERIFY(!form.findingTester());
    QCOMPARE(form.controls().Bar1->text(), QStringLiteral("STATUS : Find Tester was cancelled"));
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(form.controls().MnuCom[0]->isChecked());
    QVERIFY(form.controls().MnuDownLoad->isEnabled());
    QCOMPARE(silent.commands(), QByteArrayList{"DUMP SYS\r"});
}

QTEST_MAIN(TestPortMenu)
#include "tst_portmenu.moc"
