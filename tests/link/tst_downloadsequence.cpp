// The download as one sequence: the order of commands and hooks, the outcome and its texts,
// stop and abort, against an in-memory tester.

#include "download.h"
#include "memoryport.h"
#include "session.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

Q_DECLARE_METATYPE(DownloadOutcome)

namespace {

QByteArray block(int count)
{
    QByteArray b(128, ' ');
    b.replace(16, 16, "SEQ-10N         ");
    b[80] = 2;
    b[81] = 6;
    b[127] = char(quint8(count));
    return b;
}

QByteArray reading(int n, int attempt)
{
    return QByteArray::number(n).rightJustified(4, ' ') + "  10.500N-m     24/01/15" +
           QByteArray::number(100000 + attempt).right(6);
}

// A tester behind a MemoryPort that writes every command it gets into `trace`. `answer(n,
// attempt)` says how fetch `attempt` of reading n is answered: "ok", "" (silence) or "as m" (the
// reply of reading m).
struct Tester {
    int count = 3;
    bool dumps = true;
    std::function<QString(int n, int attempt)> answer = [](int, int) {
        return QStringLiteral("ok");
    };
    std::function<void(const QByteArray &line)> onCommand;
    QHash<int, int> attempts;
    QStringList *trace = nullptr;

    QByteArrayList operator()(const QByteArray &line)
    {
        *trace << QStringLiteral("> ") + QString::fromLatin1(line.chopped(1));
        if (onCommand)
            onCommand(line);
        if (line == "DUMP SYS\r")
            return dumps ? QByteArrayList{line + block(count) + "\rOK\r"} : QByteArrayList{};
        const int n = line.mid(2, 3).toInt();
        const int attempt = ++attempts[n];
        const QString how = answer(n, attempt);
        if (how.isEmpty())
            return {};
        const int as = how.startsWith(QLatin1String("as ")) ? how.mid(3).toInt() : n;
        return {Session::fetchCommand(qint16(as)) + reading(as, attempt) + "\rOK\r"};
    }
};

struct Rig {
    MemoryPort *port = new MemoryPort;
    Session session{std::unique_ptr<CommPort>(port)};
    Download download{session};
    Tester tester;
    QStringList trace;
    Download::Hooks hooks;

    Rig()
    {
        session.setIntervals(1, 200);
        tester.trace = &trace;
        port->setResponder([this](const QByteArray &line) { return tester(line); });
        hooks.dumped = [this](const TorqueImage &image) {
            trace << QStringLiteral("dumped %1").arg(image.RecordCount);
        };
        hooks.fetched = [this](int n, int total, bool arrived) {
            trace << QStringLiteral("fetched %1/%2%3").arg(n).arg(total).arg(arrived ? "" : " -");
        };
        hooks.pace = [this] {
            trace << QStringLiteral("pace");
        };
        hooks.showing = [this] {
            trace << QStringLiteral("showing");
        };
        hooks.shown = [this] {
            trace << QStringLiteral("shown");
        };
    }
};

} // namespace

class TestDownloadSequence : public QObject {
    Q_OBJECT
private slots:
    void sequence_data();
    void sequence();
    void stop_data();
    void stop();
    void abortEndsEverything();
};

