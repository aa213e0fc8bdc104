// The command exchanges over a real QSerialPort on a pseudo-terminal, against varnix-sim.

#include "serialcommport.h"
#include "session.h"
#include "simtester.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(ExchangeFailure)

namespace {

constexpr int kShortTimeout = 500;
// What varnix-sim sends for --garbage and --extra-after-trailer.
const QByteArray kGarbage("\x00\xff\x15", 3);
const QByteArray kExtra("\r\n");

QByteArray spaces(qsizetype n)
{
    return QByteArray(n, ' ');
}

// What the simulated tester is told to hold, and so the bytes it has to send. Every block byte
// is given, the uninterpreted ones through --block-byte, so the test knows the whole block.
struct TesterScript {
    int readings = 3;
    QByteArray model = "PTY-Test \xb5 50N"; // 14 bytes: padded to 16 on the way
    QByteArray serial = "SN-0042\xe9";
    QByteArray firmware = "7B";

    QStringList arguments() const
    {
        QStringList arguments{QStringLiteral("--readings"),    QString::number(readings),
                              QStringLiteral("--model"),       QString::fromLatin1(model),
                              QStringLiteral("--serial"),      QString::fromLatin1(serial),
                              QStringLiteral("--firmware"),    QString::fromLatin1(firmware),
                              QStringLiteral("--mode"),        QStringLiteral("3"),
                              QStringLiteral("--unit"),        QStringLiteral("8"),
                              QStringLiteral("--sound"),       QStringLiteral("1"),
                              QStringLiteral("--auto-memory"), QStringLiteral("2"),
                              QStringLiteral("--shift"),       QStringLiteral("4"),
                              QStringLiteral("--ar-level"),    QStringLiteral("15"),
                              QStringLiteral("--gng-low"),     QStringLiteral("35"),
                              QStringLiteral("--gng-up"),      QStringLiteral("95")};
        for (int position = 1; position < 128; ++position) {
            if (uninterpreted(position))
                arguments << QStringLiteral("--block-byte")
                          << QStringLiteral("%1=%2").arg(position).arg(rawByte(position));
        }
        for (int n = 1; n <= readings; ++n)
            arguments << QStringLiteral("--reading")
                      << QStringLiteral("%1=%2").arg(n).arg(QString::fromLatin1(reading(n)));
        return arguments;
    }

    QByteArray block() const
    {
        QByteArray block(128, '\0');
        for (int position = 1; position <= 128; ++position)
            block[position - 1] = char(rawByte(position));
        block.replace(8, 2, firmware);
        block.replace(16, 16, model.leftJustified(16, ' '));
        block.replace(32, 16, serial.leftJustified(16, ' '));
        block.replace(80, 9,
                      QByteArray("\x03\x08\x15\x35\x95\x01", 6) + char(rawByte(87)) + "\x02\x04");
        block[127] = char(readings);
        return block;
    }

    // 34 characters: index, torque, unit, date, time; some units with a byte above 0x7f.
    static QByteArray reading(int n)
    {
        const QByteArray unit = n % 7 == 0 ? "lbf-in." : n % 10 == 3 ? "cN\xb7m   " : "N-m    ";
        return QByteArray::number(n).rightJustified(4, ' ') +
               QByteArray::number(1.0 + n * 0.137, 'f', 3).rightJustified(8, ' ') + unit +
               QStringLiteral("%1/12/26 ").arg(n % 28 + 1, 2, 10, QLatin1Char('0')).toLatin1() +
               QStringLiteral("13%1%2")
                   .arg(n % 60, 2, 10, QLatin1Char('0'))
                   .arg((n * 7) % 60, 2, 10, QLatin1Char('0'))
                   .toLatin1();
    }

    static bool uninterpreted(int position)
    {
        return position <= 8 || (position >= 11 && position <= 16) ||
               (position >= 49 && position <= 80) || position == 87 || position >= 90;
    }

