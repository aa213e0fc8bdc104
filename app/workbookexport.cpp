#include "workbookexport.h"

#include "dialogs.h"
#include "exportsheet.h"
#include "limitsettings.h"
#include "programsettings.h"
#include "torqueimage.h"
#include "userfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

namespace {

// "Torque data 2026-12-12 134510.xlsx", or with " (2)", " (3)"... when that name is taken.
QString newWorkbookPath(const QString &folder)
{
    const QDir dir(folder);
    const QString stem = QStringLiteral("Torque data ") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    QString path = dir.filePath(stem + QStringLiteral(".xlsx"));
    for (int copy = 2; QFileInfo::exists(path); ++copy)
        path = dir.filePath(QStringLiteral("%1 (%2).xlsx").arg(stem).arg(copy));
    return path;
}

} // namespace

QString WorkbookExport::exportFolder()
{
    const QString folder = qEnvironmentVariable("VARNIX_EXPORT_DIR");
    if (!folder.isEmpty())
        return folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

SheetAnalysis WorkbookExport::sheetAnalysis(const TorqueImage &image)
{
    QSettings settings = programSettings();
    const ResolvedLimits limits = rememberedLimits(settings, image);
    return SheetAnalysis{analyse(image, limits.limits, mainUnit(image)), limits.source};
}

QString WorkbookExport::run(const TorqueImage &image, Dialogs &dialogs, QWidget *parent)
{
    const SheetAnalysis sheet = sheetAnalysis(image);
    const QString folder = exportFolder();
    const QString path = newWorkbookPath(folder);
    if (!QDir().mkpath(folder)) {
        dialogs.message(parent,
                        QStringLiteral("Cannot write the workbook %1: the folder %2 cannot be "
                                       "created.")
                            .arg(shownPath(path), shownPath(folder)),
                        vbExclamation);
        return {};
    }

    const QString error = writeWorkbook(path, exportCells(image), &sheet);
    if (!error.isEmpty()) {
        dialogs.message(parent, error, vbExclamation);
        return {};
    }
    m_lastWorkbook = path;

    // The opener's verdict arrives later; the workbook is written either way.
    Dialogs *shown = &dialogs;
    dialogs.openOnDesktop(
        QUrl::fromLocalFile(path), parent, [shown, parent, path](const QString &why) {
            shown->message(
                parent,
                QStringLiteral("The workbook was saved as %1, but nothing could open it "
                               "(%2). Open it from there with a spreadsheet application.")
                    .arg(shownPath(path), why),
                vbExclamation);
        });
    return path;
}
