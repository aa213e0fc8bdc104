#include "memoryport.h"
#include "reply.h"
#include "session.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(ExchangeFailure)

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
    void stopEndsTheWaitOnly();
    void stopDuringFetchAllRecords_data();
    void stopDuringFetchAllRecords();
    void lineLost_data();
    void lineLost();
    void failedWrite();
    void percentSignsInACommand();
    void fetchCommand_data();
    void fetchCommand();
    void fetchRecord_data();
    void fetchRecord();
    void recogniserAtEveryLength_data();
    void recogniserAtEveryLength();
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
    QTest::addColumn<ExchangeFailure>("failure");

    const QByteArray echo = "DUMP SYS\r";
    const QByteArray ok = "\rOK\r";
    const QByteArray untouched = "untouched";
    const auto none = ExchangeFailure::None;
    const auto badBlock = ExchangeFailure::BadBlock;
    const auto unreadable = ExchangeFailure::Unreadable;
    QTest::newRow("whole") << echo + block128() + ok << 0 << true << -1 << block128() << none;
    QTest::newRow("pieces of 7") << echo + block128() + ok << 7 << true << -1 << block128() << none;
    QTest::newRow("byte by byte") << echo + block128() + ok << 1 << true << -1 << block128()
                                  << none;
    QTest::newRow("noise before the echo")
        << "\x00\xff\x15" + echo + block128() + ok << 1 << true << -1 << block128() << none;
    QTest::newRow("bytes after the trailer") << echo + block128() + ok + "\r\n"
                                             << 0 << true << -1 << block128() << none;
    QTest::newRow("late reading before the echo")
        << "M#003\r   3  12.345N-m" + ok + echo + block128() + ok << 5 << true << -1 << block128()
        << none;
    QTest::newRow("another echo is not the reply")
        << "XXXXXXXX\r" + block128() + ok << 0 << false << 0 << untouched << unreadable;
    QTest::newRow("127 bytes") << echo + QByteArray(127, 'b') + ok << 0 << false << -1
                               << QByteArray(127, 'b') << badBlock;
    QTest::newRow("129 bytes") << echo + QByteArray(129, 'b') + ok << 0 << false << -1
                               << QByteArray(129, 'b') << badBlock;
    QTest::newRow("5 data bytes accepted")
        << echo + "12345" + ok << 0 << false << -1 << QByteArray("12345") << badBlock;
    QTest::newRow("trailer at 14 never accepted")
        << echo + "1234" + ok << 0 << false << 0 << untouched << unreadable;
    QTest::newRow("OK straight after echo")
        << echo + "OK\r" + block128() + ok << 0 << false << 0 << untouched << unreadable;
    // The first trailer after the echo ends the reply, whatever follows.
    QTest::newRow("trailer inside block")
        << echo + QByteArray(60, 'b') + ok + QByteArray(68, 'b') + ok << 0 << false << -1
        << QByteArray(60, 'b') << badBlock;
    QTest::newRow("lower-case ok")
        << echo + block128() + "\rok\r" << 0 << false << 0 << untouched << unreadable;
    QTest::newRow("silence") << QByteArray() << 0 << false << 0 << untouched
                             << ExchangeFailure::NoReply;
}

void TestExchange::dumpSystem()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, pieceSize);
    QFETCH(bool, result);
    QFETCH(int, replyFlag);
    QFETCH(QByteArray, sysDump);
    QFETCH(ExchangeFailure, failure);

    Rig rig;
    // A row whose reply is recognised never waits for the time-out, however slowly the pieces
    // come (a sanitizer build on a loaded machine); only the others need the short one.
    if (replyFlag == -1)
        rig.session.setIntervals(kPoll, 60000);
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
    QCOMPARE(rig.session.lastFailure(), failure);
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
    rig.session.selectPort(2);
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

void TestExchange::stopEndsTheWaitOnly()
{
    Rig rig;
    rig.session.setIntervals(kPoll, 60000);
    QTimer::singleShot(20, &rig.session, [&] { rig.session.requestStop(); });
    QVERIFY(!rig.session.DumpSystem());
    QCOMPARE(rig.session.lastFailure(), ExchangeFailure::Stopped);
    QVERIFY2(rig.session.lastError().contains("stopped"), qPrintable(rig.session.lastError()));
    QVERIFY(rig.idle());
    QVERIFY(!rig.session.exchangeRunning());
    QVERIFY(rig.session.stopRequested());

    // Unlike abort(), the next exchanges work; the next download starts afresh.
    rig.port->setResponder([](const QByteArray &line) -> QByteArrayList {
        if (line.startsWith("DUMP"))
            return {line + block128() + "\rOK\r"};
        return {line + "   1 reading\rOK\r"};
    });
    QVERIFY(rig.session.FetchRecord(1));
    QVERIFY(rig.session.stopRequested());
    QVERIFY(rig.session.DumpSystem());
    QVERIFY(!rig.session.stopRequested());
    QVERIFY(rig.idle());
}

