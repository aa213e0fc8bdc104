// Appends to an archive from its own process, for the suites that append from two processes
// at once: archiveappender LOCATION COUNT PREFIX downloads|events [SCHEMA_VERSION]
// Prints "stored N" and exits 0, or prints the first error and exits 1.

#include "archive.h"
#include "archivetestdata.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    const ArchiveLocationParse parsed = parseArchiveLocation(args[1]);
    if (!parsed.location) {
        std::fprintf(stderr, "%s\n", qPrintable(parsed.error));
        return 1;
    }
    const int count = args[2].toInt();
    const QString prefix = args[3];
    const bool downloads = args[4] == QLatin1String("downloads");
    const int version = args.size() > 5 ? args[5].toInt() : Archive::kSchemaVersion;
    ArchiveOpen opened = Archive::openAtVersion(*parsed.location, version);
    if (!opened.archive) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error));
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("%1-%2").arg(prefix).arg(i);
        AppendResult stored;
        if (downloads) {
            DownloadInput input;
            input.eventId = id;
            input.source = EventKind::kDownload;
            input.fileName = id + QStringLiteral(".trq");
            input.torqueFile =
                archiveTestImage(prefix.toLatin1(), "TM-" + QByteArray::number(i % 3), 1 + i % 7)
                    .toFileBytes();
            stored = opened.archive->archiveDownload(input);
        } else {
            stored = opened.archive->appendEvent(
                EventKind::kTool, id,
                QJsonObject{{QStringLiteral("tool"), id}, {QStringLiteral("nominal"), 10 + i}});
        }
        if (!stored.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(stored.error));
            return 1;
        }
    }
    std::printf("stored %d\n", count);
    return 0;
}