void TestDownloadSequence::sequence_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("dumps");
    QTest::addColumn<QStringList>("answers"); // reading n's answers, "n:attempt=how"
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QList<int>>("missing");
    QTest::addColumn<QStringList>("messages"); // each message's lines, "|" between them

    QTest::newRow("three readings")
        << 3 << true << QStringList()
        << QStringList{"> DUMP SYS", "dumped 3",    "> M#001", "fetched 1/3",
                       "> M#002",    "fetched 2/3", "> M#003", "fetched 3/3",
                       "pace",       "showing",     "> M#001", "shown"}
        << QList<int>() << QStringList();
    QTest::newRow("none stored: reading 1 is not asked for again")
        << 0 << true << QStringList()
        << QStringList{"> DUMP SYS", "dumped 0", "pace", "showing", "shown"} << QList<int>()
        << QStringList();
    QTest::newRow("no system block")
        << 3 << false << QStringList() << QStringList{"> DUMP SYS"} << QList<int>()
        << QStringList{"Communication Incomplete !! \r\nCheck Communication Line and Download "
                       "again\r\n\r\nThe tester did not answer the request for the system block "
                       "(\"DUMP SYS\") on COM1 within 200 ms."};
    QTest::newRow("reading 1 arrives at its second fetch")
        << 2 << true << QStringList{"1:1="}
        << QStringList{"> DUMP SYS",  "dumped 2", "> M#001", "fetched 1/2 -", "> M#002",
                       "fetched 2/2", "pace",     "showing", "> M#001",       "shown"}
        << QList<int>() << QStringList();
    // Each group of readings that failed the same way is named with the first one's reason.
    QTest::newRow("another reading's reply, then silence")
        << 5 << true << QStringList{"2:1=as 3", "4:1=", "5:1="}
        << QStringList{"> DUMP SYS", "dumped 5",      "> M#001", "fetched 1/5",
                       "> M#002",    "fetched 2/5 -", "> M#003", "fetched 3/5",
                       "> M#004",    "fetched 4/5 -", "> M#005", "fetched 5/5 -",
                       "pace",       "showing",       "> M#001", "shown"}
        << QList<int>{2, 4, 5}
        << QStringList{"Readings 2, 4-5 of 5 did not arrive from the tester; their rows are left "
                       "empty.\r\nReading 2: The tester on COM1 answered the request for reading "
                       "2 (\"M#002\") within 200 ms, but the reply could not be read: a reply for "
                       "another command "
                       "(\"M#003\").\r\nReadings 4-5: The tester did not "
                       "answer the request for reading 4 (\"M#004\") on COM1 within 200 ms.\r\n"
                       "Check Communication Line and Download again"};
    QTest::newRow("more readings than the image holds")
        << 203 << true << QStringList() << QStringList() << QList<int>()
        << QStringList{"The tester holds 203 readings, but only 200 can be held: readings 1 to "
                       "200 were downloaded; readings 201 to 203 (3 readings) stayed in the "
                       "tester."};
}

void TestDownloadSequence::sequence()
{
    QFETCH(int, count);
    QFETCH(bool, dumps);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, trace);
    QFETCH(QList<int>, missing);
    QFETCH(QStringList, messages);

    Rig rig;
    rig.tester.count = count;
    rig.tester.dumps = dumps;
    rig.tester.answer = [answers](int n, int attempt) {
        const QString key = QStringLiteral("%1:%2=").arg(n).arg(attempt);
        for (const QString &a : answers) {
            if (a.startsWith(key))
                return a.mid(key.size());
        }
        return QStringLiteral("ok");
    };
    QSignalSpy finished(&rig.download, &Download::finished);
    QSignalSpy imageChanged(&rig.session, &Session::imageChanged);

    const DownloadOutcome outcome = rig.download.run(rig.hooks);

    if (!trace.isEmpty())
        QCOMPARE(rig.trace, trace);
    QVERIFY(!rig.download.isRunning());
    QVERIFY(!rig.port->portOpen());
    QCOMPARE(outcome.dumped, dumps);
    QCOMPARE(outcome.missing, missing);
    QCOMPARE(outcome.messages(), messages);
    QCOMPARE(outcome.complete(), dumps && messages.isEmpty());
    QCOMPARE(outcome.capped, count > 200);
    QCOMPARE(outcome.recordCount, dumps ? count : 0);
    QCOMPARE(outcome.held, dumps ? std::min(count, 200) : 0);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<DownloadOutcome>().missing, missing);
    // The image at the end, as the torque file holds it, for whoever keeps downloads.
    if (dumps) {
        QCOMPARE(outcome.imageBytes, rig.session.torqueImage().toFileBytes());
        QCOMPARE(outcome.imageBytes.size(), TorqueImage::kFileSize);
        QCOMPARE(imageChanged.size(), 1);
    } else {
        QVERIFY(outcome.imageBytes.isEmpty());
        QCOMPARE(imageChanged.size(), 0);
    }
    if (!missing.isEmpty())
        QCOMPARE(outcome.fetchError, outcome.missingReasons.first().reason);
}

