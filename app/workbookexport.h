#pragma once

#include "analysissheet.h"

#include <QString>

class Dialogs;
class TorqueImage;
class QWidget;

// The window's spreadsheet export: a new, uniquely named .xlsx per export in the export folder,
// handed to the desktop's open handler. Keeps the path of the last workbook only.
class WorkbookExport {
public:
    // VARNIX_EXPORT_DIR when set, otherwise the user's documents folder.
    static QString exportFolder();

    // The Analysis sheet of `image`: the limits the analysis window remembers for its model and
    // main unit (limitsettings.h), read from the program's settings.
    static SheetAnalysis sheetAnalysis(const TorqueImage &image);

    // Writes the workbook (with its Analysis sheet) and hands it to the desktop; returns its path,
    // or an empty string when it could not be written (a message naming the workbook was shown).
    // When nothing can open the written workbook, a message naming it follows once the opener has
    // given up (while `parent`, when given, still exists). The image is only read.
    QString run(const TorqueImage &image, Dialogs &dialogs, QWidget *parent);

    QString lastWorkbook() const { return m_lastWorkbook; }

private:
    QString m_lastWorkbook;
};
