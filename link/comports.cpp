#include "comports.h"

#include <QDir>
#include <QRegularExpression>

QString comPortName(int n)
{
    return QStringLiteral("COM%1").arg(n);
}

QString deviceForComPort(int n)
{
    const QString fromEnvironment =
        qEnvironmentVariable(qPrintable(QStringLiteral("VARNIX_COM%1").arg(n)));
    if (!fromEnvironment.isEmpty()) {
#ifdef Q_OS_UNIX
        // The serial port opens a bare name under /dev, and "./x" or "../x" from the current
        // folder; made absolute here, so that everything that shows or probes COMn names the
        // device that is opened.
        if (fromEnvironment.startsWith(QLatin1String("./")) ||
            fromEnvironment.startsWith(QLatin1String("../")))
            return QDir::cleanPath(QDir::current().absoluteFilePath(fromEnvironment));
        if (!fromEnvironment.startsWith(QLatin1Char('/')))
            return QStringLiteral("/dev/") + fromEnvironment;
#endif
        return fromEnvironment;
    }
#ifdef Q_OS_WIN
    return comPortName(n);
#else
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
}

int comPortNumber(const QString &port)
{
    static const QRegularExpression comName(QStringLiteral("^COM([0-9]+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = comName.match(port);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString deviceForPortArgument(const QString &port)
{
    const int n = comPortNumber(port);
    if (n < 0) {
        // A relative path means the current folder, as for any other file argument; the serial
        // port would otherwise look for a bare name under /dev.
        return port.isEmpty() || QDir::isAbsolutePath(port)
                   ? port
                   : QDir::cleanPath(QDir::current().absoluteFilePath(port));
    }
    return n >= 1 && n <= 6 ? deviceForComPort(n) : QString();
}