void TestExchange::stopDuringFetchAllRecords_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<bool>("whileWaiting"); // else just after reading stopAt arrived
    QTest::addColumn<QList<int>>("missing");
    QTest::newRow("between readings 2 and 3") << 2 << false << QList<int>{3, 4, 5};
    QTest::newRow("waiting for reading 3") << 3 << true << QList<int>{3, 4, 5};
    QTest::newRow("waiting for reading 1") << 1 << true << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("after the last reading") << 5 << false << QList<int>{};
}

void TestExchange::stopDuringFetchAllRecords()
{
    QFETCH(int, stopAt);
    QFETCH(bool, whileWaiting);
    QFETCH(QList<int>, missing);
    Rig rig;
    rig.session.setIntervals(kPoll, 60000);
    TorqueImage &image = rig.session.torqueImage();
    image.RecordCount = 5;
    for (int n = 1; n <= 6; ++n)
        image.storeRecord(n, "older image");
    rig.port->setResponder([&](const QByteArray &line) -> QByteArrayList {
        const int n = line.mid(2, 3).toInt();
        if (whileWaiting && n == stopAt) {
            QTimer::singleShot(5, &rig.session, [&] { rig.session.requestStop(); });
            return {line + "   " + QByteArray::number(n) + " reading"}; // no trailer yet
        }
        return {line + "   " + QByteArray::number(n) + " reading\rOK\r"};
    });
    connect(&rig.session, &Session::readingFetched, this, [&](int n) {
        if (!whileWaiting && n == stopAt)
            rig.session.requestStop();
    });
    QSignalSpy fetched(&rig.session, &Session::readingFetched);

    QCOMPARE(rig.session.FetchAllRecords(), missing);
    // Nothing is asked for after the stop, and only what was asked for is announced.
    QCOMPARE(rig.port->written.size(), stopAt);
    QCOMPARE(fetched.size(), stopAt);
    for (int n = 1; n <= 5; ++n) {
        const QByteArray own = "   " + QByteArray::number(n) + " reading";
        QCOMPARE(image.record(n), (missing.contains(n) ? QByteArray() : own).leftJustified(128));
    }
    QCOMPARE(image.record(6), QByteArray("older image").leftJustified(128));
    if (!missing.isEmpty())
        QCOMPARE(rig.session.lastFailure(), ExchangeFailure::Stopped);
    QVERIFY(rig.idle());
}

void TestExchange::lineLost_data()
{
    QTest::addColumn<QByteArray>("reply"); // what had arrived when the line went
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("error");
    const QByteArray reading = "   4  12.345N-m    12/12/26 134510";
    QTest::newRow("whole reply, then hang-up")
        << "M#004\r" + reading + "\rOK\r" << true << QString();
    QTest::newRow("half a reply")
        << "M#004\r" + reading.left(10) << false
        << "answered the request for reading 4 (\"M#004\"), but the reply could not be read: no "
           "trailer after 16 bytes. The line to COM1 was lost";
    QTest::newRow("nothing") << QByteArray() << false
                             << "did not answer the request for reading 4 (\"M#004\") on COM1. The "
                                "line to COM1 was lost";
}

// A line that drops keeps what arrived before: the port hands it out after it reads as closed.
void TestExchange::lineLost()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    QFETCH(QString, error);
    Rig rig;
    rig.session.setIntervals(kPoll, 60000);
    rig.port->setResponder([&](const QByteArray &) {
        QTimer::singleShot(0, &rig.session, [&] { rig.port->hangUp(); });
        return pieces(reply, 7);
    });
    QCOMPARE(rig.session.FetchRecord(4), accepted);
    QCOMPARE(rig.session.torqueImage().ReplyFlag, accepted ? -1 : 0);
    if (accepted) {
        QCOMPARE(rig.session.torqueImage().record(4), reply.mid(6, 34).leftJustified(128));
    } else {
        QCOMPARE(rig.session.lastFailure(), ExchangeFailure::LineLost);
        QVERIFY2(rig.session.lastError().contains(error), qPrintable(rig.session.lastError()));
        QVERIFY2(rig.session.lastError().endsWith(" ms into the exchange."),
                 qPrintable(rig.session.lastError()));
    }
    QVERIFY(rig.idle());
}

