#include "memoryport.h"
#include "session.h"

#include <QTest>
#include <QTimer>

namespace {

constexpr int kPoll = 1;
constexpr int kTimeout = 300;

QByteArray block128(quint8 count = 3)
{
    QByteArray block(128, 'b');
    block[80] = 2; // Peak
    block[81] = 6; // N-m
    block[127] = char(count);
    return block;
}

// Splits bytes into pieces of `size` (0: one piece).
QByteArrayList pieces(const QByteArray &bytes, int size)
{
    if (size <= 0)
        return {bytes};
    QByteArrayList out;
    for (qsizetype i = 0; i < bytes.size(); i += size)
        out << bytes.mid(i, size);
    return out;
}

// The port reports the time-out in the same poll that completes the reply.
class LatePort : public MemoryPort {
public:
    QByteArray input() override
    {
        const QByteArray bytes = MemoryPort::input();
        if (bytes.endsWith("\rOK\r") && session)
            session->oTimer().stop();
        return bytes;
    }
    Session *session = nullptr;
};

struct Rig {
    explicit Rig(std::unique_ptr<MemoryPort> p = std::make_unique<MemoryPort>())
        : port(p.get())
        , session(std::move(p))
    {
        session.setIntervals(kPoll, kTimeout);
    }
    MemoryPort *port;
    Session session;

    bool idle()
    {
        return !port->portOpen() && !session.tTimer().isActive() && !session.oTimer().isActive();
    }
};

} // namespace

class TestExchange : public QObject {
    Q_OBJECT
private slots:
    void dumpSystem_data();
    void dumpSystem();
    void replyCompletingWithTheTimeoutIsAccepted();
    void portThatFailsToOpen();
    void secondExchangeIsRefused();
    void abortEndsTheWait();
    void fetchCommand_data();
    void fetchCommand();
    void fetchRecord_data();
    void fetchRecord();
    void fetchAllRecords_data();
    void fetchAllRecords();
    void serialCommand_data();
    void serialCommand();
    void serialAcknowledgement_data();
    void serialAcknowledgement();
};

void TestExchange::dumpSystem_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("replyFlag");
    QTest::addColumn<QByteArray>("sysDump"); // expected SysDump, before its padding

    const QByteArray echo = "DUMP SYS\r";
    const QByteArray ok = "\rOK\r";
    const QByteArray untouched = "untouched";
    QTest::newRow("whole") << echo + block128() + ok << 0 << true << -1 << block128();
    QTest::newRow("pieces of 7") << echo + block128() + ok << 7 << true << -1 << block128();
    QTest::newRow("byte by byte") << echo + block128() + ok << 1 << true << -1 << block128();
    QTest::newRow("echo not compared")
        << "XXXXXXXX\r" + block128() + ok << 0 << true << -1 << block128();
    QTest::newRow("127 bytes") << echo + QByteArray(127, 'b') + ok << 0 << false << -1
                               << QByteArray(127, 'b');
    QTest::newRow("129 bytes") << echo + QByteArray(129, 'b') + ok << 0 << false << -1
                               << QByteArray(129, 'b');
    QTest::newRow("5 data bytes accepted")
        << echo + "12345" + ok << 0 << false << -1 << QByteArray("12345");
    QTest::newRow("trailer at 14 never accepted")
        << echo + "1234" + ok << 0 << false << 0 << untouched;
    QTest::newRow("OK straight after echo")
        << echo + "OK\r" + block128() + ok << 0 << false << 0 << untouched;
    QTest::newRow("trailer inside block")
        << echo + QByteArray(60, 'b') + ok + QByteArray(68, 'b') + ok << 0 << false << -1
        << QByteArray(60, 'b') + ok + QByteArray(68, 'b');
    QTest::newRow("lower-case ok") << echo + block128() + "\rok\r" << 0 << false << 0 << untouched;
    QTest::newRow("silence") << QByteArray() << 0 << false << 0 << untouched;
}

void TestExchange::dumpSystem()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, pieceSize);
    QFETCH(bool, result);
    QFETCH(int, replyFlag);
    QFETCH(QByteArray, sysDump);

    Rig rig;
    rig.port->setResponder([&](const QByteArray &) { return pieces(reply, pieceSize); });
    rig.session.torqueImage().SysDump.store("untouched");
    rig.session.torqueImage().Mode.store("before");

    QCOMPARE(rig.session.DumpSystem(), result);
    QCOMPARE(rig.port->written, QByteArrayList{"DUMP SYS\r"});
    QCOMPARE(rig.port->inputLen(), 0);
    const TorqueImage &image = rig.session.torqueImage();
    QCOMPARE(image.ReplyFlag, replyFlag);
    QCOMPARE(image.SysDump.read(), sysDump.leftJustified(256, ' ', true));
    QCOMPARE(image.Mode.read(), QByteArray(result ? "Peak" : "before").leftJustified(20));
    if (result)
        QCOMPARE(image.RecordCount, 3);
    else
        QVERIFY(!rig.session.lastError().isEmpty());
    QVERIFY(rig.idle());
    QCOMPARE(rig.port->opens, 1);
}

