// Find Tester's probe over real pseudo-terminals: varnix-sim as the tester on one port, the
// others silent, missing, busy, garbled or dropped. Every probe ends with its reason and nothing
// but "DUMP SYS" is ever sent.

#include "portprobe.h"
#include "simtester.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <unistd.h>

Q_DECLARE_METATYPE(ProbeResult)

namespace {

constexpr int kSilentWait = 2000; // long enough for the tester to answer first, every time
constexpr int kShortWait = 400;   // where nothing can answer validly

// One port of a row: what is behind it. "tester" and "second" answer, "noisy" answers after bytes
// of noise, "junk" answers with a block that does not decode;
// "silent", "long" (129-byte block), "short" (127-byte block) and "lost" (the line closes during
// the reply) are
// simulators; "missing" names no device; "busy" is a simulator another program holds.
struct Port {
    QString kind;
    std::unique_ptr<SimTester> sim;
    std::unique_ptr<QSerialPort> holder;
    QString device;
};

QStringList simArguments(const QString &kind)
{
    if (kind == QLatin1String("tester") || kind == QLatin1String("busy"))
        return {"--model", "PROBE-TEST", "--readings", "2"};
    if (kind == QLatin1String("second"))
        return {"--model", "PROBE-SECOND", "--serial", "SECOND-0002"};
    if (kind == QLatin1String("junk"))
        return {"--block-byte", "81=255", "--block-byte", "17=1", "--silent-from", "1"};
    if (kind == QLatin1String("silent"))
        return {"--silent"};
    if (kind == QLatin1String("noisy"))
        return {"--model", "PROBE-TEST", "--readings", "2", "--garbage"};
    if (kind == QLatin1String("long"))
        return {"--block-length", "129"};
    if (kind == QLatin1String("short"))
        return {"--block-length", "127"};
    if (kind == QLatin1String("lost"))
        return {"--close-at", "0"};
    return {};
}

} // namespace

class TestPortProbe : public QObject {
    Q_OBJECT
private slots:
    void probe_data();
    void probe();
    void cancel();
    void nothingToTry();
};

void TestPortProbe::probe_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QList<int>>("found"); // indexes of the ports where a tester answers
    QTest::addColumn<QList<ProbeResult>>("results");
    QTest::addColumn<QStringList>("reasons"); // a part of each port's reason

    QTest::newRow("tester on the third port")
        << QStringList{"silent", "missing", "tester", "busy"} << kSilentWait << QList<int>{2}
        << QList<ProbeResult>{ProbeResult::Silent, ProbeResult::OpenFailed, ProbeResult::Found,
                              ProbeResult::OpenFailed}
        << QStringList{"no answer within 2000 ms", "no such device", "",
                       "in use by another program"};
    QTest::newRow("noise before the echo does not hide a tester")
        << QStringList{"silent", "noisy"} << kSilentWait << QList<int>{1}
        << QList<ProbeResult>{ProbeResult::Silent, ProbeResult::Found}
        << QStringList{"no answer within 2000 ms", ""};
    // Every probe is waited out: a second tester is found too, whichever answers first.
    QTest::newRow("two testers") << QStringList{"tester", "silent", "second"} << kSilentWait
                                 << QList<int>{0, 2}
                                 << QList<ProbeResult>{ProbeResult::Found, ProbeResult::Silent,
                                                       ProbeResult::Found}
                                 << QStringList{"", "no answer within 2000 ms", ""};
    QTest::newRow("a block that does not decode is no tester")
        << QStringList{"junk", "tester"} << kSilentWait << QList<int>{1}
        << QList<ProbeResult>{ProbeResult::NotATester, ProbeResult::Found}
        << QStringList{"answered with its mode code 255 is unknown", ""};
    QTest::newRow("no tester anywhere")
        << QStringList{"silent", "missing", "busy", "long", "short", "lost"} << kShortWait
        << QList<int>() << QList<ProbeResult>{ProbeResult::Silent,     ProbeResult::OpenFailed,
                                              ProbeResult::OpenFailed, ProbeResult::NotATester,
                                              ProbeResult::NotATester, ProbeResult::LineLost}
        << QStringList{"no answer within 400 ms",
                       "no such device",
                       "in use by another program",
                       "a system block of 129 bytes; 128 were expected",
                       "a system block of 127 bytes; 128 were expected",
                       "was lost"};
}