    // High bytes, a CR at 49 and CR "OK" at 50-52 that must not pass for a trailer.
    static quint8 rawByte(int position)
    {
        switch (position) {
        case 50:
            return '\r';
        case 51:
            return 'O';
        case 52:
            return 'K';
        default:
            return quint8(position * 29 + 0x80);
        }
    }
};

QByteArrayList expectedCommands(bool dump, int readings)
{
    QByteArrayList commands;
    if (dump)
        commands << "DUMP SYS\r";
    for (int n = 1; n <= readings; ++n)
        commands << "M#" + QByteArray::number(n).rightJustified(3, '0') + '\r';
    return commands;
}

// Shortens the reply time-out once reading n has been fetched (0: at once), so that the
// readings expected to stay unanswered cost little while the ones before keep the default.
void shortenTimeoutAfter(Session &session, int n)
{
    if (n == 0) {
        session.setIntervals(5, kShortTimeout);
        return;
    }
    QObject::connect(&session, &Session::readingFetched, &session, [&session, n](int fetched) {
        if (fetched == n)
            session.setIntervals(5, kShortTimeout);
    });
}

} // namespace

class TestPtySession : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void download_data();
    void download();
    void dumpFaults_data();
    void dumpFaults();
    void fetchFaults_data();
    void fetchFaults();
    void scriptedTester_data();
    void scriptedTester();
    void readingsAbove200();
    void serialNumber_data();
    void serialNumber();
    void serialAcknowledgement_data();
    void serialAcknowledgement();
    void missingDevice();
    void busyPort();
    void lineClosed_data();
    void lineClosed();

private:
    bool startTester(SimTester &sim);
    void compareReadings(const TesterScript &script, int from, int to);

    std::unique_ptr<Session> m_session;
};

void TestPtySession::init()
{
    m_session = std::make_unique<Session>(std::make_unique<SerialCommPort>());
}

void TestPtySession::cleanup()
{
    QVERIFY(!m_session->portOpen());
    QVERIFY(!m_session->tTimer().isActive());
    QVERIFY(!m_session->oTimer().isActive());
    QVERIFY(!m_session->exchangeRunning());
    m_session.reset();
    qunsetenv("VARNIX_COM1");
}

bool TestPtySession::startTester(SimTester &sim)
{
    if (!sim.start()) {
        qWarning("%s", qPrintable(sim.errorString()));
        return false;
    }
    qputenv("VARNIX_COM1", QFile::encodeName(sim.device()));
    return true;
}

void TestPtySession::compareReadings(const TesterScript &script, int from, int to)
{
    for (int n = from; n <= to; ++n)
        QCOMPARE(m_session->torqueImage().record(n), script.reading(n).leftJustified(128, ' '));
}

void TestPtySession::download_data()
{
    QTest::addColumn<int>("readings");
    QTest::addColumn<QStringList>("delivery");

    QTest::newRow("200 readings at once") << 200 << QStringList();
    QTest::newRow("no readings") << 0 << QStringList();
    QTest::newRow("pieces of 7 bytes") << 20 << QStringList{"--pieces", "7"};
    QTest::newRow("paced at 9600 baud") << 5 << QStringList{"--paced"};
    // Bytes around a reply never become part of it.
    QTest::newRow("noise before every echo") << 5 << QStringList{"--garbage"};
    QTest::newRow("bytes after every trailer") << 5 << QStringList{"--extra-after-trailer"};
    QTest::newRow("junk 50 ms after every trailer") << 5 << QStringList{"--junk-after", "50"};
    QTest::newRow("noise and junk in pieces")
        << 5 << QStringList{"--garbage", "--junk-after", "30", "--pieces", "5"};
}

