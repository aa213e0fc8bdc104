#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QObject;
class QPrinter;
class QWidget;

// Message box styles: an OK button and one icon.
enum MessageStyle { vbCritical = 16, vbExclamation = 48, vbInformation = 64 };

// The application title carried by every message box shown without a title of its own.
inline const QString kAppTitle = QStringLiteral("Kelto");

// Everything modal that the windows ask of the desktop: message boxes, the file dialog and the
// desktop's open handler. The program uses SystemDialogs; tests answer through their own.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows `text` as plain text with an OK button; returns when it was closed.
    virtual void message(QWidget *parent, const QString &text, MessageStyle style,
                         const QString &title = kAppTitle) = 0;
    // Filter in the form "Description|pattern". Empty result: nothing chosen.
    virtual QString openFileName(QWidget *parent, const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &filter) = 0;
    // The print dialog for `printer`; true when the operator chose to print (the printer then
    // holds the choice), false when it was cancelled.
    virtual bool choosePrinter(QWidget *parent, QPrinter &printer) = 0;
    // Lets the operator pick one of `items` (a list under `text`); the index chosen, or -1 when
    // the choice was cancelled.
    virtual qsizetype choice(QWidget *parent, const QString &text, const QStringList &items)
    {
        Q_UNUSED(parent);
        Q_UNUSED(text);
        Q_UNUSED(items);
        return -1;
    }
    // Hands a web address or a file to the desktop; false when nothing could open it.
    virtual bool openUrl(const QUrl &url) = 0;
    // The same without waiting for the verdict: returns at once and runs `failed` (with the
    // reason) once it is known that nothing could open `url`, unless `context` has gone by then.
    // By default it asks openUrl().
    virtual void openOnDesktop(const QUrl &url, QObject *context,
                               std::function<void(const QString &)> failed)
    {
        Q_UNUSED(context);
        if (!openUrl(url))
            failed(QStringLiteral("no application is registered to open it"));
    }
};

// The Qt file dialog filter for "Description|pattern". A description that already ends in the
// pattern in parentheses is shown exactly as it is ("Torqe Files(*.trq)|*.trq" shows
// "Torqe Files(*.trq)"); any other gets the pattern appended ("Text|*.txt": "Text (*.txt)").
QString qtFileFilter(const QString &filter);

// Asks through `dialogs` for a printer for the document `docName` and prints it with `paint`;
// where that fails the operator is told "Cannot print the `what` on PRINTER.".
void printDocument(Dialogs &dialogs, QWidget *parent, const QString &docName, const QString &what,
                   const std::function<bool(QPrinter &)> &paint);

class SystemDialogs : public Dialogs {
public:
    void message(QWidget *parent, const QString &text, MessageStyle style,
                 const QString &title = kAppTitle) override;
    QString openFileName(QWidget *parent, const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &filter) override;
    bool choosePrinter(QWidget *parent, QPrinter &printer) override;
    qsizetype choice(QWidget *parent, const QString &text, const QStringList &items) override;
    bool openUrl(const QUrl &url) override;
    void openOnDesktop(const QUrl &url, QObject *context,
                       std::function<void(const QString &)> failed) override;
};
