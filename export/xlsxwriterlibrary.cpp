#include "xlsxwriterlibrary.h"

#include <QLibrary>

#include <type_traits>

namespace {

struct Loaded {
    XlsxWriter functions;
    QString error;
};

Loaded load()
{
    Loaded loaded;
    // Never unloaded: QLibrary leaves the library in place when it goes out of scope.
    QLibrary library(QStringLiteral("xlsxwriter"), 4);
    if (!library.load()) {
        loaded.error = QStringLiteral("the spreadsheet library libxlsxwriter cannot be loaded (%1)")
                           .arg(library.errorString());
        return loaded;
    }
    const auto find = [&](auto &function, const char *name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
        if (!function && loaded.error.isEmpty())
            loaded.error = QStringLiteral("the spreadsheet library libxlsxwriter has no %1")
                               .arg(QLatin1String(name));
    };
    XlsxWriter &f = loaded.functions;
    find(f.workbook_new, "workbook_new");
    find(f.workbook_add_worksheet, "workbook_add_worksheet");
    find(f.worksheet_write_string, "worksheet_write_string");
    find(f.worksheet_write_number, "worksheet_write_number");
    find(f.workbook_close, "workbook_close");
    find(f.lxw_strerror, "lxw_strerror");
    return loaded;
}

} // namespace

const XlsxWriter *xlsxWriter(QString *error)
{
    static const Loaded loaded = load();
    if (!loaded.error.isEmpty()) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}
