// varnix-cli ports and download --port auto, against simulated testers behind COM1..COM6.

#include "clirun.h"
#include "simtester.h"
#include "testfiles.h"

#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kTimeout = 300; // ms; every probe of a silent port ends after it

// What lies behind COM1..COM6, given by kind: "tester", "second" (another tester) and "silent"
// are simulators, "junk" one that answers "DUMP SYS" with a block that does not decode and
// nothing else, "busy" a simulator held by another program, "locked" a simulator nobody but root
// may open, "missing" no device at all. Each simulator's device is its link, COMn's entry in
// `devices`. environment() maps the six COM ports onto them.
struct Ports {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<SimTester>> sims;
    std::vector<std::unique_ptr<QSerialPort>> holders;
    QStringList devices;
    QStringList kinds;
    QString error;

    bool place(const QStringList &comKinds)
    {
        kinds = comKinds;
        for (int n = 1; n <= comKinds.size(); ++n) {
            const QString kind = comKinds[n - 1];
            const QString link = dir.filePath(QStringLiteral("com%1").arg(n));
            devices << link;
            if (kind == QLatin1String("missing"))
                continue;
            QStringList arguments{"--link", link};
            if (kind == QLatin1String("silent"))
                arguments << "--silent";
            else if (kind == QLatin1String("second"))
                arguments << QStringList{"--model", "AUTO-SECOND", "--serial", "SECOND-0002"};
            else if (kind == QLatin1String("junk"))
                arguments << QStringList{"--block-byte", "81=255", "--block-byte",  "17=1",
                                         "--readings",   "2",      "--silent-from", "1"};
            else
                arguments << QStringList{"--model", "AUTO-PORT", "--readings", "3"};
            sims.push_back(std::make_unique<SimTester>(arguments));
            if (!sims.back()->start()) {
                error = sims.back()->errorString();
                return false;
            }
            if (kind == QLatin1String("busy")) {
                holders.push_back(std::make_unique<QSerialPort>(link));
                if (!holders.back()->open(QIODevice::ReadWrite)) {
                    error = holders.back()->errorString();
                    return false;
                }
            }
            // Only the tester may be opened by the unprivileged user.
            const QString device = sims.back()->device();
            const auto mode = kind == QLatin1String("locked") ? QFileDevice::Permissions()
                                                              : QFileDevice::Permissions(0x6666);
            if (!QFile::setPermissions(device, mode)) {
                error = QStringLiteral("cannot change the mode of %1").arg(device);
                return false;
            }
        }
        return true;
    }
    QStringList environment() const
    {
        QStringList env;
        for (int n = 1; n <= devices.size(); ++n)
            env << QStringLiteral("VARNIX_COM%1=%2").arg(n).arg(devices[n - 1]);
        return env;
    }
};

} // namespace

class TestPortCli : public QObject {
    Q_OBJECT
private slots:
    void autoPort_data();
    void autoPort();
    void portsCommand();
    void usage_data();
    void usage();
};

void TestPortCli::autoPort_data()
{
    QTest::addColumn<QStringList>("com");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("told"); // on stderr; {n} is COMn's device

    QTest::newRow("tester on COM3")
        << QStringList{"silent", "missing", "tester", "busy", "missing", "silent"} << false << 0
        << QStringList{"varnix-cli: The tester (AUTO-PORT) answers on COM3 ({3}).\n"};
    QTest::newRow("no tester")
        << QStringList{"silent", "missing", "busy", "missing", "missing", "silent"} << false << 1
        << QStringList{"varnix-cli: No tester answered \"DUMP SYS\" on these ports:\n",
                       "\nCOM1 ({1}): no answer within 300 ms\n", "\nCOM2 ({2}): no such device\n",
                       "\nCOM3 ({3}): the port is in use by another program\n",
                       "\nCOM6 ({6}): no answer within 300 ms\n"};
    QTest::newRow("a device answering only DUMP SYS is no tester")
        << QStringList{"junk", "missing", "tester", "missing", "missing", "missing"} << false << 0
        << QStringList{"varnix-cli: The tester (AUTO-PORT) answers on COM3 ({3}).\n"};
    QTest::newRow("two testers")
        << QStringList{"tester", "silent", "missing", "second", "missing", "missing"} << false << 1
        << QStringList{"varnix-cli: Testers answer on 2 ports:\n"
                       "COM1 ({1}) - AUTO-PORT, serial number VT2024-000315\n"
                       "COM4 ({4}) - AUTO-SECOND, serial number SECOND-0002\n"
                       "Choose the tester with --port, for example --port COM1.\n"};
    QTest::newRow("no permission")
        << QStringList{"locked", "missing", "missing", "missing", "missing", "missing"} << true << 1
        << QStringList{"\nCOM1 ({1}): permission denied. ", "\nCOM2 ({2}): no such device\n"};
}

