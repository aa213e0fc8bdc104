#pragma once

#include "statistics.h"

#include <QString>

struct lxw_workbook;

// What the sheet "Analysis" shows: a finished analysis and where its limits came from.
struct SheetAnalysis {
    Analysis analysis;
    QString limitSource; // as the window and the report name it; empty reads "No limits"
};

// Adds the sheet "Analysis" to `workbook`: the readings with index and torque as numbers, their
// unit, date and time (date and time cells where the tester's texts read as MM/dd/yy and hhmmss,
// text otherwise) and verdict, then the figures of each unit with the limits and where they came
// from. Numbers are stored at full precision and shown through the number formats that match the
// window's texts: each reading with its own decimals, the figures with the unit's FigureFormat, CV
// in percent. Returns libxlsxwriter's error code (0 when the sheet was added).
[[nodiscard]] int writeAnalysisSheet(lxw_workbook *workbook, const SheetAnalysis &sheet);