void TestPtySession::download()
{
    QFETCH(int, readings);
    QFETCH(QStringList, delivery);

    TesterScript script;
    script.readings = readings;
    SimTester sim(script.arguments() + delivery);
    QVERIFY(startTester(sim));

    QVERIFY2(m_session->DumpSystem(), qPrintable(m_session->lastError()));
    const TorqueImage &image = m_session->torqueImage();
    QCOMPARE(image.ReplyFlag, qint16(-1));
    QCOMPARE(image.SysDump.read(), script.block() + spaces(128));
    QCOMPARE(image.FirmVer.read(), script.firmware);
    QCOMPARE(image.Model.read(), script.model + spaces(2));
    QCOMPARE(image.MBSerial.read(), script.serial + spaces(8));
    QCOMPARE(image.Mode.read(), "FirstPeak" + spaces(11));
    QCOMPARE(image.Unit.read(), "lbf-in." + spaces(3));
    QCOMPARE(image.ARLevel, qint16(15));
    QCOMPARE(image.GNGLowLevel, qint16(35));
    QCOMPARE(image.GNGUpLevel, qint16(95));
    QCOMPARE(image.GNGSound.read(), "No Sound" + spaces(12));
    QCOMPARE(image.AutoMemory.read(), "Used" + spaces(6));
    QCOMPARE(image.DecimalPlace.read(), "Shift -2 Digit" + spaces(6));
    QCOMPARE(image.RecordCount, qint16(readings));

    QCOMPARE(m_session->FetchAllRecords(), QList<int>());
    compareReadings(script, 1, readings);
    for (int n = readings + 1; n <= TorqueImage::kMaxReadings; ++n)
        QCOMPARE(image.record(n), QByteArray(128, '\0'));

    const QByteArrayList expected = expectedCommands(true, readings);
    QVERIFY(sim.waitForCommands(int(expected.size())));
    QCOMPARE(sim.commands(), expected);
}

void TestPtySession::dumpFaults_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<ExchangeFailure>("failure");
    // The data part stored in SysDump; null when no reply was recognised.
    QTest::addColumn<QByteArray>("data");

    const QByteArray block = TesterScript().block();
    QTest::newRow("silent") << QStringList{"--silent"} << ExchangeFailure::NoReply << QByteArray();
    QTest::newRow("lower-case ok")
        << QStringList{"--lower-ok"} << ExchangeFailure::Unreadable << QByteArray();
    QTest::newRow("no CR before OK")
        << QStringList{"--no-cr-ok"} << ExchangeFailure::Unreadable << QByteArray();
    QTest::newRow("block of 127") << QStringList{"--block-length", "127"}
                                  << ExchangeFailure::BadBlock << block.left(127);
    QTest::newRow("block of 129") << QStringList{"--block-length", "129", "--block-byte",
                                                 "129=0xA5"}
                                  << ExchangeFailure::BadBlock << block + "\xa5";
    // Accepted at the CR "OK" CR in positions 60-63, which is cut off as the trailer.
    QTest::newRow("trailer in block")
        << QStringList{"--trailer-in-block"} << ExchangeFailure::BadBlock << block.left(59);
}

void TestPtySession::dumpFaults()
{
    QFETCH(QStringList, fault);
    QFETCH(ExchangeFailure, failure);
    QFETCH(QByteArray, data);

    SimTester sim(TesterScript().arguments() + fault);
    QVERIFY(startTester(sim));
    if (data.isNull())
        m_session->setIntervals(5, kShortTimeout);

    TorqueImage &image = m_session->torqueImage();
    image.SysDump.store("EARLIER DUMP");
    image.Model.store("EARLIER MODEL");
    image.MBSerial.store("EARLIER SERIAL");
    image.Mode.store("Track");
    image.ARLevel = 1;
    image.RecordCount = 7;
    image.ReplyFlag = -1;
    image.storeRecord(1, "EARLIER READING");
    const TorqueImage before = image;

    QVERIFY(!m_session->DumpSystem());
    QCOMPARE(m_session->lastFailure(), failure);
    QVERIFY2(m_session->lastError().contains(QLatin1String("COM1")),
             qPrintable(m_session->lastError()));
    if (data.isNull()) {
        QCOMPARE(image.ReplyFlag, qint16(0));
        QCOMPARE(image.SysDump.read(), before.SysDump.read());
    } else {
        QCOMPARE(image.ReplyFlag, qint16(-1));
        QCOMPARE(image.SysDump.read(), data.leftJustified(256, ' '));
    }
    TorqueImage rest = image;
    rest.SysDump = before.SysDump;
    rest.ReplyFlag = before.ReplyFlag;
    QVERIFY(rest == before);

    QVERIFY(sim.waitForCommands(1));
    QCOMPARE(sim.commands(), QByteArrayList{"DUMP SYS\r"});
}

