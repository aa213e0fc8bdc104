#include "serialcommport.h"

#include "comports.h"

#include <QFileInfo>

#include <utility>

SerialCommPort::SerialCommPort()
{
    QObject::connect(&m_port, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
        // A pulled adapter or a closed pty shows up as a read or resource error, a line that
        // takes no bytes as a write error. Close the port so Qt stops reporting it, but keep
        // what Qt had already read: a whole reply may lie in it.
        const bool lost = e == QSerialPort::ResourceError || e == QSerialPort::ReadError;
        if ((!lost && e != QSerialPort::WriteError) || !m_port.isOpen())
            return;
        if (lost) {
            m_lineFault = LineFault::Lost;
            m_error = QStringLiteral("The line to %1 was lost.").arg(description());
        } else {
            m_lineFault = LineFault::WriteFailed;
            m_error =
                QStringLiteral("Cannot write to %1: %2.").arg(description(), m_port.errorString());
        }
        m_drained += m_port.readAll();
        m_port.close();
    });
}

SerialCommPort::~SerialCommPort()
{
    if (m_port.isOpen())
        m_port.close();
}

void SerialCommPort::setCommPort(int n)
{
    m_commPort = n;
}

int SerialCommPort::commPort() const
{
    return m_commPort;
}

void SerialCommPort::setDevice(const QString &device)
{
    m_device = device;
}

bool SerialCommPort::portOpen() const
{
    return m_port.isOpen();
}

QString openFailureReason(const QSerialPort &port, const QString &device)
{
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("no such device");
    case QSerialPort::OpenError:
        return QStringLiteral("the port is in use by another program");
    case QSerialPort::PermissionError: {
        // Qt reports a port locked by another program as a permission error too.
        if (port.errorString().contains(QLatin1String("lock"), Qt::CaseInsensitive))
            return QStringLiteral("the port is in use by another program");
        const QString group = QFileInfo(device).group();
        // Joining root is no remedy anyone should take; that needs the administrator.
        if (group == QLatin1String("root"))
            return QStringLiteral("permission denied. %1 belongs to group root: ask the "
                                  "administrator for access (a udev rule giving it to the dialout "
                                  "group, and your user in that group)")
                .arg(device);
        return QStringLiteral("permission denied. Add your user to the group that owns %1 (%2) "
                              "and log in again")
            .arg(device, group.isEmpty() ? QStringLiteral("usually dialout") : group);
    }
    default:
        return port.errorString();
    }
}

bool openTesterLine(QSerialPort &port, const QString &device)
{
    port.setPortName(device);
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.clear();
    return true;
}

bool SerialCommPort::setPortOpen(bool open)
{
    if (!open) {
        if (m_port.isOpen())
            m_port.close();
        m_drained.clear();
        return true;
    }
    if (m_port.isOpen())
        return true;
    m_drained.clear();
    m_lineFault = LineFault::None;
    const QString device = currentDevice();
    if (device.isEmpty()) {
        m_error = QStringLiteral("Cannot open %1: no device is configured for it.")
                      .arg(comPortName(m_commPort));
        return false;
    }
    if (!openTesterLine(m_port, device)) {
        const QString reason = openFailureReason(m_port, device);
        m_error = QStringLiteral("Cannot open %1: %2.").arg(description(), reason);
        return false;
    }
    m_error.clear();
    return true;
}

void SerialCommPort::setInputLen(int)
{
    // input() always returns everything that arrived.
}

bool SerialCommPort::output(QByteArrayView bytes)
{
    if (m_port.write(bytes.data(), bytes.size()) == bytes.size())
        return true;
    m_error = QStringLiteral("Cannot write to %1: %2.").arg(description(), m_port.errorString());
    return false;
}

QByteArray SerialCommPort::input()
{
    QByteArray bytes = std::exchange(m_drained, {});
    if (m_port.isOpen())
        bytes += m_port.readAll();
    return bytes;
}

QString SerialCommPort::currentDevice() const
{
    return m_device.isEmpty() ? deviceForComPort(m_commPort) : m_device;
}

QString SerialCommPort::description() const
{
    const QString device = currentDevice();
    const QString name = comPortName(m_commPort);
    if (!m_device.isEmpty() || device == name)
        return device;
    return QStringLiteral("%1 (%2)").arg(name, device);
}

QString SerialCommPort::errorString() const
{
    return m_error;
}
