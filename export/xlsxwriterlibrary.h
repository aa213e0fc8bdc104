#pragma once

#include <QString>

#include <xlsxwriter.h>

// The functions of libxlsxwriter that the export uses, found when the first workbook is written:
// a program that never exports does not load the library, nor the zip and crypto libraries it
// needs, while it starts.
struct XlsxWriter {
    decltype(&::workbook_new) workbook_new = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
    decltype(&::worksheet_write_number) worksheet_write_number = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::lxw_strerror) lxw_strerror = nullptr;
};

// The library, loaded on the first call; nullptr when it cannot be used, with `error` (when
// given) saying why.
const XlsxWriter *xlsxWriter(QString *error = nullptr);