void TestPtySession::fetchFaults_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shortenAfter"); // -1: default time-out throughout
    QTest::addColumn<QList<int>>("missing");
    QTest::addColumn<QByteArrayList>("slotTexts"); // slots 1..count afterwards

    const auto reading = [](int n) {
        return TesterScript::reading(n);
    };
    const QByteArray emptied = spaces(128);

    QTest::newRow("silent from 3")
        << QStringList{"--readings", "5", "--silent-from", "3"} << 5 << 2 << QList<int>{3, 4, 5}
        << QByteArrayList{reading(1), reading(2), emptied, emptied, emptied};
    QTest::newRow("silent") << QStringList{"--silent"} << 2 << 0 << QList<int>{1, 2}
                            << QByteArrayList{emptied, emptied};
    QTest::newRow("lower-case ok") << QStringList{"--lower-ok"} << 2 << 0 << QList<int>{1, 2}
                                   << QByteArrayList{emptied, emptied};
    QTest::newRow("no CR before OK") << QStringList{"--no-cr-ok"} << 2 << 0 << QList<int>{1, 2}
                                     << QByteArrayList{emptied, emptied};
    // An echo and a trailer without data is no reply.
    QTest::newRow("reading the tester does not have")
        << QStringList{"--readings", "1"} << 2 << 1 << QList<int>{2}
        << QByteArrayList{reading(1), emptied};
}

void TestPtySession::fetchFaults()
{
    QFETCH(QStringList, fault);
    QFETCH(int, count);
    QFETCH(int, shortenAfter);
    QFETCH(QList<int>, missing);
    QFETCH(QByteArrayList, slotTexts);

    SimTester sim(TesterScript().arguments() + fault);
    QVERIFY(startTester(sim));
    if (shortenAfter >= 0)
        shortenTimeoutAfter(*m_session, shortenAfter);

    TorqueImage &image = m_session->torqueImage();
    image.RecordCount = qint16(count);
    for (int n = 1; n <= count + 1; ++n)
        image.storeRecord(n, "EARLIER READING " + QByteArray::number(n));
    QSignalSpy fetched(m_session.get(), &Session::readingFetched);

    QCOMPARE(m_session->FetchAllRecords(), missing);
    for (int n = 1; n <= count; ++n)
        QCOMPARE(image.record(n), slotTexts.at(n - 1).leftJustified(128, ' '));
    // Above the count nothing is touched.
    QCOMPARE(image.record(count + 1),
             ("EARLIER READING " + QByteArray::number(count + 1)).leftJustified(128, ' '));

    QCOMPARE(fetched.size(), count);
    for (int n = 1; n <= count; ++n) {
        QCOMPARE(fetched.at(n - 1).at(0).toInt(), n);
        QCOMPARE(fetched.at(n - 1).at(1).toInt(), count);
        QCOMPARE(fetched.at(n - 1).at(2).toBool(), !missing.contains(n));
    }
    QVERIFY(sim.waitForCommands(count));
    QCOMPARE(sim.commands(), expectedCommands(false, count));
}

void TestPtySession::scriptedTester_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<bool>("dumped");
    QTest::addColumn<QList<int>>("missing");
    // What Session said at the first failure, and whether the last fetch of reading 1 worked.
    QTest::addColumn<ExchangeFailure>("failure");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("refetched");

    const auto none = ExchangeFailure::None;
    // A reply 750 ms late comes 250 ms after the 500 ms time-out, while the next reading is
    // awaited, ahead of that reading's own reply: 250 ms of margin either way.
    QTest::newRow("late reply for reading 2")
        << QStringList{"--late", "2=750"} << true << QList<int>{2} << ExchangeFailure::NoReply
        << "did not answer the request for reading 2 (\"M#002\")" << true;
    // Reading 1 is late every time it is asked for.
    QTest::newRow("late replies for readings 1 and 4")
        << QStringList{"--late", "1=750", "--late", "4=750"} << true << QList<int>{1, 4}
        << ExchangeFailure::NoReply << "did not answer the request for reading 1 (\"M#001\")"
        << false;
    QTest::newRow("noise before the echo")
        << QStringList{"--garbage"} << true << QList<int>() << none << QString() << true;
    QTest::newRow("answers M#003 to M#002")
        << QStringList{"--answer-as", "2=3"} << true << QList<int>{2} << ExchangeFailure::Unreadable
        << "answered the request for reading 2 (\"M#002\") within 500 ms, but the reply could not "
           "be read: a reply for "
           "another command (\"M#003\")."
        << true;
    QTest::newRow("junk 50 ms after the trailer")
        << QStringList{"--junk-after", "50"} << true << QList<int>() << none << QString() << true;
    // The device goes away afterwards: see scriptedTester() for the last fetch of reading 1.
    QTest::newRow("complete reply, then hang-up")
        << QStringList{"--hang-up-after", "5"} << true << QList<int>() << ExchangeFailure::PortError
        << "no such device" << false;
    QTest::newRow("lower-case ok")
        << QStringList{"--lower-ok"} << false << QList<int>() << ExchangeFailure::Unreadable
        << "but the reply could not be read: no trailer after 141 bytes." << false;
    QTest::newRow("no CR before OK")
        << QStringList{"--no-cr-ok"} << false << QList<int>() << ExchangeFailure::Unreadable
        << "no trailer after 140 bytes." << false;
}

