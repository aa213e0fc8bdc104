#pragma once

#include "analysissheet.h"
#include "torqueimage.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One cell of the exported sheet: 1-based row and column, the text as bytes of the image.
struct SheetCell {
    int row = 0;
    int column = 0;
    QByteArray text;
    bool operator==(const SheetCell &) const = default;
};

// The cells of the export, in the order they are written: rows 1-3 identity, row 7 titles,
// reading n in row 7 + n for n = 1..min(RecordCount, 200); every value untrimmed.
QList<SheetCell> exportCells(const TorqueImage &image);

// Writes the cells as text into the first sheet of a new .xlsx workbook at `path` (bytes shown as
// Latin-1), and, when `analysis` is given, the sheet "Analysis" after it (analysissheet.h).
// Returns an empty string on success, otherwise a message naming the workbook and the reason.
// The target follows the rules of writeUserFile: never a device or a file the user may not write,
// the old file intact on failure, no temporary file left in its folder.
[[nodiscard]] QString writeWorkbook(const QString &path, const QList<SheetCell> &cells,
                                    const SheetAnalysis *analysis = nullptr);

// The same cells as RFC 4180 CSV in UTF-8; same result and target conventions. Safe to open in a
// spreadsheet: control bytes (C0, DEL, C1) become U+FFFD, and a cell that starts with "=", "+",
// "-" or "@", holds a digit or reads TRUE/FALSE is written as ="text" (quotes doubled), which a
// spreadsheet shows as exactly that text.
[[nodiscard]] QString writeCsv(const QString &path, const QList<SheetCell> &cells);