// A typed serial number with % signs shows in the message as typed.
void TestExchange::percentSignsInACommand()
{
    Rig rig;
    QByteArray serial("A%1%2%3");
    QVERIFY(!rig.session.SendSerialNumber(serial));
    QCOMPARE(rig.session.lastError(),
             "The tester did not answer the new serial number (\"SA%1%2%3" + QString(9, ' ') +
                 "\") on COM1 within 300 ms.");
}

void TestExchange::failedWrite()
{
    Rig rig;
    rig.port->setWriteError("Cannot write to COM1: Input/output error.");
    QVERIFY(!rig.session.FetchRecord(1));
    QCOMPARE(rig.session.lastFailure(), ExchangeFailure::WriteFailed);
    QCOMPARE(rig.session.lastError(),
             "Could not send the request for reading 1 (\"M#001\") to the tester. Cannot write to "
             "COM1: Input/output error.");
    QVERIFY(rig.idle());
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
    // Everything the port hands out after "M#007" CR, in pieces of 9 bytes.
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("slot"); // null: refused, the slot keeps "old"
    QTest::addColumn<ExchangeFailure>("failure");
    QTest::addColumn<QString>("error"); // part of lastError()

    const QByteArray echo = "M#007\r";
    const QByteArray ok = "\rOK\r";
    const QByteArray reading = "   7  12.345N-m    12/12/26 134510";
    const auto reply = [&](int n) {
        return Session::fetchCommand(qint16(n)) + QByteArray::number(n).rightJustified(4, ' ') +
               "  12.345N-m    12/12/26 134510" + ok;
    };
    const auto none = ExchangeFailure::None;
    const auto unreadable = ExchangeFailure::Unreadable;
    const QString answered = "The tester on COM1 answered the request for reading 7 (\"M#007\") "
                             "within 300 ms, but the reply "
                             "could not be read: ";

    QTest::newRow("34 characters") << echo + reading + ok << reading << none << QString();
    QTest::newRow("5 characters") << echo + "   7x" + ok << QByteArray("   7x") << none
                                  << QString();
    QTest::newRow("4 characters refused")
        << echo + "1234" + ok << QByteArray() << unreadable << answered + "a reply without data.";
    QTest::newRow("longer than 128 is cut")
        << echo + QByteArray(140, 'r') + ok << QByteArray(128, 'r') << none << QString();
    QTest::newRow("index not a number, accepted on its echo")
        << echo + QByteArray("\xb5\xff\x00\x01x", 5) + ok << QByteArray("\xb5\xff\x00\x01x", 5)
        << none << QString();
    QTest::newRow("index with leading zeros")
        << echo + "0007 12.3" + ok << QByteArray("0007 12.3") << none << QString();
    QTest::newRow("noise before the echo")
        << QByteArray("\x00\xff\x15", 3) + echo + reading + ok << reading << none << QString();
    QTest::newRow("bytes after the trailer")
        << echo + reading + ok + "\r\nM#" << reading << none << QString();
    QTest::newRow("late reply to reading 6 first")
        << reply(6) + reply(7) << reading << none << QString();
    QTest::newRow("late reply, noise, then own")
        << "\r\n" + reply(5) + "\x15" + reply(6) + reply(7) << reading << none << QString();
    QTest::newRow("reply for reading 8 only")
        << reply(8) << QByteArray() << unreadable
        << answered + "a reply for another command (\"M#008\").";
    QTest::newRow("own echo, index of reading 8")
        << echo + "   8  12.345N-m" + ok << QByteArray() << unreadable
        << answered + "a reply for another command (reading 8).";
    QTest::newRow("lower-case ok") << echo + reading + "\rok\r" << QByteArray() << unreadable
                                   << answered + "no trailer after 44 bytes.";
    QTest::newRow("missing CR before OK") << echo + reading + "OK\r" << QByteArray() << unreadable
                                          << answered + "no trailer after 43 bytes.";
    QTest::newRow("silence")
        << QByteArray() << QByteArray() << ExchangeFailure::NoReply
        << "The tester did not answer the request for reading 7 (\"M#007\") on COM1 within 300 ms.";
}

void TestExchange::fetchRecord()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, slot);
    QFETCH(ExchangeFailure, failure);
    QFETCH(QString, error);
    Rig rig;
    if (!slot.isNull()) // recognised: never waits for the time-out
        rig.session.setIntervals(kPoll, 60000);
    rig.session.torqueImage().storeRecord(7, "old");
    rig.port->setResponder([&](const QByteArray &) { return pieces(stream, 9); });
    QCOMPARE(rig.session.FetchRecord(7), !slot.isNull());
    QCOMPARE(rig.port->written, QByteArrayList{"M#007\r"});
    QCOMPARE(rig.session.torqueImage().record(7),
             (slot.isNull() ? QByteArray("old") : slot).leftJustified(128, ' ', true));
    QCOMPARE(rig.session.torqueImage().ReplyFlag, slot.isNull() ? 0 : -1);
    QCOMPARE(rig.session.lastFailure(), failure);
    QCOMPARE(rig.session.lastError(), error);
    QVERIFY(rig.idle());
}