// A whole download as the window runs it (dump, every reading, reading 1 once more) against a
// tester with one fault: every slot holds its own reading or is reported missing and empty.
void TestPtySession::scriptedTester()
{
    QFETCH(QStringList, fault);
    QFETCH(bool, dumped);
    QFETCH(QList<int>, missing);
    QFETCH(ExchangeFailure, failure);
    QFETCH(QString, error);
    QFETCH(bool, refetched);

    TesterScript script;
    script.readings = 5;
    SimTester sim(script.arguments() + fault);
    QVERIFY(startTester(sim));
    m_session->setIntervals(Session::kPollInterval, kShortTimeout);
    TorqueImage &image = m_session->torqueImage();
    const auto earlier = [](int n) {
        return "EARLIER READING " + QByteArray::number(n);
    };
    for (int n = 1; n <= TorqueImage::kMaxReadings; ++n)
        image.storeRecord(n, earlier(n));

    ExchangeFailure firstFailure = ExchangeFailure::None;
    QString firstError;
    const auto noteFailure = [&] {
        if (firstFailure == ExchangeFailure::None) {
            firstFailure = m_session->lastFailure();
            firstError = m_session->lastError();
        }
    };
    connect(m_session.get(), &Session::readingFetched, this, [&](int, int, bool arrived) {
        if (!arrived)
            noteFailure();
    });

    // After a hang-up the simulator takes the device away a moment after the reply; the last
    // fetch of reading 1 may still be answered, find no device or find the line lost, depending
    // only on which comes first. Whichever it is, every slot is checked below.
    const bool hangUp = fault.contains(QStringLiteral("--hang-up-after"));
    bool refetchedNow = false;
    QCOMPARE(m_session->DumpSystem(), dumped);
    if (dumped) {
        QCOMPARE(m_session->FetchAllRecords(), missing);
        refetchedNow = m_session->FetchRecord(1);
        if (!hangUp)
            QCOMPARE(refetchedNow, refetched);
    }
    noteFailure();
    if (hangUp) {
        QVERIFY2(firstFailure == ExchangeFailure::None ||
                     firstFailure == ExchangeFailure::PortError ||
                     firstFailure == ExchangeFailure::LineLost,
                 qPrintable(firstError));
    } else {
        QCOMPARE(firstFailure, failure);
        QVERIFY2(firstError.contains(error), qPrintable(firstError));
    }

    for (int n = 1; n <= TorqueImage::kMaxReadings; ++n) {
        QByteArray expected = earlier(n);
        if (dumped && n <= script.readings)
            expected = missing.contains(n) ? QByteArray() : script.reading(n);
        QCOMPARE(image.record(n), expected.leftJustified(128, ' '));
    }

    const int sent = dumped ? 1 + script.readings + (refetchedNow ? 1 : 0) : 1;
    QVERIFY(sim.waitForCommands(sent));
    QCOMPARE(sim.commands().mid(0, 1 + (dumped ? script.readings : 0)),
             expectedCommands(true, dumped ? script.readings : 0));
}

