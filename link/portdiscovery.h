#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// One serial port of this machine, as Qt SerialPort lists it.
struct DetectedPort {
    QString name;         // "ttyUSB0"
    QString device;       // "/dev/ttyUSB0"
    QString byId;         // its link in /dev/serial/by-id, empty when it has none
    QString description;  // "FT232R USB UART"
    QString manufacturer; // "FTDI"
    QString serialNumber;
    int vendorId = -1; // USB ids; -1 when the port has none
    int productId = -1;

    // The path to open: the by-id link where there is one, so that an adapter plugged in again
    // is still found when it comes back as another ttyUSB number.
    QString path() const;
    // "ttyUSB0 - FT232R USB UART"; the bare name when nothing says what the port is.
    QString caption() const;
    // "0403:6001", empty without USB ids.
    QString usbId() const;
};

// Where the list of ports comes from: the machine (systemSerialPorts) or a test's own list.
using PortSource = std::function<QList<DetectedPort>()>;

// The machine's serial ports, sorted by name, each with its link in `byIdDir` if it has one.
QList<DetectedPort> systemSerialPorts(const QString &byIdDir = QStringLiteral("/dev/serial/by-id"));

// The links of a by-id folder: the device each leads to (links resolved) -> the link's path.
// Dangling links are left out; a missing folder gives an empty map.
QHash<QString, QString> byIdLinks(const QString &dir);

// Whether two paths lead to the same existing device once links are resolved.
bool sameDevice(const QString &a, const QString &b);

// The number 1..6 of the COM port that leads to `path` (VARNIX_COMn or the fixed mapping), or 0.
int comPortBehind(const QString &path);

// The ports of `ports` that no COM1..COM6 leads to, in their order.
QList<DetectedPort> portsBeyondComPorts(const QList<DetectedPort> &ports);

// One port that Find Tester and --port auto try.
struct PortCandidate {
    int comPort = 0; // 1..6, or 0 for a detected port
    QString device;  // the path to open; empty for a COM port with no device
    QString label;   // "COM3 (/dev/ttyS2)" or "ttyUSB0 - FT232R USB UART"
};

// COM1..COM6 as mapped, then every port of `detected` that none of them leads to. A device that
// two COM numbers lead to is tried once, under the lower number.
QList<PortCandidate> probeCandidates(const QList<DetectedPort> &detected);

// The ports of `detected` other than `triedDevice`, as a list for a message ("ttyUSB0 - FT232R
// USB UART, ttyACM0"); empty when there is none.
QString otherPortsText(const QList<DetectedPort> &detected, const QString &triedDevice);
