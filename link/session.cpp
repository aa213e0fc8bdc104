#include "session.h"

#include "comports.h"
#include "reply.h"
#include "systemblock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>

namespace {

const QByteArray kDumpLine = QByteArrayLiteral("DUMP SYS\r");

} // namespace

Session::Session(std::unique_ptr<CommPort> port, QObject *parent)
    : QObject(parent)
    , m_port(std::move(port))
{
    // Coarse timers may fire 5 % early or late: the time-out must be 2000 ms, not roughly.
    m_tTimer.setTimerType(Qt::PreciseTimer);
    m_oTimer.setTimerType(Qt::PreciseTimer);
    m_tTimer.setInterval(kPollInterval);
    m_oTimer.setInterval(kReplyTimeout);
    m_oTimer.setSingleShot(true);
    connect(&m_tTimer, &QTimer::timeout, this, &Session::TTimer_Timer);
    connect(&m_oTimer, &QTimer::timeout, this, &Session::OTimer_Timer);
}

Session::~Session()
{
    if (m_port->portOpen())
        m_port->setPortOpen(false);
}

void Session::selectPort(int n)
{
    if (m_port->portOpen())
        m_port->setPortOpen(false);
    m_myComPort = qint16(n);
    m_myPortDevice.clear();
    m_port->setCommPort(n);
    m_port->setDevice({});
}

void Session::selectPort(const QString &device)
{
    if (m_port->portOpen())
        m_port->setPortOpen(false);
    m_myComPort = 0;
    m_myPortDevice = device;
    m_port->setCommPort(0);
    m_port->setDevice(device);
}

void Session::setIntervals(int pollMs, int timeoutMs)
{
    m_tTimer.setInterval(pollMs);
    m_oTimer.setInterval(timeoutMs);
}

void Session::TTimer_Timer()
{
    if (m_port->portOpen())
        m_rxBuffer += m_port->input();
}

void Session::OTimer_Timer()
{
    m_oTimer.stop();
}

// What a command asks for, in words, with the protocol's own after them for a technician:
// the request for reading 4 ("M#004").
static QString commandDescription(const QByteArray &line, int record)
{
    const QString words = QString::fromLatin1(line.chopped(1));
    if (line == kDumpLine)
        return QStringLiteral("the request for the system block (\"%1\")").arg(words);
    if (record > 0)
        return QStringLiteral("the request for reading %1 (\"%2\")")
            .arg(QString::number(record), words);
    if (line.startsWith('S'))
        return QStringLiteral("the new serial number (\"%1\")").arg(words);
    return QStringLiteral("\"%1\"").arg(words);
}

void Session::fail(ExchangeFailure failure, const QString &message)
{
    m_failure = failure;
    m_error = message;
}

bool Session::exchange(const QByteArray &line, Reply kind, int record)
{
    if (m_aborted) {
        fail(ExchangeFailure::Aborted, QStringLiteral("The program is ending."));
        return false;
    }
    if (m_running) {
        fail(ExchangeFailure::Busy,
             QStringLiteral("Another exchange with the tester is still running; try again when "
                            "it has finished."));
        return false;
    }
    m_running = true;
    m_stopWaiting = false;
    fail(ExchangeFailure::None, {});
    const QString command = commandDescription(line, record);

    m_port->setCommPort(m_myComPort);
    if (!m_port->portOpen() && !m_port->setPortOpen(true)) {
        fail(ExchangeFailure::PortError, m_port->errorString());
        if (m_port->portOpen())
            m_port->setPortOpen(false);
        m_running = false;
        return false;
    }
    m_image.ReplyFlag = 0;
    m_rxBuffer.clear();
    m_port->setInputLen(0);
    QElapsedTimer clock;
    clock.start();
    if (!m_port->output(line)) {
        fail(ExchangeFailure::WriteFailed, QStringLiteral("Could not send %1 to the tester. %2")
                                               .arg(command, m_port->errorString()));
        m_port->setPortOpen(false);
        m_running = false;
        return false;
    }
    m_tTimer.start();
    m_oTimer.start();

    std::optional<QByteArray> reply;
    const auto recognise = [&] {
        reply = kind == Reply::Acknowledgement ? recogniseAcknowledgement(m_rxBuffer)
                                               : findReply(m_rxBuffer, line, record);
        return reply.has_value();
    };
    bool lineEnded = false;
    do {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_aborted || m_stopWaiting)
            break;
        if (!m_port->portOpen()) {
            // The line was lost; what had arrived before is still handed out.
            lineEnded = true;
            m_rxBuffer += m_port->input();
            recognise();
            break;
        }
        if (recognise())
            break;
    } while (m_oTimer.isActive());
    // Bytes that arrived after the last poll are looked at before the port closes.
    if (!reply && !lineEnded && !m_aborted && !m_stopWaiting && m_port->portOpen()) {
        m_rxBuffer += m_port->input();
        recognise();
    }
    const qint64 elapsed = clock.elapsed();

    m_tTimer.stop();
    m_oTimer.stop();
    const CommPort::LineFault lineFault = m_port->lineFault();
    const QString lineError = m_port->errorString();
    if (m_port->portOpen())
        m_port->setPortOpen(false);
    m_running = false;

    if (m_aborted) {
        fail(ExchangeFailure::Aborted, QStringLiteral("The program is ending."));
        return false;
    }
    if (reply) {
        m_image.ReplyFlag = -1;
        if (kind == Reply::Data)
            m_rxBuffer = std::move(*reply);
        return true;
    }
    // One arg() call per message: a command may carry % signs (a typed serial number).
    const QString device = m_port->description();
    const QString ms = QString::number(elapsed);
    if (m_stopWaiting) {
        fail(ExchangeFailure::Stopped,
             QStringLiteral("The wait for the answer to %1 on %2 was stopped after %3 ms.")
                 .arg(command, device, ms));
        return false;
    }

    const QString problem = kind == Reply::Acknowledgement && !m_rxBuffer.isEmpty()
                                ? QStringLiteral("no trailer after %1 bytes").arg(m_rxBuffer.size())
                                : unreadableReply(m_rxBuffer, line, record);
    if (lineEnded && lineFault == CommPort::LineFault::WriteFailed) {
        fail(ExchangeFailure::WriteFailed,
             QStringLiteral("Could not send %1 to the tester. %2").arg(command, lineError));
        return false;
    }
    if (lineEnded) {
        const QString lost =
            QStringLiteral("The line to %1 was lost %2 ms into the exchange.").arg(device, ms);
        fail(ExchangeFailure::LineLost,
             problem.isEmpty()
                 ? QStringLiteral("The tester did not answer %1 on %2. %3")
                       .arg(command, device, lost)
                 : QStringLiteral("The tester on %1 answered %2, but the reply could not be read: "
                                  "%3. %4")
                       .arg(device, command, problem, lost));
        return false;
    }
    // OTimer is precise and never ends the wait early: the whole time-out has passed, give or
    // take the last poll, and nothing readable came within it.
    const QString waited = QString::number(std::min(elapsed, qint64(m_oTimer.interval())));
    if (problem.isEmpty())
        fail(ExchangeFailure::NoReply,
             QStringLiteral("The tester did not answer %1 on %2 within %3 ms.")
                 .arg(command, device, waited));
    else
        fail(ExchangeFailure::Unreadable,
             QStringLiteral("The tester on %1 answered %2 within %3 ms, but the reply could not "
                            "be read: %4.")
                 .arg(device, command, waited, problem));
    return false;
}

