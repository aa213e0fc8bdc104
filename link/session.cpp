#include "session.h"

#include "reply.h"
#include "systemblock.h"

#include <QCoreApplication>
#include <QEventLoop>

Session::Session(std::unique_ptr<CommPort> port, QObject *parent)
    : QObject(parent)
    , m_port(std::move(port))
{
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

void Session::fail(ExchangeFailure failure, const QString &message)
{
    m_failure = failure;
    m_error = message;
}

bool Session::exchange(QByteArrayView line, int echoLength, qsizetype threshold)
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
    fail(ExchangeFailure::None, {});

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
    m_port->output(line);
    m_tTimer.start();
    m_oTimer.start();

    bool recognised = false;
    do {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_aborted)
            break;
        if (auto data = recogniseReply(m_rxBuffer, echoLength, threshold)) {
            m_rxBuffer = std::move(*data);
            m_oTimer.stop();
            m_image.ReplyFlag = -1;
            recognised = true;
        }
        // A line that was lost while waiting cannot bring the reply any more.
        if (!recognised && !m_port->portOpen())
            break;
    } while (m_oTimer.isActive());

    m_tTimer.stop();
    m_oTimer.stop();
    const QString lineError = m_port->errorString();
    if (m_port->portOpen())
        m_port->setPortOpen(false);
    m_running = false;

    if (m_aborted) {
        fail(ExchangeFailure::Aborted, QStringLiteral("The program is ending."));
        return false;
    }
    if (!recognised) {
        QString message = QStringLiteral("The tester did not answer \"%1\" on %2 within %3 ms.")
                              .arg(QString::fromLatin1(line.chopped(1)), m_port->description())
                              .arg(m_oTimer.interval());
        if (!lineError.isEmpty())
            message += QLatin1Char(' ') + lineError;
        fail(ExchangeFailure::NoReply, message);
    }
    return recognised;
}

bool Session::DumpSystem()
{
    if (!exchange("DUMP SYS\r", 9, 14))
        return false;
    m_image.SysDump.store(m_rxBuffer);
    if (m_rxBuffer.size() != kSystemBlockLength) {
        fail(ExchangeFailure::BadBlock,
             QStringLiteral("The tester on %1 sent a system block of %2 bytes; 128 were expected.")
                 .arg(m_port->description())
                 .arg(m_rxBuffer.size()));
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
    if (!exchange(fetchCommand(n), 6, 11))
        return false;
    m_image.storeRecord(n, m_rxBuffer);
    return true;
}

QList<int> Session::FetchAllRecords()
{
    const int total = m_image.heldReadings();
    QList<int> missing;
    for (int n = 1; n <= total && !m_aborted; ++n) {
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
    return exchange(serialCommand(serialNumber), -1, 0);
}

void Session::replaceImage(const TorqueImage &image)
{
    m_image = image;
    emit imageChanged();
}

void Session::abort()
{
    m_aborted = true;
    m_oTimer.stop();
    m_tTimer.stop();
    if (m_port->portOpen())
        m_port->setPortOpen(false);
}
