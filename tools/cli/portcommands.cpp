#include "portcommands.h"

#include "clioutput.h"
#include "comports.h"
#include "portdiscovery.h"
#include "portprobe.h"
#include "terminaltext.h"

#include <QFileInfo>

namespace {

// What the device of a COM port is, for the mapping table.
QString comPortState(int n, const QString &device)
{
    QStringList notes;
    if (qEnvironmentVariableIsSet(qPrintable(QStringLiteral("VARNIX_COM%1").arg(n))))
        notes << QStringLiteral("VARNIX_COM%1").arg(n);
    const QFileInfo info(device);
    if (!info.exists())
        notes << QStringLiteral("no such device");
    else if (info.isSymLink())
        notes << QStringLiteral("leads to %1").arg(escapedText(info.canonicalFilePath()));
    return notes.isEmpty() ? QString()
                           : QStringLiteral("  (%1)").arg(notes.join(QStringLiteral(", ")));
}

} // namespace

bool isAutoPort(const QString &port)
{
    return port.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0;
}

int runPorts()
{
    QString text = QStringLiteral("Serial ports of this computer:\n");
    const QList<DetectedPort> ports = systemSerialPorts();
    if (ports.isEmpty())
        text += QStringLiteral("  none found\n");
    for (const DetectedPort &port : ports) {
        text += QStringLiteral("  %1  %2\n").arg(escapedText(port.name), escapedText(port.device));
        if (!port.byId.isEmpty())
            text += QStringLiteral("      by-id: %1\n").arg(escapedText(port.byId));
        QStringList about;
        if (!port.description.isEmpty())
            about << port.description;
        if (!port.manufacturer.isEmpty())
            about << QStringLiteral("maker %1").arg(port.manufacturer);
        if (!port.serialNumber.isEmpty())
            about << QStringLiteral("serial number %1").arg(port.serialNumber);
        if (!port.usbId().isEmpty())
            about << QStringLiteral("USB id %1").arg(port.usbId());
        if (!about.isEmpty())
            text += QStringLiteral("      %1\n").arg(escapedText(about.join(QStringLiteral(", "))));
        if (const int n = comPortBehind(port.device))
            text += QStringLiteral("      reached as %1\n").arg(comPortName(n));
    }
    text += QStringLiteral("\nCOM ports (VARNIX_COMn, otherwise COMn is /dev/ttyS<n-1>):\n");
    for (int n = 1; n <= 6; ++n) {
        const QString device = deviceForComPort(n);
        text += QStringLiteral("  %1  %2%3\n")
                    .arg(comPortName(n), escapedText(device), comPortState(n, device));
    }
    text += QStringLiteral("\n'download --port auto' looks for the tester on all of them.\n");
    return printOut(text) ? kExitOk : kExitFailure;
}

QString findTesterPort(int timeoutMs)
{
    PortProbe probe(probeCandidates(systemSerialPorts()), timeoutMs);
    probe.run();
    const QList<PortProbeOutcome> testers = probe.testers();
    if (testers.isEmpty()) {
        printError(probe.notFoundText());
        return {};
    }
    const auto portArgument = [](const PortProbeOutcome &outcome) {
        return outcome.candidate.comPort > 0 ? comPortName(outcome.candidate.comPort)
                                             : outcome.candidate.device;
    };
    if (testers.size() > 1) {
        printError(probe.severalFoundText() +
                   QStringLiteral("\nChoose the tester with --port, for example --port %1.")
                       .arg(portArgument(testers.first())));
        return {};
    }
    const PortProbeOutcome *found = &testers.first();
    printError(probe.foundText());
    return portArgument(*found);
}

QString otherPortsHint(const QString &triedDevice)
{
    const QString others = otherPortsText(systemSerialPorts(), triedDevice);
    if (others.isEmpty())
        return {};
    return QStringLiteral("Other serial ports on this computer: %1. 'varnix-cli ports' lists "
                          "them; '--port auto' looks for the tester on every port.")
        .arg(others);
}
