#include "workbookexport.h"

QString WorkbookExport::exportFolder()
{
    return {};
}

bool WorkbookExport::run(const TorqueImage &, Dialogs &, QWidget *)
{
    return false;
}