void TestPtySession::readingsAbove200()
{
    TesterScript script;
    script.readings = 255;
    SimTester sim(script.arguments());
    QVERIFY(startTester(sim));

    QVERIFY2(m_session->DumpSystem(), qPrintable(m_session->lastError()));
    const TorqueImage &image = m_session->torqueImage();
    QCOMPARE(image.RecordCount, qint16(255));
    QVERIFY(image.readingsCapped());
    QCOMPARE(m_session->FetchAllRecords(), QList<int>());
    compareReadings(script, 1, 200);

    // One more dump as a marker: a fetch above 200 would show up before it.
    QVERIFY2(m_session->DumpSystem(), qPrintable(m_session->lastError()));
    const QByteArrayList expected = expectedCommands(true, 200) << "DUMP SYS\r";
    QVERIFY(sim.waitForCommands(int(expected.size())));
    QCOMPARE(sim.commands(), expected);
}

void TestPtySession::serialNumber_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("three letters") << QByteArray("ABC") << "SABC" + spaces(13) + '\r';
    QTest::newRow("sixteen characters")
        << QByteArray("0123456789ABCDEF") << QByteArray("S0123456789ABCDEF\r");
    QTest::newRow("empty") << QByteArray("") << 'S' + spaces(16) + '\r';
    QTest::newRow("longer, cut") << QByteArray("0123456789abcdefXYZ")
                                 << QByteArray("S0123456789abcdef\r");
    QTest::newRow("bytes above 0x7f")
        << QByteArray("N\xb0 7-\xe9\xff") << "SN\xb0 7-\xe9\xff" + spaces(9) + '\r';
}

void TestPtySession::serialNumber()
{
    QFETCH(QByteArray, serial);
    QFETCH(QByteArray, line);
    QCOMPARE(line.size(), 18);

    SimTester sim(TesterScript().arguments());
    QVERIFY(startTester(sim));

    QVERIFY2(m_session->SendSerialNumber(serial), qPrintable(m_session->lastError()));
    QCOMPARE(serial, line.mid(1, 16));
    QCOMPARE(m_session->torqueImage().ReplyFlag, qint16(-1));
    QVERIFY(sim.waitForCommands(1));
    QCOMPARE(sim.commands(), QByteArrayList{line});

    // The tester reports the new number from now on.
    QVERIFY2(m_session->DumpSystem(), qPrintable(m_session->lastError()));
    QCOMPARE(m_session->torqueImage().MBSerial.read(), line.mid(1, 16));
}

void TestPtySession::serialAcknowledgement_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<ExchangeFailure>("failure");

    // The trailer may lie anywhere, with anything around it.
    QTest::newRow("garbage and extra bytes")
        << QStringList{"--garbage", "--extra-after-trailer"} << ExchangeFailure::None;
    QTest::newRow("no CR before OK") << QStringList{"--no-cr-ok"} << ExchangeFailure::Unreadable;
    QTest::newRow("lower-case ok") << QStringList{"--lower-ok"} << ExchangeFailure::Unreadable;
    QTest::newRow("silent") << QStringList{"--silent"} << ExchangeFailure::NoReply;
}

void TestPtySession::serialAcknowledgement()
{
    QFETCH(QStringList, fault);
    QFETCH(ExchangeFailure, failure);
    const bool acknowledged = failure == ExchangeFailure::None;

    SimTester sim(TesterScript().arguments() + fault);
    QVERIFY(startTester(sim));
    if (!acknowledged)
        m_session->setIntervals(5, kShortTimeout);

    QByteArray serial("ABC");
    const QByteArray line = "SABC" + spaces(13) + '\r';
    QCOMPARE(m_session->SendSerialNumber(serial), acknowledged);
    QCOMPARE(m_session->torqueImage().ReplyFlag, qint16(acknowledged ? -1 : 0));
    if (acknowledged) {
        // Nothing is cut off an acknowledgement.
        QCOMPARE(m_session->rxBuffer(), kGarbage + line + "OK\r" + kExtra);
    } else {
        QCOMPARE(m_session->lastFailure(), failure);
        QVERIFY2(m_session->lastError().contains(QLatin1String("COM1")),
                 qPrintable(m_session->lastError()));
    }
    QVERIFY(sim.waitForCommands(1));
    QCOMPARE(sim.commands(), QByteArrayList{line});
}

