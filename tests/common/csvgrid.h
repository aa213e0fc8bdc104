#pragma once

#include "exportsheet.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

// One field of a CSV grid: its bytes and whether it was written between quotes.
struct CsvField {
    QByteArray text;
    bool quoted = false;
    bool operator==(const CsvField &) const = default;
};
using CsvGrid = QList<QList<CsvField>>;

// Reads RFC 4180 text with CRLF or LF line ends; a quoted field may hold both.
inline CsvGrid parseCsv(const QByteArray &csv)
{
    CsvGrid grid;
    QList<CsvField> row;
    CsvField field;
    qsizetype i = 0;
    while (i < csv.size()) {
        if (csv[i] == '"' && field.text.isEmpty() && !field.quoted) {
            field.quoted = true;
            for (++i; i < csv.size(); ++i) {
                if (csv[i] == '"') {
                    if (i + 1 < csv.size() && csv[i + 1] == '"') {
                        field.text += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    field.text += csv[i];
                }
            }
            continue;
        }
        if (csv[i] == ',') {
            row << field;
            field = {};
        } else if (csv[i] == '\n' || (csv[i] == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n')) {
            if (csv[i] == '\r')
                ++i;
            row << field;
            grid << row;
            row = {};
            field = {};
        } else {
            field.text += csv[i];
        }
        ++i;
    }
    if (!row.isEmpty() || !field.text.isEmpty() || field.quoted) {
        row << field;
        grid << row;
    }
    return grid;
}

// What a spreadsheet shows for a CSV field written as ="text" (quotes inside doubled); any other
// field unchanged.
inline QByteArray spreadsheetText(const QByteArray &field)
{
    if (field.size() < 3 || !field.startsWith("=\"") || !field.endsWith('"'))
        return field;
    QByteArray text = field.mid(2, field.size() - 3);
    return text.replace("\"\"", "\"");
}

// The grid a spreadsheet holds after the cells were written: rows 1 to the last, columns 1 to 5
// (or the widest), text as UTF-8; every written cell is text and so quoted by a converter that
// quotes text cells.
inline CsvGrid expectedGrid(const QList<SheetCell> &cells)
{
    int rows = 0;
    int columns = 5;
    for (const SheetCell &cell : cells) {
        rows = std::max(rows, cell.row);
        columns = std::max(columns, cell.column);
    }
    CsvGrid grid(rows, QList<CsvField>(columns));
    for (const SheetCell &cell : cells)
        grid[cell.row - 1][cell.column - 1] = {QString::fromLatin1(cell.text).toUtf8(), true};
    return grid;
}
