#include "exportsheet.h"

QList<SheetCell> exportCells(const TorqueImage &)
{
    return {};
}

QString writeWorkbook(const QString &, const QList<SheetCell> &)
{
    return {};
}

QString writeCsv(const QString &, const QList<SheetCell> &)
{
    return {};
}
