#include "exportsheet.h"

#include "analysissheet.h"
#include "displaytext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QSaveFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

QList<SheetCell> exportCells(const TorqueImage &image)
{
    QList<SheetCell> cells;
    const int held = image.heldReadings();
    cells.reserve(3 + 5 * (held + 1));
    cells.append({1, 1, QByteArrayLiteral("Fimware Version ") + image.FirmVer.read()});
    cells.append({2, 1, QByteArrayLiteral("Model : ") + image.Model.read()});
    cells.append({3, 1, QByteArrayLiteral("M/B Serial Number : ") + image.MBSerial.read()});
    for (int column = 1; column <= 5; ++column)
        cells.append({7, column, kReadingTitles[column - 1].toLatin1()});
    for (int n = 1; n <= held; ++n) {
        const auto columns = readingColumns(image.record(n));
        for (int column = 1; column <= 5; ++column)
            cells.append({7 + n, column, columns[column - 1]});
    }
    return cells;
}

namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Cell text as the workbook stores it. A spreadsheet reads "_xHHHH_" in a stored string as the
// character HHHH, so a literal one gets its underscore escaped as "_x005F_". NUL cannot appear in
// the XML or in the C string handed to the writer, so it goes in as "_x0000_". The writer escapes
// the other control characters itself.
QByteArray workbookText(const QByteArray &bytes)
{
    const QByteArray utf8 = QString::fromLatin1(bytes).toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\0') {
            out += "_x0000_";
            continue;
        }
        if (c == '_' && i + 6 < utf8.size() && utf8[i + 1] == 'x' && isHex(utf8[i + 2]) &&
            isHex(utf8[i + 3]) && isHex(utf8[i + 4]) && isHex(utf8[i + 5]) && utf8[i + 6] == '_')
            out += "_x005F";
        out += c;
    }
    return out;
}

QString writerError(lxw_error error)
{
    QString text = QString::fromUtf8(lxw_strerror(error));
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString systemError(int error)
{
    return error != 0 ? qt_error_string(error) : QStringLiteral("unknown system error");
}

// A name beside `path` that nothing uses yet, hidden from the folder's usual listing.
QString unusedPartName(const QString &path)
{
    const QFileInfo info(path);
    QString name;
    do {
        name = info.dir().filePath(
            QStringLiteral(".%1.%2.part")
                .arg(info.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    } while (QFileInfo::exists(name));
    return name;
}

} // namespace

QString writeWorkbook(const QString &path, const QList<SheetCell> &cells)
{
    const QString shownPath = QDir::toNativeSeparators(path);
    const auto failed = [&](const QString &reason) {
        return QStringLiteral("Cannot write the workbook %1: %2.").arg(shownPath, reason);
    };
    const QFileInfo info(path);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    if (!info.dir().exists())
        return failed(QStringLiteral("the folder %1 does not exist").arg(folder));

    // The writer produces the file only at workbook_close; it goes to a hidden name first and
    // replaces `path` only once it is complete, so a failure never leaves a partial workbook.
    const QString part = unusedPartName(path);
    const QByteArray partName = QFile::encodeName(part);
    lxw_workbook *workbook = workbook_new(partName.constData());
    if (!workbook)
        return failed(QStringLiteral("out of memory"));
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_error written = sheet ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
    for (const SheetCell &cell : cells) {
        if (written != LXW_NO_ERROR)
            break;
        written = worksheet_write_string(sheet, lxw_row_t(cell.row - 1), lxw_col_t(cell.column - 1),
                                         workbookText(cell.text).constData(), nullptr);
    }
    if (written == LXW_NO_ERROR)
        written = lxw_error(writeAnalysisSheet(workbook, cells));
    errno = 0;
    const lxw_error closed = workbook_close(workbook); // also frees the workbook
    const int closeErrno = errno;
    if (written != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        QFile::remove(part);
        if (written != LXW_NO_ERROR)
            return failed(writerError(written));
        if (closed == LXW_ERROR_CREATING_XLSX_FILE)
            return failed(QStringLiteral("the folder %1 is not writable (%2)")
                              .arg(folder, systemError(closeErrno)));
        return failed(QStringLiteral("%1 (%2)").arg(writerError(closed), systemError(closeErrno)));
    }
    // rename() replaces an existing file at `path` in one step.
    if (std::rename(partName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int renameErrno = errno;
        QFile::remove(part);
        return failed(systemError(renameErrno));
    }
    return {};
}

namespace {

QByteArray csvField(const QByteArray &bytes)
{
    const QByteArray utf8 = QString::fromLatin1(bytes).toUtf8();
    const bool quote = utf8.contains(',') || utf8.contains('"') || utf8.contains('\r') ||
                       utf8.contains('\n') || utf8.startsWith(' ') || utf8.endsWith(' ');
    if (!quote)
        return utf8;
    QByteArray out = utf8;
    out.replace('"', "\"\"");
    return '"' + out + '"';
}

} // namespace

QString writeCsv(const QString &path, const QList<SheetCell> &cells)
{
    const QString shownPath = QDir::toNativeSeparators(path);
    QMap<int, QMap<int, QByteArray>> grid;
    int lastRow = 0;
    int columns = 5;
    for (const SheetCell &cell : cells) {
        if (cell.row < 1 || cell.column < 1)
            continue;
        grid[cell.row][cell.column] = cell.text;
        lastRow = std::max(lastRow, cell.row);
        columns = std::max(columns, cell.column);
    }

    QByteArray text;
    for (int row = 1; row <= lastRow; ++row) {
        const QMap<int, QByteArray> line = grid.value(row);
        for (int column = 1; column <= columns; ++column) {
            if (column > 1)
                text += ',';
            text += csvField(line.value(column));
        }
        text += "\r\n";
    }

    // Unbuffered and written until a write fails, so a full disk is reported with its reason
    // rather than as a short write.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    for (qint64 done = 0; ok && done < text.size();) {
        const qint64 n = file.write(text.constData() + done, text.size() - done);
        ok = n > 0;
        done += std::max<qint64>(n, 0);
    }
    if (!ok || !file.commit())
        return QStringLiteral("Cannot write the CSV file %1: %2.")
            .arg(shownPath, file.errorString());
    return {};
}