void TestExchange::replyCompletingWithTheTimeoutIsAccepted()
{
    auto port = std::make_unique<LatePort>();
    LatePort *late = port.get();
    Rig rig(std::move(port));
    late->session = &rig.session;
    late->setResponder(
        [](const QByteArray &line) { return pieces(line + block128() + "\rOK\r", 50); });
    QVERIFY(rig.session.DumpSystem());
    QCOMPARE(rig.session.torqueImage().ReplyFlag, -1);
    QVERIFY(rig.idle());
}

void TestExchange::portThatFailsToOpen()
{
    Rig rig;
    rig.port->setOpenError("Cannot open COM2 (/dev/ttyS1): no such device.");
    rig.session.setMyComPort(2);
    QVERIFY(!rig.session.DumpSystem());
    QCOMPARE(rig.session.lastFailure(), ExchangeFailure::PortError);
    QCOMPARE(rig.session.lastError(), "Cannot open COM2 (/dev/ttyS1): no such device.");
    QCOMPARE(rig.port->commPort(), 2);
    QVERIFY(rig.port->written.isEmpty());
    QVERIFY(rig.idle());
}

void TestExchange::secondExchangeIsRefused()
{
    Rig rig;
    bool nested = true;
    ExchangeFailure nestedFailure = ExchangeFailure::None;
    rig.port->setResponder([&](const QByteArray &line) {
        if (line.startsWith("DUMP"))
            QTimer::singleShot(0, &rig.session, [&] {
                QByteArray serial("X");
                nested = rig.session.SendSerialNumber(serial);
                nestedFailure = rig.session.lastFailure();
            });
        return pieces(line + block128() + "\rOK\r", 16);
    });
    QVERIFY(rig.session.DumpSystem());
    QVERIFY(!nested);
    QCOMPARE(nestedFailure, ExchangeFailure::Busy);
    QCOMPARE(rig.port->written, QByteArrayList{"DUMP SYS\r"});
    QVERIFY(rig.idle());
}

void TestExchange::abortEndsTheWait()
{
    Rig rig;
    rig.session.setIntervals(kPoll, 60000);
    QTimer::singleShot(20, &rig.session, [&] { rig.session.abort(); });
    QVERIFY(!rig.session.DumpSystem());
    QCOMPARE(rig.session.lastFailure(), ExchangeFailure::Aborted);
    QVERIFY(rig.idle());
    QVERIFY(!rig.session.FetchRecord(1));
    QCOMPARE(rig.port->written.size(), 1);
}

void TestExchange::fetchCommand_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("1") << 1 << QByteArray("M#001\r");
    QTest::newRow("37") << 37 << QByteArray("M#037\r");
    QTest::newRow("200") << 200 << QByteArray("M#200\r");
    QTest::newRow("255") << 255 << QByteArray("M#255\r");
}

void TestExchange::fetchCommand()
{
    QFETCH(int, n);
    QFETCH(QByteArray, line);
    QCOMPARE(Session::fetchCommand(qint16(n)), line);
}

void TestExchange::fetchRecord_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("slot");
    const QByteArray reading = "   1  12.345N-m    12/12/26 134510";
    QTest::newRow("34 characters") << reading << true << reading.leftJustified(128);
    QTest::newRow("5 characters") << QByteArray("12345") << true
                                  << QByteArray("12345").leftJustified(128);
    QTest::newRow("4 characters refused")
        << QByteArray("1234") << false << QByteArray("old").leftJustified(128);
    QTest::newRow("longer than 128 is cut") << QByteArray(140, 'r') << true << QByteArray(128, 'r');
    QTest::newRow("high bytes kept") << QByteArray("\xb5\xff\x00\x01x", 5) << true
                                     << QByteArray("\xb5\xff\x00\x01x", 5).leftJustified(128);
}

void TestExchange::fetchRecord()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, slot);
    Rig rig;
    rig.session.torqueImage().storeRecord(7, "old");
    rig.port->setResponder(
        [&](const QByteArray &line) { return pieces(line + data + "\rOK\r", 9); });
    QCOMPARE(rig.session.FetchRecord(7), accepted);
    QCOMPARE(rig.port->written, QByteArrayList{"M#007\r"});
    QCOMPARE(rig.session.torqueImage().record(7), slot);
    QCOMPARE(rig.session.torqueImage().ReplyFlag, accepted ? -1 : 0);
    QVERIFY(rig.idle());
}

