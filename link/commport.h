#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// What the command exchange may use of a serial port: the port number, open and close, send a
// line, read what has arrived. 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control.
class CommPort {
public:
    virtual ~CommPort() = default;

    // Port number 1..6; only changed while the port is closed.
    virtual void setCommPort(int n) = 0;
    virtual int commPort() const = 0;
    // Names a device directly (a detected port) instead of COM port n; empty goes back to the
    // COM number. Only while the port is closed; ports without devices ignore it.
    virtual void setDevice(const QString &) {}

    virtual bool portOpen() const = 0;
    // Opens or closes the port. Opening can fail: then the port stays closed, the result is
    // false and errorString() names the COM port, the device and why.
    virtual bool setPortOpen(bool open) = 0;

    // 0 makes input() return everything; no other value is used.
    virtual void setInputLen(int n) = 0;

    // Sends the bytes in order, adding nothing. False when the port refused them; errorString()
    // then says why.
    virtual bool output(QByteArrayView bytes) = 0;

    // Everything received since the previous call, removed from the port; empty when nothing
    // arrived. After the line was lost this still hands out what had arrived before.
    virtual QByteArray input() = 0;

    // What ended the line while the port was open; the port then reads as closed. Cleared by
    // the next open.
    enum class LineFault { None, Lost, WriteFailed };
    virtual LineFault lineFault() const { return LineFault::None; }

    // Why the last open or write failed, or why the line was lost while open.
    virtual QString errorString() const = 0;

    // The port as messages name it, e.g. "COM3 (/dev/ttyS2)".
    virtual QString description() const = 0;
};
