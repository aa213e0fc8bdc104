#include "terminaltext.h"

#include "displaytext.h"

namespace {

// Widths of the table's columns: the reading field or its title, whichever is wider.
constexpr std::array<qsizetype, 5> kFieldWidths = {4, 8, 7, 9, 6};

QString tableLine(const std::array<QString, 5> &cells)
{
    QString line;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i + 1 == cells.size()) {
            line += cells[i];
            break;
        }
        const qsizetype width = std::max(kFieldWidths[i], kReadingTitles[i].size());
        line += cells[i].leftJustified(width) + QStringLiteral("  ");
    }
    return line + QLatin1Char('\n');
}

} // namespace

QString terminalText(QByteArrayView bytes)
{
    return withoutControls(shownText(bytes));
}

QString escapedText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString imageText(const TorqueImage &image)
{
    QString text;
    text += QStringLiteral("Model             : ") + terminalText(image.Model.read()) + '\n';
    text += QStringLiteral("M/B Serial Number : ") + terminalText(image.MBSerial.read()) + '\n';
    text += QStringLiteral("Firmware Version  : ") + terminalText(image.FirmVer.read()) + '\n';
    text += QStringLiteral("\nDefault Setting\n");
    for (const QString &node : settingsNodeTexts(image))
        text += QStringLiteral("  ") + withoutControls(node) + '\n';
    text += QStringLiteral("\nReadings: %1\n").arg(image.RecordCount);
    text += tableLine(kReadingTitles);
    for (int n = 1; n <= image.heldReadings(); ++n) {
        const auto columns = readingColumns(image.record(n));
        std::array<QString, 5> cells;
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = terminalText(columns[i]);
        text += tableLine(cells);
    }
    return text;
}
