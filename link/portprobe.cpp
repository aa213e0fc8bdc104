#include "portprobe.h"

#include "reply.h"
#include "serialcommport.h"
#include "systemblock.h"
#include "torqueimage.h"

#include <QEventLoop>
#include <QSerialPort>

namespace {

constexpr char kDumpCommand[] = "DUMP SYS\r";
// A system dump reply is 141 bytes; a device that sends this much without one is not a tester.
constexpr qsizetype kMaxAnswer = 4096;

} // namespace

struct PortProbe::Line {
    QSerialPort port;
    QByteArray received;
};

PortProbe::PortProbe(const QList<PortCandidate> &candidates, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_timeoutMs(timeoutMs)
{
    for (const PortCandidate &candidate : candidates) {
        PortProbeOutcome outcome;
        outcome.candidate = candidate;
        m_outcomes << outcome;
    }
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
    connect(&m_timer, &QTimer::timeout, this, &PortProbe::timedOut);
}

PortProbe::~PortProbe()
{
    for (auto &line : m_lines) {
        if (line->port.isOpen())
            line->port.close();
    }
}

void PortProbe::start()
{
    if (m_running || m_done > 0)
        return;
    m_running = true;
    m_lines.clear();
    for (qsizetype i = 0; i < m_outcomes.size(); ++i)
        m_lines.push_back(std::make_unique<Line>());
    m_timer.start();
    for (int i = 0; i < int(m_outcomes.size()); ++i) {
        if (m_outcomes[i].result == ProbeResult::Pending)
            openAndSend(i);
    }
    finishWhenDone();
}

void PortProbe::openAndSend(int i)
{
    const QString device = m_outcomes[i].candidate.device;
    if (device.isEmpty()) {
        end(i, ProbeResult::OpenFailed, QStringLiteral("no device is configured for it"));
        return;
    }
    QSerialPort &port = m_lines[size_t(i)]->port;
    if (!openTesterLine(port, device)) {
        end(i, ProbeResult::OpenFailed, openFailureReason(port, device));
        return;
    }
    connect(&port, &QSerialPort::readyRead, this, [this, i] { readFrom(i); });
    connect(&port, &QSerialPort::errorOccurred, this, [this, i](QSerialPort::SerialPortError e) {
        // A pulled adapter or a closed pty: nothing more can arrive.
        if ((e == QSerialPort::ResourceError || e == QSerialPort::ReadError) &&
            m_outcomes[i].result == ProbeResult::Pending)
            end(i, ProbeResult::LineLost,
                QStringLiteral("the line to %1 was lost").arg(m_outcomes[i].candidate.device));
    });
    if (port.write(kDumpCommand, sizeof kDumpCommand - 1) != qint64(sizeof kDumpCommand - 1))
        end(i, ProbeResult::OpenFailed,
            QStringLiteral("cannot send to %1: %2").arg(device, port.errorString()));
}

void PortProbe::readFrom(int i)
{
    if (m_outcomes[i].result != ProbeResult::Pending)
        return;
    Line &line = *m_lines[size_t(i)];
    line.received += line.port.readAll();
    // The same recognition as the download's system dump, so a port found here downloads.
    if (auto data =
            findReply(line.received, QByteArrayView(kDumpCommand, sizeof kDumpCommand - 1))) {
        if (const QString problem = systemBlockProblem(*data); problem.isEmpty()) {
            m_outcomes[i].block = *data;
            end(i, ProbeResult::Found, {});
        } else {
            end(i, ProbeResult::NotATester, QStringLiteral("answered with %1").arg(problem));
        }
    } else if (line.received.size() > kMaxAnswer) {
        end(i, ProbeResult::NotATester,
            QStringLiteral("sent %1 bytes that are no answer of a tester")
                .arg(line.received.size()));
    }
}

void PortProbe::end(int i, ProbeResult result, const QString &reason)
{
    PortProbeOutcome &outcome = m_outcomes[i];
    if (outcome.result != ProbeResult::Pending)
        return;
    outcome.result = result;
    outcome.reason = reason;
    if (size_t(i) < m_lines.size() && m_lines[size_t(i)]->port.isOpen())
        m_lines[size_t(i)]->port.close();
    ++m_done;
    emit progress(m_done, int(m_outcomes.size()));
    finishWhenDone();
}

void PortProbe::timedOut()
{
    for (int i = 0; i < int(m_outcomes.size()); ++i) {
        if (m_outcomes[i].result != ProbeResult::Pending)
            continue;
        Line &line = *m_lines[size_t(i)];
        line.received += line.port.readAll();
        if (line.received.isEmpty())
            end(i, ProbeResult::Silent, QStringLiteral("no answer within %1 ms").arg(m_timeoutMs));
        else
            end(i, ProbeResult::NotATester,
                QStringLiteral("%1 bytes arrived within %2 ms, but no answer of a tester")
                    .arg(line.received.size())
                    .arg(m_timeoutMs));
    }
}

void PortProbe::stopPending(const QString &reason)
{
    for (int i = 0; i < int(m_outcomes.size()); ++i)
        end(i, ProbeResult::Stopped, reason);
}

void PortProbe::cancel()
{
    if (m_running)
        stopPending(QStringLiteral("cancelled"));
}

void PortProbe::finishWhenDone()
{
    if (!m_running || m_finishQueued || m_done < m_outcomes.size())
        return;
    m_finishQueued = true;
    m_timer.stop();
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_running = false;
            emit finished();
        },
        Qt::QueuedConnection);
}