void TestPortProbe::probe()
{
    QFETCH(QStringList, kinds);
    QFETCH(int, timeoutMs);
    QFETCH(QList<int>, found);
    QFETCH(QList<ProbeResult>, results);
    QFETCH(QStringList, reasons);

    std::vector<Port> ports(size_t(kinds.size()));
    QList<PortCandidate> candidates;
    for (int i = 0; i < kinds.size(); ++i) {
        Port &port = ports[size_t(i)];
        port.kind = kinds[i];
        if (port.kind == QLatin1String("missing")) {
            port.device = QStringLiteral("/dev/varnix-unplugged-%1").arg(i);
        } else {
            port.sim = std::make_unique<SimTester>(simArguments(port.kind));
            QVERIFY2(port.sim->start(), qPrintable(port.sim->errorString()));
            port.device = port.sim->device();
        }
        if (port.kind == QLatin1String("busy")) {
            port.holder = std::make_unique<QSerialPort>(port.device);
            QVERIFY2(port.holder->open(QIODevice::ReadWrite),
                     qPrintable(port.holder->errorString()));
        }
        candidates << PortCandidate{0, port.device, QStringLiteral("P%1").arg(i + 1)};
    }

    PortProbe probe(candidates, timeoutMs);
    QSignalSpy finished(&probe, &PortProbe::finished);
    QSignalSpy progress(&probe, &PortProbe::progress);
    probe.start();
    QVERIFY(probe.isRunning());
    QVERIFY(finished.wait(timeoutMs + 10000));
    QVERIFY(!probe.isRunning());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(progress.size(), kinds.size());
    QCOMPARE(progress.last().at(0).toInt(), kinds.size());

    for (int i = 0; i < kinds.size(); ++i) {
        const PortProbeOutcome &outcome = probe.outcomes()[i];
        QVERIFY2(outcome.result == results[i],
                 qPrintable(QStringLiteral("P%1: %2").arg(i + 1).arg(outcome.reason)));
        QVERIFY2(outcome.reason.contains(reasons[i]), qPrintable(outcome.reason));
    }
    QCOMPARE(probe.testers().size(), found.size());
    for (qsizetype i = 0; i < found.size(); ++i)
        QCOMPARE(probe.testers()[i].candidate.label, QStringLiteral("P%1").arg(found[i] + 1));
    if (found.size() > 1) {
        QVERIFY(!probe.found());
        QCOMPARE(probe.severalFoundText(),
                 QStringLiteral("Testers answer on 2 ports:\nP1 - PROBE-TEST, serial number "
                                "VT2024-000315\nP3 - PROBE-SECOND, serial number SECOND-0002"));
    } else if (found.isEmpty()) {
        QVERIFY(!probe.found());
        const QString text = probe.notFoundText();
        QVERIFY2(text.startsWith(QStringLiteral("No tester answered \"DUMP SYS\" on these ports:")),
                 qPrintable(text));
        for (int i = 0; i < kinds.size(); ++i)
            QVERIFY2(text.contains(
                         QStringLiteral("\nP%1: %2").arg(i + 1).arg(probe.outcomes()[i].reason)),
                     qPrintable(text));
    } else {
        QVERIFY(probe.found());
        QCOMPARE(probe.found()->candidate.label, QStringLiteral("P%1").arg(found.first() + 1));
        QCOMPARE(probe.found()->block.size(), 128);
        QCOMPARE(probe.foundText(),
                 QStringLiteral("The tester (PROBE-TEST) answers on P%1.").arg(found.first() + 1));
    }

    // Every simulator that could be reached heard "DUMP SYS" once, and nothing else.
    for (Port &port : ports) {
        if (!port.sim)
            continue;
        if (!port.holder)
            QVERIFY(port.sim->waitForCommands(1));
        const QByteArrayList heard = port.sim->commands();
        if (port.holder)
            QVERIFY2(heard.isEmpty(), heard.join('|').constData());
        else
            QCOMPARE(heard, QByteArrayList{"DUMP SYS\r"});
    }
}

void TestPortProbe::cancel()
{
    SimTester silent({"--silent"});
    QVERIFY2(silent.start(), qPrintable(silent.errorString()));
    PortProbe probe({PortCandidate{1, silent.device(), "COM1"},
                     PortCandidate{0, "/dev/varnix-unplugged", "ttyUSB9"}},
                    60000);
    QSignalSpy finished(&probe, &PortProbe::finished);
    probe.start();
    QVERIFY(silent.waitForCommands(1));
    probe.cancel();
    QVERIFY(finished.wait(10000));
    QCOMPARE(probe.outcomes()[0].result, ProbeResult::Stopped);
    QCOMPARE(probe.outcomes()[0].reason, QStringLiteral("cancelled"));
    QCOMPARE(probe.outcomes()[1].result, ProbeResult::OpenFailed);
    QVERIFY(!probe.found());
    QCOMPARE(silent.commands(), QByteArrayList{"DUMP SYS\r"});
}

void TestPortProbe::nothingToTry()
{
    PortProbe probe({PortCandidate{2, QString(), "COM2"}}, 60000);
    QSignalSpy finished(&probe, &PortProbe::finished);
    probe.run(); // returns although nothing could be opened
    QCOMPARE(finished.size(), 1);
    QCOMPARE(probe.outcomes()[0].result, ProbeResult::OpenFailed);
    QCOMPARE(probe.notFoundText(),
             QStringLiteral("No tester answered \"DUMP SYS\" on these ports:\nCOM2: no device is "
                            "configured for it"));
}

QTEST_GUILESS_MAIN(TestPortProbe)
#include "tst_portprobe.moc"