void TestExchange::recogniserAtEveryLength_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("record");
    QTest::addColumn<QByteArray>("data"); // null: never recognised
    QTest::addColumn<int>("completeAt");  // the stream length from which it is recognised

    const QByteArray ok = "\rOK\r";
    const QByteArray r3 = "M#003\r   3   1.411N-m    03/12/26 134510" + ok;
    const QByteArray r4 = "M#004\r   4   1.548N-m    04/12/26 134511" + ok;
    const QByteArray block = QByteArray(128, '\xb5');
    const QByteArray dump = "DUMP SYS\r" + block + ok;
    QTest::newRow("exact reply") << r4 << QByteArray("M#004\r") << 4 << r4.mid(6, 34)
                                 << int(r4.size());
    QTest::newRow("late reply, then own, then junk")
        << r3 + r4 + "\r\n\x00" << QByteArray("M#004\r") << 4 << r4.mid(6, 34)
        << int(r3.size() + r4.size());
    QTest::newRow("own echo inside noise") << "\xffM#004\r\x15" + r4 << QByteArray("M#004\r") << 4
                                           << r4.mid(6, 34) << int(r4.size() + 8);
    QTest::newRow("only another reading") << r3 + "\r\n"
                                          << QByteArray("M#004\r") << 4 << QByteArray() << 0;
    QTest::newRow("dump behind a reading")
        << r3 + dump << QByteArray("DUMP SYS\r") << 0 << block << int(r3.size() + dump.size());
    QTest::newRow("dump without its echo")
        << "DUMP SYX\r" + block + ok << QByteArray("DUMP SYS\r") << 0 << QByteArray() << 0;
}

// Each pass sees what has arrived so far: a reply split at any position is found exactly when its
// trailer is complete, and never before.
void TestExchange::recogniserAtEveryLength()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, line);
    QFETCH(int, record);
    QFETCH(QByteArray, data);
    QFETCH(int, completeAt);
    for (qsizetype length = 0; length <= stream.size(); ++length) {
        const auto found = findReply(stream.left(length), line, record);
        if (data.isNull() || length < completeAt)
            QVERIFY2(!found, qPrintable(QString::number(length)));
        else
            QCOMPARE(found.value_or("(none)"), data);
    }
}

void TestExchange::fetchAllRecords_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("silentFrom"); // 0: every reading answers
    QTest::addColumn<int>("late");       // this reading's reply comes only ahead of the next one
    QTest::addColumn<int>("sent");
    QTest::addColumn<QList<int>>("missing");
    QTest::newRow("count 0") << 0 << 0 << 0 << 0 << QList<int>{};
    QTest::newRow("count 3") << 3 << 0 << 0 << 3 << QList<int>{};
    QTest::newRow("count 255 capped") << 255 << 0 << 0 << 200 << QList<int>{};
    QTest::newRow("negative count") << -4 << 0 << 0 << 0 << QList<int>{};
    QTest::newRow("silent from 3 of 5") << 5 << 3 << 0 << 5 << QList<int>{3, 4, 5};
    QTest::newRow("reading 2 late") << 5 << 0 << 2 << 5 << QList<int>{2};
    QTest::newRow("last reading late") << 3 << 0 << 3 << 3 << QList<int>{3};
}

void TestExchange::fetchAllRecords()
{
    QFETCH(int, count);
    QFETCH(int, silentFrom);
    QFETCH(int, late);
    QFETCH(int, sent);
    QFETCH(QList<int>, missing);
    Rig rig;
    TorqueImage &image = rig.session.torqueImage();
    for (int n = 1; n <= 200; ++n)
        image.storeRecord(n, "older image " + QByteArray::number(n));
    image.RecordCount = qint16(count);
    const auto reply = [](int n) {
        return Session::fetchCommand(qint16(n)) + "reading " + QByteArray::number(n) + "\rOK\r";
    };
    rig.port->setResponder([&](const QByteArray &line) -> QByteArrayList {
        const int n = line.mid(2, 3).toInt();
        if ((silentFrom > 0 && n >= silentFrom) || n == late)
            return {};
        if (n == late + 1)
            return {reply(late), reply(n)};
        return {reply(n)};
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
    if (acknowledged) // recognised: never waits for the time-out
        rig.session.setIntervals(kPoll, 60000);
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
