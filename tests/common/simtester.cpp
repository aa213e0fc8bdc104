#include "simtester.h"

#include <QDeadlineTimer>
#include <QSignalSpy>

#include <algorithm>

SimTester::SimTester(const QStringList &arguments)
    : m_arguments(arguments)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
}

SimTester::~SimTester()
{
    stop();
}

bool SimTester::start()
{
    const QString program = qEnvironmentVariable("VARNIX_SIM");
    if (program.isEmpty()) {
        m_error = QStringLiteral("VARNIX_SIM does not name the simulator");
        return false;
    }
    m_process.start(program, m_arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }
    QDeadlineTimer deadline(10000);
    while (m_device.isEmpty() && !deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running)
            break;
        m_process.waitForReadyRead(100);
        readOutput();
    }
    if (m_device.isEmpty()) {
        m_error = QStringLiteral("the simulator printed no device: %1")
                      .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
        return false;
    }
    return true;
}

void SimTester::readOutput()
{
    m_pendingOutput += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pendingOutput.indexOf('\n')) >= 0) {
        const QByteArray line = m_pendingOutput.left(end).trimmed();
        m_pendingOutput.remove(0, end + 1);
        if (line.startsWith("DEVICE "))
            m_device = QString::fromLocal8Bit(line.mid(7));
        else if (line.startsWith("CMD "))
            m_commands << QByteArray::fromHex(line.mid(4));
    }
}

QByteArrayList SimTester::commands()
{
    readOutput();
    return m_commands;
}

bool SimTester::waitForCommands(int n, int timeoutMs)
{
    // Each new command arrives as output of the simulator: wait for that, not for a clock.
    QSignalSpy output(&m_process, &QProcess::readyReadStandardOutput);
    QDeadlineTimer deadline(timeoutMs);
    while (commands().size() < n && !deadline.hasExpired())
        output.wait(int(std::max<qint64>(1, deadline.remainingTime())));
    return commands().size() >= n;
}

void SimTester::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
