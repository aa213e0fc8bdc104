// The export's cell table for arbitrary images: rows 1-3, the title row 7 and one row of five
// cells per held reading, never beyond row 207.
#include "exportsheet.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    bytes = bytes.leftJustified(TorqueImage::kFileSize, '\0', true);
    const auto image = TorqueImage::fromFileBytes(bytes);
    if (!image)
        std::abort();
    const QList<SheetCell> cells = exportCells(*image);
    if (cells.size() != 3 + 5 + 5 * image->heldReadings())
        std::abort();
    for (const SheetCell &cell : cells) {
        if (cell.row < 1 || cell.row > 7 + TorqueImage::kMaxReadings ||
            (cell.row > 3 && cell.row < 7) || cell.column < 1 || cell.column > 5)
            std::abort();
    }
    return 0;
}