void TestExchange::fetchAllRecords_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("silentFrom"); // 0: every reading answers
    QTest::addColumn<int>("sent");
    QTest::addColumn<QList<int>>("missing");
    QTest::newRow("count 0") << 0 << 0 << 0 << QList<int>{};
    QTest::newRow("count 3") << 3 << 0 << 3 << QList<int>{};
    QTest::newRow("count 255 capped") << 255 << 0 << 200 << QList<int>{};
    QTest::newRow("negative count") << -4 << 0 << 0 << QList<int>{};
    QTest::newRow("silent from 3 of 5") << 5 << 3 << 5 << QList<int>{3, 4, 5};
}

void TestExchange::fetchAllRecords()
{
    QFETCH(int, count);
    QFETCH(int, silentFrom);
    QFETCH(int, sent);
    QFETCH(QList<int>, missing);
    Rig rig;
    TorqueImage &image = rig.session.torqueImage();
    for (int n = 1; n <= 200; ++n)
        image.storeRecord(n, "older image " + QByteArray::number(n));
    image.RecordCount = qint16(count);
    rig.port->setResponder([&](const QByteArray &line) -> QByteArrayList {
        const int n = line.mid(2, 3).toInt();
        if (silentFrom > 0 && n >= silentFrom)
            return {};
        return {line + "reading " + QByteArray::number(n) + "\rOK\r"};
    });
    QList<int> progress;
    connect(&rig.session, &Session::readingFetched, this,
            [&](int n, int total, bool) { progress << n * 1000 + total; });

    QCOMPARE(rig.session.FetchAllRecords(), missing);
    QCOMPARE(rig.port->written.size(), sent);
    QCOMPARE(rig.port->opens, sent);
    QCOMPARE(progress.size(), sent);
    for (int n = 1; n <= sent; ++n) {
        QCOMPARE(rig.port->written[n - 1], Session::fetchCommand(qint16(n)));
        const QByteArray expected =
            missing.contains(n) ? QByteArray() : "reading " + QByteArray::number(n);
        QCOMPARE(image.record(n), expected.leftJustified(128));
    }
    // Slots past the fetched ones keep what they held.
    if (sent < 200)
        QCOMPARE(image.record(sent + 1),
                 ("older image " + QByteArray::number(sent + 1)).leftJustified(128));
    QVERIFY(rig.idle());
}

void TestExchange::serialCommand_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("ABC") << QByteArray("ABC") << "SABC" + QByteArray(13, ' ') + "\r";
    QTest::newRow("16 characters")
        << QByteArray("0123456789ABCDEF") << QByteArray("S0123456789ABCDEF\r");
    QTest::newRow("empty") << QByteArray() << "S" + QByteArray(16, ' ') + "\r";
    QTest::newRow("20 characters cut")
        << QByteArray("0123456789ABCDEFGHIJ") << QByteArray("S0123456789ABCDEF\r");
}

void TestExchange::serialCommand()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, line);
    Rig rig;
    rig.port->setResponder([](const QByteArray &l) { return QByteArrayList{l + "OK\r"}; });
    QByteArray serial = typed;
    QVERIFY(rig.session.SendSerialNumber(serial));
    QCOMPARE(rig.port->written, QByteArrayList{line});
    QCOMPARE(line.size(), 18);
    QCOMPARE(serial, line.mid(1, 16));
    QVERIFY(rig.idle());
}

void TestExchange::serialAcknowledgement_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("acknowledged");
    QTest::newRow("trailer first") << QByteArray("\rOK\r") << true;
    QTest::newRow("echo then OK") << QByteArray("SABC             \rOK\r") << true;
    QTest::newRow("junk then trailer") << QByteArray("\x01\x02\rOK\r") << true;
    QTest::newRow("OK without leading CR") << QByteArray("OK\r") << false;
    QTest::newRow("lower-case ok") << QByteArray("\rok\r") << false;
    QTest::newRow("silence") << QByteArray() << false;
}

void TestExchange::serialAcknowledgement()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, acknowledged);
    Rig rig;
    rig.port->setResponder([&](const QByteArray &) { return pieces(reply, 3); });
    QByteArray serial("ABC");
    QCOMPARE(rig.session.SendSerialNumber(serial), acknowledged);
    QCOMPARE(rig.session.torqueImage().ReplyFlag, acknowledged ? -1 : 0);
    if (acknowledged)
        QCOMPARE(rig.session.rxBuffer(), reply); // left as received
    QVERIFY(rig.idle());
}

QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