bool Session::DumpSystem()
{
    m_stopRequested = false;
    if (!exchange(kDumpLine, Reply::Data))
        return false;
    m_image.SysDump.store(m_rxBuffer);
    if (m_rxBuffer.size() != kSystemBlockLength) {
        fail(ExchangeFailure::BadBlock,
             QStringLiteral("The tester on %1 answered the request for the system block (\"DUMP "
                            "SYS\"), but the reply could not be read: it sent a system block of "
                            "%2 bytes; 128 were expected.")
                 .arg(m_port->description(), QString::number(m_rxBuffer.size())));
        return false;
    }
    DecodeSystemBlock(m_rxBuffer, m_image);
    return true;
}

QByteArray Session::fetchCommand(qint16 n)
{
    return "M#" + QByteArray::number(n).rightJustified(3, '0') + '\r';
}

bool Session::FetchRecord(qint16 n)
{
    if (!exchange(fetchCommand(n), Reply::Data, n))
        return false;
    m_image.storeRecord(n, m_rxBuffer);
    return true;
}

QList<int> Session::FetchAllRecords()
{
    const int total = m_image.heldReadings();
    QList<int> missing;
    for (int n = 1; n <= total && !m_aborted; ++n) {
        if (m_stopRequested) {
            fail(ExchangeFailure::Stopped,
                 QStringLiteral("The download was stopped before reading %1.").arg(n));
            for (; n <= total; ++n) {
                missing << n;
                m_image.storeRecord(n, {});
            }
            break;
        }
        const bool arrived = FetchRecord(qint16(n));
        if (m_aborted)
            break;
        if (!arrived) {
            missing << n;
            m_image.storeRecord(n, {});
        }
        emit readingFetched(n, total, arrived);
    }
    return missing;
}

QByteArray Session::serialCommand(const QByteArray &serialNumber16)
{
    return 'S' + serialNumber16 + '\r';
}

bool Session::SendSerialNumber(QByteArray &serialNumber)
{
    serialNumber = serialNumber.left(16).leftJustified(16, ' ');
    return exchange(serialCommand(serialNumber), Reply::Acknowledgement);
}

void Session::replaceImage(const TorqueImage &image, const QString &source)
{
    m_image = image;
    m_imageSource = source;
    emit imageChanged();
}

void Session::announceImage(const QString &source)
{
    m_imageSource = source;
    emit imageChanged();
}

QString Session::portName() const
{
    return m_myComPort > 0 ? comPortName(m_myComPort) : m_myPortDevice;
}

void Session::requestStop()
{
    m_stopRequested = true;
    if (!m_running)
        return;
    m_stopWaiting = true;
    m_oTimer.stop();
    m_tTimer.stop();
    if (m_port->portOpen())
        m_port->setPortOpen(false);
}

void Session::abort()
{
    m_aborted = true;
    m_oTimer.stop();
    m_tTimer.stop();
    if (m_port->portOpen())
        m_port->setPortOpen(false);
}