void TestDownloadSequence::stop_data()
{
    QTest::addColumn<QString>("when"); // the command or hook during which Escape comes
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QList<int>>("missing");
    QTest::addColumn<QString>("message");

    QTest::newRow("waiting for reading 2")
        << "> M#002" << QStringList{"> DUMP SYS", "dumped 4",      "> M#001", "fetched 1/4",
                                    "> M#002",    "fetched 2/4 -", "showing", "shown"}
        << QList<int>{2, 3, 4}
        << "The download was stopped; what arrived is kept.\r\nReadings 2-4 of 4 did not arrive "
           "from the tester; their rows are left empty.\r\nReadings 2-4: The wait for the answer "
           "to the request for reading 2 (\"M#002\") on COM1 was stopped after";
    // After a stop no further command goes to the tester: reading 1 is not asked for again.
    QTest::newRow("while the bar runs")
        << "pace"
        << QStringList{"> DUMP SYS",  "dumped 4", "> M#001",     "fetched 1/4", "> M#002",
                       "fetched 2/4", "> M#003",  "fetched 3/4", "> M#004",     "fetched 4/4",
                       "pace",        "showing",  "shown"}
        << QList<int>() << "The download was stopped; what arrived is kept.";
}

void TestDownloadSequence::stop()
{
    QFETCH(QString, when);
    QFETCH(QStringList, trace);
    QFETCH(QList<int>, missing);
    QFETCH(QString, message);

    Rig rig;
    rig.session.setIntervals(1, 60000); // only the stop can end a wait
    rig.tester.count = 4;
    rig.tester.onCommand = [&](const QByteArray &line) {
        if (QStringLiteral("> ") + QString::fromLatin1(line.chopped(1)) != when)
            return;
        rig.tester.answer = [](int, int) {
            return QString();
        };
        QTimer::singleShot(0, &rig.download, [&] { rig.download.stop(); });
    };
    if (when == QLatin1String("pace"))
        rig.hooks.pace = [&] {
            rig.trace << QStringLiteral("pace");
            rig.download.stop();
        };

    const DownloadOutcome outcome = rig.download.run(rig.hooks);

    QCOMPARE(rig.trace, trace);
    QVERIFY(outcome.stopped);
    QCOMPARE(outcome.missing, missing);
    QCOMPARE(outcome.messages().size(), 1);
    QVERIFY2(outcome.messages().first().startsWith(message),
             qPrintable(outcome.messages().first()));
    QVERIFY(!outcome.messages().first().contains(QLatin1String("Download again")));
    QVERIFY(!rig.port->portOpen());
    QVERIFY(!rig.download.stopRequested());
}

// The program ends in the middle: no further command, hook or signal.
void TestDownloadSequence::abortEndsEverything()
{
    Rig rig;
    rig.tester.count = 3;
    rig.hooks.pace = [&] {
        rig.trace << QStringLiteral("pace");
        rig.session.abort();
    };
    QSignalSpy finished(&rig.download, &Download::finished);
    QSignalSpy imageChanged(&rig.session, &Session::imageChanged);

    const DownloadOutcome outcome = rig.download.run(rig.hooks);

    QVERIFY(outcome.aborted);
    QCOMPARE(rig.trace.last(), QStringLiteral("pace"));
    QCOMPARE(rig.port->written.size(), 4);
    QVERIFY(outcome.messages().isEmpty());
    QCOMPARE(finished.size(), 0);
    QCOMPARE(imageChanged.size(), 0);
}

QTEST_MAIN(TestDownloadSequence)
#include "tst_downloadsequence.moc"
