#pragma once

#include "form1.h"
#include "memoryport.h"
#include "scripteddialogs.h"
#include "session.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <memory>

// The control `name` of `window`; a test cannot go on without it, so a missing one ends the run.
template <typename T> T *child(const QWidget &window, const char *name)
{
    T *widget = window.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

// One window on a fresh session over an in-memory port, answering its dialogs from a script.
struct FormRig {
    MemoryPort *port = new MemoryPort; // owned by the session
    Session session{std::unique_ptr<CommPort>(port)};
    ScriptedDialogs dialogs;
    Form1 form{session, dialogs};

    FormRig()
    {
        session.setIntervals(1, 400);
        form.timer1().setInterval(0);
    }

    template <typename Tester> void attach(Tester &tester)
    {
        port->setResponder([&tester](const QByteArray &line) { return tester(line); });
    }

    QAction *item(const char *name) const { return form.findChild<QAction *>(QLatin1String(name)); }
    // Enabled states of the commands a download locks and of save/export, in a fixed order.
    QList<bool> commandStates() const
    {
        QList<bool> states;
        for (const char *name : {"MnuDownLoad", "MnuOpen", "MnuCom1", "MnuCom2", "MnuCOM3",
                                 "MnuCOM4", "MnuCOM5", "MnuCOM6", "MnuSave", "MnuExport"})
            states << item(name)->isEnabled();
        for (int n : {2, 4, 5, 7})
            states << form.controls().button(n)->isEnabled();
        return states;
    }
    static QList<bool> unlockedStates(bool imageCommands)
    {
        QList<bool> states(8, true);
        states << imageCommands << imageCommands << true << true << imageCommands << imageCommands;
        return states;
    }
    static QList<bool> lockedStates(bool imageCommands)
    {
        QList<bool> states(8, false);
        states << imageCommands << imageCommands << false << false << imageCommands
               << imageCommands;
        return states;
    }
    QStringList rowTexts(int row) const
    {
        QStringList cells;
        for (int c = 0; c < 5; ++c)
            cells << form.controls().gridText(row, c);
        return cells;
    }
};

// Clicks Toolbar1's button by its designed number (2 download, 4 open, 5 save, 7 export, ...).
inline void clickButton(Form1 &form, int n)
{
    QTest::mouseClick(form.controls().Toolbar1->widgetForAction(form.controls().button(n)),
                      Qt::LeftButton);
}

// The tester behind a MemoryPort: a system block with the given settings and readings, answering
// each command in two pieces. `answers(n, attempt)` decides whether fetch `attempt` (1-based) of
// reading n gets a reply; `silent` makes it answer nothing at all.
struct FakeTester {
    QByteArray block;
    std::function<QByteArray(int n, int attempt)> reading;
    std::function<bool(int n, int attempt)> answers;
    std::function<void(const QByteArray &line)> onCommand; // runs when a command arrives
    bool silent = false;
    QHash<int, int> attempts;

    static QByteArray makeBlock(int count, QByteArray model = "DTT-50N         ",
                                QByteArray serial = "SN0042-7781-A\xB5  ")
    {
        QByteArray b(128, '\0');
        b.replace(8, 2, "12");
        b.replace(16, 16, model.leftJustified(16, ' ', true));
        b.replace(32, 16, serial.leftJustified(16, ' ', true));
        b[80] = 2;    // Peak
        b[81] = 6;    // N-m
        b[82] = 0x50; // auto reset 50 %
        b[83] = 0x40; // lower 40 %
        b[84] = 0x60; // upper 60 %
        b[85] = 1;    // No Sound
        b[87] = 2;    // auto memory Used
        b[88] = 2;    // No Shift
        b[127] = char(quint8(count));
        return b;
    }
    // A 34-byte reading: index, torque, unit (with a Latin-1 byte), date, time.
    static QByteArray makeReading(int n, int attempt = 1)
    {
        return QByteArray::number(n).rightJustified(4, ' ') +
               QByteArray::number(10 + n).rightJustified(6, ' ') + ".5" + "\xB5N-m   " +
               " 24/01/15" + QByteArray::number(100000 + attempt).right(6);
    }

    explicit FakeTester(int count)
        : block(makeBlock(count))
        , reading([](int n, int attempt) { return makeReading(n, attempt); })
        , answers([](int, int) { return true; })
    {}

    QByteArrayList operator()(const QByteArray &line)
    {
        if (onCommand)
            onCommand(line);
        if (silent)
            return {};
        QByteArray data;
        if (line == "DUMP SYS\r") {
            data = block;
        } else if (line.startsWith("M#")) {
            const int n = line.mid(2, 3).toInt();
            const int attempt = ++attempts[n];
            if (!answers(n, attempt))
                return {};
            data = reading(n, attempt);
        } else {
            return {};
        }
        const QByteArray reply = line + data + "\rOK\r";
        return {reply.left(reply.size() / 2), reply.mid(reply.size() / 2)};
    }
};
