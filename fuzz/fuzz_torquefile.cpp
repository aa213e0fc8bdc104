// The torque file reader on arbitrary files: short files are refused, longer ones read as their
// first 26110 bytes and written back identically; nothing reads a slot beyond 200.
#include "displaytext.h"
#include "torquefile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = dir.filePath(QStringLiteral("input.trq"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }
    const TorqueFileRead read = readTorqueFile(path);
    if (bytes.size() < TorqueImage::kFileSize) {
        if (read.image || read.error.isEmpty())
            std::abort();
        return 0;
    }
    if (!read.image || read.image->toFileBytes() != bytes.left(TorqueImage::kFileSize))
        std::abort();
    const TorqueImage &image = *read.image;
    if (image.heldReadings() < 0 || image.heldReadings() > TorqueImage::kMaxReadings)
        std::abort();
    if (settingsNodeTexts(image).size() != 10)
        std::abort();
    for (int n = 1; n <= image.heldReadings(); ++n)
        if (readingColumns(image.record(n))[4].size() != 6)
            std::abort();
    return 0;
}
