#pragma once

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

    // Writes and opens the workbook; on failure shows a message naming the workbook and returns
    // false. The image is only read.
    bool run(const TorqueImage &image, Dialogs &dialogs, QWidget *parent);

    QString lastWorkbook() const { return m_lastWorkbook; }

private:
    QString m_lastWorkbook;
};
