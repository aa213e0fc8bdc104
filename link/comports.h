#pragma once

#include <QString>

// The device behind COM1..COM6: the environment variable VARNIX_COMn when set (on Linux a bare
// name means one under /dev, "./x" and "../x" one from the current folder, as the serial port
// opens them); otherwise COMn on Windows and /dev/ttyS<n-1> on Linux (COM1 is /dev/ttyS0).
QString deviceForComPort(int n);

// "COM3" for 3.
QString comPortName(int n);

// n for a port name "COMn" (any case), -1 for anything else (a device path).
int comPortNumber(const QString &port);

// Port argument of the command line: "COM1".."COM6" (any case) maps like the window's menu;
// anything else is taken as a device path, a relative one against the current folder. Returns the
// device (an absolute path), or an empty string for COM0/COM7+ and for an empty argument.
QString deviceForPortArgument(const QString &port);
