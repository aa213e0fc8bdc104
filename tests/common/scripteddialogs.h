#pragma once

#include "desktopopener.h"
#include "dialogs.h"

#include <QList>
#include <QPrinter>
#include <QStringList>
#include <QUrl>

#include <functional>

// Answers the windows' modal questions from a script and records what was asked, so GUI tests
// never block on a real dialog.
class ScriptedDialogs : public Dialogs {
public:
    struct Message {
        QString text;
        MessageStyle style;
        QString title;
    };

    void message(QWidget *, const QString &text, MessageStyle style,
                 const QString &title = kAppTitle) override
    {
        messages.append({text, style, title});
        if (onMessage)
            onMessage(messages.last());
    }
    QString openFileName(QWidget *, const QString &filter) override
    {
        filters << filter;
        return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
    }
    QString saveFileName(QWidget *, const QString &filter) override
    {
        filters << filter;
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    }
    // Print: `onPrint` sets the printer up as the operator would (a PDF file, say) and says
    // whether to print; without it the dialog is cancelled.
    bool choosePrinter(QWidget *, QPrinter &printer) override
    {
        ++printDialogs;
        return onPrint && onPrint(printer);
    }
    bool openUrl(const QUrl &url) override
    {
        openedUrls << url;
        return openUrlResult;
    }
    qsizetype choice(QWidget *, const QString &text, const QStringList &items) override
    {
        choices.append({text, items});
        return choiceAnswers.isEmpty() ? -1 : choiceAnswers.takeFirst();
    }

    QList<Message> messages;
    QStringList openAnswers; // next answers of the open dialog; none left means cancel
    QStringList saveAnswers;
    QStringList filters;
    QList<QUrl> openedUrls;
    struct Choice {
        QString text;
        QStringList items;
    };
    QList<Choice> choices;          // every list the operator was asked to pick from
    QList<qsizetype> choiceAnswers; // next answers (an index); none left means cancel
    bool openUrlResult = true;
    int printDialogs = 0;
    std::function<bool(QPrinter &)> onPrint;
    std::function<void(const Message &)> onMessage; // runs while the "box" is shown
};

// Scripted answers, but what is handed to the desktop goes through the real opener (which a
// test points at a fake with VARNIX_OPENER).
class DesktopOpenerDialogs : public ScriptedDialogs {
public:
    void openOnDesktop(const QUrl &url, QObject *context,
                       std::function<void(const QString &)> failed) override
    {
        openedUrls << url;
        ::openOnDesktop(url, context, std::move(failed));
    }
};
