// Figures of the archive for bench/run:
//   varnix-bench-archive files DIR COUNT READINGS   COUNT torque files of READINGS readings in
//                                                  DIR, and DIR.csv with the same readings as
//                                                  rows of the readings table, for the
//                                                  database's own bulk loaders
//   varnix-bench-archive history LOCATION COUNT     archives COUNT downloads of 100 testers,
//                                                  then prints the median milliseconds of the
//                                                  history of one serial number (50 queries)

#include "archive.h"
#include "statistics.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

TorqueImage benchImage(int file, int readings)
{
    TorqueImage image;
    image.FirmVer.store("V2");
    image.Mode.store("PEAK");
    image.Unit.store("N-m");
    image.RecordCount = qint16(readings);
    image.MBSerial.store("SN-" + QByteArray::number(file % 100));
    image.Model.store("TM-" + QByteArray::number(file % 7));
    for (int n = 1; n <= readings; ++n) {
        const QByteArray value =
            QByteArray::number(10 + ((file * 7 + n * 13) % 1000) / 100.0, 'f', 2).rightJustified(8);
        image.storeRecord(n, QByteArray::number(n).rightJustified(4, '0') + value +
                                 "N-m    24/05/01 1230" +
                                 QByteArray::number(n % 60).rightJustified(2, '0'));
    }
    return image;
}

QByteArray csvText(const QByteArray &bytes)
{
    QByteArray text = bytes.trimmed();
    text.replace('"', "\"\"");
    return '"' + text + '"';
}

int writeFiles(const QString &folder, int count, int readings)
{
    if (!QDir().mkpath(folder))
        return 1;
    QFile csv(folder + QStringLiteral(".csv"));
    if (!csv.open(QIODevice::WriteOnly))
        return 1;
    for (int f = 1; f <= count; ++f) {
        const TorqueImage image = benchImage(f, readings);
        QFile file(QStringLiteral("%1/%2.trq").arg(folder).arg(f, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(image.toFileBytes()) != image.kFileSize)
            return 1;
        const Analysis analysis = analyse(image);
        QByteArray rows;
        for (const Reading &r : analysis.readings) {
            rows += QByteArray::number(f) + ',' + QByteArray::number(r.number) + ',' +
                    csvText(r.torque) + ',' +
                    (r.state == ReadingState::Value ? QByteArray::number(r.value) : QByteArray()) +
                    ',' + csvText(r.unit) + ',' + csvText(r.date) + ',' + csvText(r.time) + '\n';
        }
        if (csv.write(rows) != rows.size())
            return 1;
    }
    return csv.flush() ? 0 : 1;
}

int history(const QString &text, int count)
{
    const ArchiveLocationParse location = parseArchiveLocation(text);
    if (!location.location) {
        std::fprintf(stderr, "%s\n", qPrintable(location.error));
        return 1;
    }
    ArchiveOpen opened = Archive::open(*location.location);
    if (!opened.archive) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error));
        return 1;
    }
    QList<DownloadInput> batch;
    for (int f = 1; f <= count; ++f) {
        DownloadInput input;
        input.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        input.source = EventKind::kDownload;
        input.torqueFile = benchImage(f, 5).toFileBytes();
        batch.append(input);
        if (batch.size() == 500 || f == count) {
            for (const AppendResult &result : opened.archive->archiveDownloads(batch)) {
                if (!result.ok()) {
                    std::fprintf(stderr, "%s\n", qPrintable(result.error));
                    return 1;
                }
            }
            batch.clear();
        }
    }
    QList<double> times;
    DownloadFilter filter;
    for (int q = 0; q < 50; ++q) {
        filter.serial = QStringLiteral("SN-%1").arg(q % 100);
        QElapsedTimer timer;
        timer.start();
        const DownloadsRead read = opened.archive->downloads(filter);
        times.append(timer.nsecsElapsed() / 1e6);
        if (!read.error.isEmpty() || read.downloads.size() != count / 100) {
            std::fprintf(stderr, "history of %s: %lld downloads %s\n", qPrintable(filter.serial),
                         static_cast<long long>(read.downloads.size()), qPrintable(read.error));
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f %lld\n", (times[24] + times[25]) / 2, static_cast<long long>(count / 100));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("files"))
        return writeFiles(args[2], args[3].toInt(), args[4].toInt());
    if (args.size() == 4 && args[1] == QLatin1String("history"))
        return history(args[2], args[3].toInt());
    std::fprintf(stderr, "usage: varnix-bench-archive files DIR COUNT READINGS | history "
                         "LOCATION COUNT\n");
    return 2;
}
