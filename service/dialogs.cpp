#include "dialogs.h"

#include "desktopopener.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace {

QMessageBox::Icon iconFor(MessageStyle style)
{
    switch (style) {
    case vbCritical:
        return QMessageBox::Critical;
    case vbExclamation:
        return QMessageBox::Warning;
    case vbInformation:
        return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString qtFileFilter(const QString &filter)
{
    const auto parts = filter.split(QLatin1Char('|'));
    if (parts.size() != 2)
        return filter;
    // Qt reads the patterns from the trailing parentheses.
    if (parts[0].endsWith(QLatin1Char('(') + parts[1] + QLatin1Char(')')))
        return parts[0];
    return QStringLiteral("%1 (%2)").arg(parts[0], parts[1]);
}

void SystemDialogs::message(QWidget *parent, const QString &text, MessageStyle style,
                            const QString &title)
{
    QMessageBox box(iconFor(style), title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString SystemDialogs::openFileName(QWidget *parent, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, QString(), QString(), qtFileFilter(filter));
}

QString SystemDialogs::saveFileName(QWidget *parent, const QString &filter)
{
    // No default suffix: a name typed without extension is used as typed.
    return QFileDialog::getSaveFileName(parent, QString(), QString(), qtFileFilter(filter));
}

bool SystemDialogs::choosePrinter(QWidget *parent, QPrinter &printer)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void printDocument(Dialogs &dialogs, QWidget *parent, const QString &docName, const QString &what,
                   const std::function<bool(QPrinter &)> &paint)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(docName);
    if (!dialogs.choosePrinter(parent, printer))
        return;
    if (!paint(printer))
        dialogs.message(parent,
                        QStringLiteral("Cannot print the %1 on %2.")
                            .arg(what, printer.printerName().isEmpty()
                                           ? QStringLiteral("the printer")
                                           : printer.printerName()),
                        vbCritical);
}

bool SystemDialogs::openUrl(const QUrl &url)
{
    // Knows only whether the opener started; the windows use openOnDesktop, which waits for its
    // verdict.
    return QDesktopServices::openUrl(url);
}

void SystemDialogs::openOnDesktop(const QUrl &url, QObject *context,
                                  std::function<void(const QString &)> failed)
{
    ::openOnDesktop(url, context, std::move(failed));
}

qsizetype SystemDialogs::choice(QWidget *parent, const QString &text, const QStringList &items)
{
    bool ok = false;
    const QString picked = QInputDialog::getItem(parent, kAppTitle, text, items, 0, false, &ok);
    return ok ? items.indexOf(picked) : -1;
}