void TestPtySession::missingDevice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString device = dir.filePath(QStringLiteral("no-tester"));
    qputenv("VARNIX_COM1", QFile::encodeName(device));

    const auto checkError = [&] {
        QCOMPARE(m_session->lastFailure(), ExchangeFailure::PortError);
        const QString error = m_session->lastError();
        QVERIFY2(error.contains(QLatin1String("COM1")), qPrintable(error));
        QVERIFY2(error.contains(device), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("no such device")), qPrintable(error));
    };
    QVERIFY(!m_session->DumpSystem());
    checkError();
    QByteArray serial("ABC");
    QVERIFY(!m_session->SendSerialNumber(serial));
    checkError();
    m_session->torqueImage().RecordCount = 2;
    QCOMPARE(m_session->FetchAllRecords(), (QList<int>{1, 2}));
    checkError();
}

void TestPtySession::busyPort()
{
    SimTester sim(TesterScript().arguments());
    QVERIFY(startTester(sim));
    {
        QSerialPort other(sim.device());
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));

        QVERIFY(!m_session->DumpSystem());
        QCOMPARE(m_session->lastFailure(), ExchangeFailure::PortError);
        const QString error = m_session->lastError();
        QVERIFY2(error.contains(QLatin1String("COM1")), qPrintable(error));
        QVERIFY2(error.contains(sim.device()), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("in use")), qPrintable(error));
    }
    // The refused open left nothing behind: once the other program is gone the port works.
    QVERIFY2(m_session->DumpSystem(), qPrintable(m_session->lastError()));
    QVERIFY(sim.waitForCommands(1));
    QCOMPARE(sim.commands(), QByteArrayList{"DUMP SYS\r"});
}

void TestPtySession::lineClosed_data()
{
    QTest::addColumn<int>("closeAt");

    QTest::newRow("during the system dump") << 0;
    QTest::newRow("during the last reading") << 2;
}

void TestPtySession::lineClosed()
{
    QFETCH(int, closeAt);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // QSerialPort names its lock file after the path: keep it unique.
    const QString link = dir.filePath(QStringLiteral("tester-") + QFileInfo(dir.path()).fileName());
    TesterScript script;
    script.readings = 2;
    SimTester sim(script.arguments()
                  << QStringLiteral("--close-at") << QString::number(closeAt)
                  << QStringLiteral("--reopen") << QStringLiteral("--link") << link);
    QVERIFY(startTester(sim));
    QCOMPARE(sim.device(), link);
    const QString firstDevice = QFileInfo(link).symLinkTarget();
    QVERIFY(!firstDevice.isEmpty());

    QString error;
    if (closeAt == 0) {
        m_session->setIntervals(5, kShortTimeout);
        QVERIFY(!m_session->DumpSystem());
        QCOMPARE(m_session->lastFailure(), ExchangeFailure::LineLost);
        error = m_session->lastError();
    } else {
        QVERIFY2(m_session->DumpSystem(), qPrintable(m_session->lastError()));
        shortenTimeoutAfter(*m_session, closeAt - 1);
        connect(m_session.get(), &Session::readingFetched, this, [&](int n) {
            if (n == closeAt)
                error = m_session->lastError();
        });
        QCOMPARE(m_session->FetchAllRecords(), QList<int>{closeAt});
        QCOMPARE(m_session->torqueImage().record(closeAt), spaces(128));
    }
    QVERIFY(!m_session->portOpen());
    QVERIFY2(error.contains(QLatin1String("COM1")), qPrintable(error));
    // On a hung-up line read() returns 0 and QSerialPort reports ReadError (with a stale errno),
    // over and over while the exchange waits; SerialCommPort only takes ResourceError for a lost
    // line.
    QVERIFY2(error.contains(QLatin1String("lost")), qPrintable(error));

    // The tester comes back on a new device behind the same link.
    QTRY_VERIFY(QFileInfo(link).symLinkTarget() != firstDevice && QFileInfo::exists(link));
    m_session->setIntervals(Session::kPollInterval, Session::kReplyTimeout);
    QVERIFY2(m_session->DumpSystem(), qPrintable(m_session->lastError()));
    QCOMPARE(m_session->torqueImage().SysDump.read(), script.block() + spaces(128));
    QCOMPARE(m_session->FetchAllRecords(), QList<int>());
    compareReadings(script, 1, script.readings);

    sim.stop();
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestPtySession)
#include "tst_ptysession.moc"
