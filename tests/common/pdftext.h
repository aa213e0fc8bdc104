#pragma once

#include <QProcess>
#include <QString>

// The text of a PDF as a reader sees it (pdftotext -layout, from poppler-utils); empty when it
// cannot be read. Suites skip where pdftotext is not installed.
inline QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
