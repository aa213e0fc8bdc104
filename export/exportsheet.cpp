#include "exportsheet.h"

#include "displaytext.h"
#include "userfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// Where the writer puts the workbook before it is copied to the user's file: an anonymous file
// in memory that a kill cannot leave behind and that the writer can always create, so the
// user's folder never makes it print errors of its own (a file size limit of the process or a
// full temporary folder still can).
class WorkbookScratch {
public:
    WorkbookScratch()
    {
#ifdef Q_OS_LINUX
        m_fd = ::memfd_create("varnix-workbook", MFD_CLOEXEC);
        if (m_fd >= 0)
            m_name = "/proc/self/fd/" + QByteArray::number(m_fd);
#endif
        if (m_name.isEmpty() && m_fallback.open())
            m_name = QFile::encodeName(m_fallback.fileName());
    }
    ~WorkbookScratch()
    {
#ifdef Q_OS_LINUX
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    bool isValid() const
    {
        return !m_name.isEmpty();
    }
    const char *name() const
    {
        return m_name.constData();
    }
    // The workbook as written, or an error text in `why`.
    QByteArray bytes(QString *why) const
    {
        QFile file(QFile::decodeName(m_name));
        if (!file.open(QIODevice::ReadOnly)) {
            *why = file.errorString();
            return {};
        }
        return file.readAll();
    }

private:
    int m_fd = -1;
    QTemporaryFile m_fallback;
    QByteArray m_name;
};

// Earlier versions built the workbook beside its target as ".<name>.<8 hex digits>.part"; a kill
// could leave one behind. Nothing makes them any more, so any found beside a new workbook goes.
void removeStaleParts(const QString &path)
{
    static const QRegularExpression ours(QStringLiteral(R"(^\..+\.xlsx\.[0-9a-f]{8}\.part$)"));
    const QDir folder = QFileInfo(path).absoluteDir();
    for (const QString &name :
         folder.entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (ours.match(name).hasMatch())
            QFile::remove(folder.filePath(name));
    }
}

} // namespace

QString writeWorkbook(const QString &path, const QList<SheetCell> &cells,
                      const SheetAnalysis *analysis)
{
    const QString shownName = shownPath(path);
    const auto failed = [&](const QString &reason) {
        return QStringLiteral("Cannot write the workbook %1: %2.").arg(shownName, reason);
    };
    // Refused before the work, and checked again by the write itself.
    if (const QString problem = writeTargetProblem(path); !problem.isEmpty())
        return failed(problem);

    WorkbookScratch scratch;
    if (!scratch.isValid())
        return failed(
            QStringLiteral("no temporary file can be made (%1)").arg(qt_error_string(errno)));
    lxw_workbook *workbook = workbook_new(scratch.name());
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
    if (written == LXW_NO_ERROR && analysis)
        written = lxw_error(writeAnalysisSheet(workbook, *analysis));
    errno = 0;
    const lxw_error closed = workbook_close(workbook); // also frees the workbook
    const int closeErrno = errno;
    if (written != LXW_NO_ERROR)
        return failed(writerError(written));
    // The scratch copy could not be written (a file size limit, a full temporary folder): the
    // system's words say more than the writer's zip error.
    if (closed != LXW_NO_ERROR)
        return failed(closeErrno != 0 ? qt_error_string(closeErrno) : writerError(closed));
    QString why;
    const QByteArray bytes = scratch.bytes(&why);
    if (!why.isEmpty())
        return failed(why);
    if (const QString error = writeUserFile(path, bytes); !error.isEmpty())
        return failed(error);
    removeStaleParts(path);
    return {};
}

namespace {

// A cell's text with the bytes that have no place in a text file (C0 controls, DEL, C1 controls)
// replaced by U+FFFD, as UTF-8.
QString csvText(const QByteArray &bytes)
{
    return withoutControls(shownText(bytes));
}

// Whether a spreadsheet opening the CSV would evaluate the text as a formula or read it as
// something other than this text (a number, a date, a time, a truth value). Deliberately broad:
// any digit at all counts, since what a spreadsheet reads as a number or date depends on its
// locale.
bool readAsOtherThanText(const QString &text)
{
    if (text.isEmpty())
        return false;
    static const QString kFormulaStarts = QStringLiteral("=+-@");
    if (kFormulaStarts.contains(text.front()))
        return true;
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }))
        return true;
    const QString word = text.trimmed();
    return word.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
           word.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0;
}

QByteArray csvField(const QByteArray &bytes)
{
    QString text = csvText(bytes);
    // ="text": the spreadsheet shows exactly the text, and nothing of it is a formula.
    if (readAsOtherThanText(text))
        text = QStringLiteral("=\"") +
               QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    const QByteArray utf8 = text.toUtf8();
    const bool quote =
        utf8.contains(',') || utf8.contains('"') || utf8.startsWith(' ') || utf8.endsWith(' ');
    if (!quote)
        return utf8;
    QByteArray out = utf8;
    out.replace('"', "\"\"");
    return '"' + out + '"';
}

} // namespace

QString writeCsv(const QString &path, const QList<SheetCell> &cells)
{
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

    if (const QString why = writeUserFile(path, text); !why.isEmpty())
        return QStringLiteral("Cannot write the CSV file %1: %2.").arg(shownPath(path), why);
    return {};
}
