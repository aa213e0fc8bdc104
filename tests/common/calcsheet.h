#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QUrl>

// One sheet (1-based) of a workbook as LibreOffice's CSV export writes it: text cells quoted,
// numbers not; numbers as stored or, with `asShown`, through their number formats. `profile` is
// a folder for LibreOffice's user profile (a temporary one, never the real user's). Empty with
// `error` set when LibreOffice gave no CSV.
inline QByteArray calcSheetCsv(const QString &soffice, const QString &profile,
                               const QString &workbook, int sheet, bool asShown, QString *error)
{
    const QString outDir = QFileInfo(workbook).absolutePath() + QStringLiteral("/csv");
    const QString filter =
        QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,%1,false,false,%2")
            .arg(asShown ? QStringLiteral("true") : QStringLiteral("false"))
            .arg(sheet);
    QProcess calc;
    calc.setProcessChannelMode(QProcess::MergedChannels);
    calc.start(soffice, {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                         QStringLiteral("-env:UserInstallation=") +
                             QUrl::fromLocalFile(profile).toString(),
                         QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), outDir,
                         workbook});
    if (!calc.waitForFinished(120000)) {
        calc.kill();
        calc.waitForFinished();
        *error = QStringLiteral("LibreOffice did not finish");
        return {};
    }
    const QStringList written = QDir(outDir).entryList({QStringLiteral("*.csv")}, QDir::Files);
    if (written.size() != 1) {
        *error = QStringLiteral("LibreOffice wrote %1 CSV files: %2")
                     .arg(written.size())
                     .arg(QString::fromLocal8Bit(calc.readAll()));
        return {};
    }
    QFile csv(outDir + QLatin1Char('/') + written.first());
    csv.open(QIODevice::ReadOnly);
    const QByteArray bytes = csv.readAll();
    csv.remove();
    return bytes;
}
