#include "portdiscovery.h"

#include "comports.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace {

// "ttyUSB10" after "ttyUSB9": the trailing number compares as a number.
bool byName(const DetectedPort &a, const DetectedPort &b)
{
    auto split = [](const QString &name) {
        qsizetype digits = name.size();
        while (digits > 0 && name[digits - 1].isDigit())
            --digits;
        return std::pair(name.left(digits), name.mid(digits).toLongLong());
    };
    return split(a.name) < split(b.name);
}

QString resolved(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

} // namespace

QString DetectedPort::path() const
{
    return byId.isEmpty() ? device : byId;
}

QString DetectedPort::caption() const
{
    const QString what = description.isEmpty() ? manufacturer : description;
    return what.isEmpty() ? name : QStringLiteral("%1 - %2").arg(name, what);
}

QString DetectedPort::usbId() const
{
    if (vendorId < 0 || productId < 0)
        return {};
    return QStringLiteral("%1:%2")
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'));
}

QHash<QString, QString> byIdLinks(const QString &dir)
{
    QHash<QString, QString> links;
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!entry.isSymLink())
            continue;
        const QString device = entry.canonicalFilePath();
        // Two links to one device (it has none in practice): the first by name stays.
        if (!device.isEmpty() && !links.contains(device))
            links.insert(device, entry.absoluteFilePath());
    }
    return links;
}

QList<DetectedPort> systemSerialPorts(const QString &byIdDir)
{
    const QHash<QString, QString> links = byIdLinks(byIdDir);
    QList<DetectedPort> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        DetectedPort port;
        port.name = info.portName();
        port.device = info.systemLocation();
        port.byId = links.value(resolved(port.device));
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            port.vendorId = info.vendorIdentifier();
            port.productId = info.productIdentifier();
        }
        ports << port;
    }
    std::sort(ports.begin(), ports.end(), byName);
    return ports;
}

bool sameDevice(const QString &a, const QString &b)
{
    const QString resolvedA = resolved(a);
    return !resolvedA.isEmpty() && resolvedA == resolved(b);
}

int comPortBehind(const QString &path)
{
    for (int n = 1; n <= 6; ++n) {
        if (sameDevice(deviceForComPort(n), path))
            return n;
    }
    return 0;
}

QList<DetectedPort> portsBeyondComPorts(const QList<DetectedPort> &ports)
{
    QList<DetectedPort> beyond;
    for (const DetectedPort &port : ports) {
        if (comPortBehind(port.device) == 0)
            beyond << port;
    }
    return beyond;
}

QList<PortCandidate> probeCandidates(const QList<DetectedPort> &detected)
{
    QList<PortCandidate> candidates;
    QStringList tried; // resolved paths of the candidates so far
    for (int n = 1; n <= 6; ++n) {
        const QString device = deviceForComPort(n);
        const QString target = resolved(device);
        if (!target.isEmpty() && tried.contains(target))
            continue;
        tried << target;
        candidates << PortCandidate{n, device,
                                    QStringLiteral("%1 (%2)").arg(comPortName(n), device)};
    }
    for (const DetectedPort &port : detected) {
        const QString target = resolved(port.path());
        if (!target.isEmpty() && tried.contains(target))
            continue;
        tried << target;
        candidates << PortCandidate{0, port.path(), port.caption()};
    }
    return candidates;
}

QString otherPortsText(const QList<DetectedPort> &detected, const QString &triedDevice)
{
    QStringList others;
    for (const DetectedPort &port : detected) {
        if (!sameDevice(port.device, triedDevice) && port.path() != triedDevice)
            others << port.caption();
    }
    return others.join(QStringLiteral(", "));
}