void TestPortCli::autoPort()
{
    QFETCH(QStringList, com);
    QFETCH(bool, asNobody);
    QFETCH(int, exitCode);
    QFETCH(QStringList, told);

    Ports ports;
    QVERIFY2(ports.place(com), qPrintable(ports.error));
    QVERIFY(QFile::setPermissions(ports.dir.path(), QFileDevice::Permissions(0x7777)));
    const QString autoOut = ports.dir.filePath(QStringLiteral("auto.trq"));
    const CliRun run = runCli(
        QStringLiteral(VARNIX_CLI),
        {"download", "--port", "auto", "--out", autoOut, "--timeout", QString::number(kTimeout)},
        ports.environment(), asNobody);
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    for (QString part : told) {
        for (int n = 1; n <= 6; ++n)
            part.replace(QStringLiteral("{%1}").arg(n), ports.devices[n - 1]);
        QVERIFY2(QString::fromUtf8(run.err).contains(part), run.err.constData());
    }
    // A probe sends "DUMP SYS" and nothing else; only a download goes further.
    int probed = 0;
    for (const auto &sim : ports.sims) {
        const int n = int(ports.devices.indexOf(sim->device())) + 1;
        const QString kind = com.value(n - 1);
        const bool tester = kind == QLatin1String("tester") || kind == QLatin1String("second");
        if (kind == QLatin1String("silent") || kind == QLatin1String("junk") ||
            (tester && exitCode != 0)) {
            QVERIFY(sim->waitForCommands(1));
            QCOMPARE(sim->commands(), QByteArrayList{"DUMP SYS\r"});
            ++probed;
        }
    }
    QVERIFY(probed >= com.count(QStringLiteral("silent")) + com.count(QStringLiteral("junk")));
    if (exitCode != 0) {
        QVERIFY(!QFile::exists(autoOut));
        return;
    }

    // The same file as a download that names the port.
    const QString comOut = ports.dir.filePath(QStringLiteral("com3.trq"));
    const CliRun named =
        runCli(QStringLiteral(VARNIX_CLI), {"download", "--port", "COM3", "--out", comOut},
               ports.environment());
    QVERIFY2(named.exitCode == 0, named.err.constData());
    QCOMPARE(fileBytes(autoOut).size(), 26110);
    QCOMPARE(fileBytes(autoOut), fileBytes(comOut));
}

void TestPortCli::portsCommand()
{
    Ports ports;
    QVERIFY2(ports.place({"missing", "missing", "tester"}), qPrintable(ports.error));
    const CliRun run = runCli(QStringLiteral(VARNIX_CLI), {"ports"}, ports.environment());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString out = QString::fromUtf8(run.out);
    QVERIFY2(out.startsWith(QStringLiteral("Serial ports of this computer:\n")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("\nCOM ports (VARNIX_COMn, otherwise COMn is "
                                         "/dev/ttyS<n-1>):\n")),
             qPrintable(out));
    QVERIFY2(
        out.contains(
            QStringLiteral("\n  COM2  %1  (VARNIX_COM2, no such device)\n").arg(ports.devices[1])),
        qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("\n  COM3  %1  (VARNIX_COM3, leads to %2)\n")
                              .arg(ports.devices[2], QFile::symLinkTarget(ports.devices[2]))),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("\n  COM4  ")), qPrintable(out)); // the fixed mapping
    QVERIFY(run.err.isEmpty());
    QVERIFY(ports.sims.front()->commands().isEmpty()); // listing sends nothing
}

void TestPortCli::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("told");
    QTest::newRow("ports with a file")
        << QStringList{"ports", "x.trq"} << "ports takes no arguments or options";
    QTest::newRow("ports with --port")
        << QStringList{"ports", "--port", "COM1"} << "ports takes no arguments or options";
}

void TestPortCli::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, told);
    const CliRun run = runCli(QStringLiteral(VARNIX_CLI), arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(told.toUtf8()), run.err.constData());
    QVERIFY(run.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestPortCli)
#include "tst_portcli.moc"
