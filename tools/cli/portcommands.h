#pragma once

#include <QString>

// "auto" as the port of a download: look for the tester first.
bool isAutoPort(const QString &port);

// varnix-cli ports: prints the machine's serial ports and where COM1..COM6 lead; returns the
// exit code.
int runPorts();

// Probes COM1..COM6 as mapped and every detected port with "DUMP SYS", as Find Tester does.
// Names the port that answered on stderr and returns it as a port argument ("COM3" or a device
// path); when none answered, prints every port tried with its reason, and when several did,
// names each with its tester and asks for --port; then returns an empty text.
QString findTesterPort(int timeoutMs);

// After a failed download on `triedDevice`: the other serial ports of the machine and how to
// try them, or an empty text when there are none.
QString otherPortsHint(const QString &triedDevice);
