#pragma once

#include "exportsheet.h"
#include "torqueimage.h"

#include <QList>

struct lxw_workbook;
struct XlsxWriter;

// The image the export's cells describe: identity from rows 1-3, reading n from row 7 + n.
TorqueImage imageFromCells(const QList<SheetCell> &cells);

// Adds the sheet "Analysis" to `workbook`: the readings with index and torque as numbers, their
// unit, date, time and verdict, then the figures of each unit with the limits and where they came
// from. The limits are the ones remembered for the model and unit (analysislimits.h). Returns the
// writer's error code (0 when the sheet was added).
int writeAnalysisSheet(const XlsxWriter &xlsx, lxw_workbook *workbook,
                       const QList<SheetCell> &cells);