void PortProbe::run()
{
    QEventLoop loop;
    connect(this, &PortProbe::finished, &loop, &QEventLoop::quit);
    start();
    if (m_running)
        loop.exec();
}

const PortProbeOutcome *PortProbe::found() const
{
    const PortProbeOutcome *one = nullptr;
    for (const PortProbeOutcome &outcome : m_outcomes) {
        if (outcome.result != ProbeResult::Found)
            continue;
        if (one)
            return nullptr;
        one = &outcome;
    }
    return one;
}

QList<PortProbeOutcome> PortProbe::testers() const
{
    QList<PortProbeOutcome> found;
    for (const PortProbeOutcome &outcome : m_outcomes) {
        if (outcome.result == ProbeResult::Found)
            found << outcome;
    }
    return found;
}

namespace {

// The model and serial number a found tester's block names, trimmed.
std::pair<QString, QString> identity(const PortProbeOutcome &outcome)
{
    TorqueImage image;
    DecodeSystemBlock(outcome.block, image);
    return {QString::fromLatin1(image.Model.read()).trimmed(),
            QString::fromLatin1(image.MBSerial.read()).trimmed()};
}

} // namespace

QString PortProbe::foundText() const
{
    const PortProbeOutcome *outcome = found();
    if (!outcome)
        return {};
    const QString model = identity(*outcome).first;
    return QStringLiteral("The tester%1 answers on %2.")
        .arg(model.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(model),
             outcome->candidate.label);
}

QString PortProbe::testerCaption(const PortProbeOutcome &outcome)
{
    const auto [model, serial] = identity(outcome);
    QStringList about;
    if (!model.isEmpty())
        about << model;
    if (!serial.isEmpty())
        about << QStringLiteral("serial number %1").arg(serial);
    return about.isEmpty() ? outcome.candidate.label
                           : QStringLiteral("%1 - %2").arg(outcome.candidate.label,
                                                           about.join(QStringLiteral(", ")));
}

QString PortProbe::severalFoundText() const
{
    const QList<PortProbeOutcome> found = testers();
    QString text = QStringLiteral("Testers answer on %1 ports:").arg(found.size());
    for (const PortProbeOutcome &outcome : found)
        text += QLatin1Char('\n') + testerCaption(outcome);
    return text;
}

QString PortProbe::notFoundText() const
{
    QString text = QStringLiteral("No tester answered \"DUMP SYS\" on these ports:");
    for (const PortProbeOutcome &outcome : m_outcomes)
        text += QStringLiteral("\n%1: %2").arg(outcome.candidate.label, outcome.reason);
    return text;
}
