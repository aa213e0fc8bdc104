#pragma once

#include "commport.h"

#include <QSerialPort>

// The real port on Qt SerialPort. setCommPort(n) picks the device deviceForComPort(n);
// setDevice() names a device directly (command line).
class SerialCommPort : public CommPort {
public:
    SerialCommPort();
    ~SerialCommPort() override;

    void setCommPort(int n) override;
    int commPort() const override;
    void setDevice(const QString &device) override;
    bool portOpen() const override;
    bool setPortOpen(bool open) override;
    void setInputLen(int n) override;
    bool output(QByteArrayView bytes) override;
    QByteArray input() override;
    LineFault lineFault() const override { return m_lineFault; }
    QString errorString() const override;
    QString description() const override;

private:
    QString currentDevice() const;

    QSerialPort m_port;
    int m_commPort = 1;
    QString m_device; // empty: use deviceForComPort(m_commPort)
    QString m_error;
    QString m_openedAs;   // "COM1 (/dev/ttyS0)" or the device path, for messages
    QByteArray m_drained; // read from a line that was lost, not yet handed out by input()
    LineFault m_lineFault = LineFault::None;
};

// Why `port` could not open `device`, for a message: "no such device", "the port is in use by
// another program", or "permission denied" with the remedy.
QString openFailureReason(const QSerialPort &port, const QString &device);

// Opens `device` on `port` as the tester's line (9600 baud, 8 data bits, no parity, one stop
// bit, no flow control) with its buffers emptied. False when it did not open: the reason is
// openFailureReason(port, device).
[[nodiscard]] bool openTesterLine(QSerialPort &port, const QString &device);
