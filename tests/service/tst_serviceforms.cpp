#include "desktopopener.h"
#include "form2.h"
#include "form3.h"
#include "form4.h"
#include "memoryport.h"
#include "modalscript.h"
#include "scripteddialogs.h"
#include "servicepassword.h"
#include "session.h"
#include "testsettings.h"

#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kShipped = kFactoryPassword;

// A session on an in-memory port, with short exchange timers.
struct Rig {
    Rig()
        : port(new MemoryPort)
        , session(std::unique_ptr<CommPort>(port))
    {
        session.setIntervals(1, 300);
    }
    MemoryPort *port;
    Session session;
    ScriptedDialogs dialogs;
};

template <typename T> T *child(QWidget *form, const char *name)
{
    return form->findChild<T *>(QLatin1String(name));
}

QByteArray serialLine(const QByteArray &serial16)
{
    return 'S' + serial16 + '\r';
}

void typePassword(QWidget *gate, const QString &text)
{
    auto *text1 = child<QLineEdit>(gate, "Text1");
    QTest::keyClicks(text1, text);
}

} // namespace

class TestServiceForms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void appearance();
    void serviceChain_data();
    void serviceChain();
    void gateClosedWithoutPassword();
    void escapeClosesNothing_data();
    void escapeClosesNothing();
    void okClosesAboutBox();
    void webLink_data();
    void webLink();
    void webLinkOpenerFails_data();
    void webLinkOpenerFails();

    void wrongPasswords_data();
    void wrongPasswords();
    void gateKeys_data();
    void gateKeys();
    void changedPasswordOpensGate();

    void editorLengthCap_data();
    void editorLengthCap();
    void editorEnterStartsNoWrite_data();
    void editorEnterStartsNoWrite();
    void editorProgressAtOpen();
    void editorWrite_data();
    void editorWrite();
    void editorLockedWhileWriting();
    void editorRefusesDuringDownload();
    void editorUnsendableCharacters_data();
    void editorUnsendableCharacters();
    void editorEnterOnFocusedButton_data();
    void editorEnterOnFocusedButton();

private:
    QTemporaryDir m_settingsDir;
};

void TestServiceForms::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateUserSettings(m_settingsDir);
}

void TestServiceForms::init()
{
    QVERIFY(useQuickServicePassword());
}

void TestServiceForms::appearance()
{
    Rig rig;
    QWidget owner;
    QPixmap iconPixmap(16, 16);
    iconPixmap.fill(Qt::red);
    owner.setWindowIcon(QIcon(iconPixmap));

    Form2 about(rig.session, rig.dialogs, &owner);
    about.show();
    QCOMPARE(about.windowTitle(), QStringLiteral("About Varnix V4.0"));
    QCOMPARE(about.windowIcon().cacheKey(), owner.windowIcon().cacheKey());
    QVERIFY(!(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QCOMPARE(child<QLabel>(&about, "Picture1")->pixmap().size(), QSize(150, 68));
    QCOMPARE(child<QLabel>(&about, "Label3")->text(), QStringLiteral("Visit us :"));
    QVERIFY(child<QLabel>(&about, "Label3")->font().bold());
    auto *label2 = child<QLabel>(&about, "Label2");
    QCOMPARE(label2->text(), QStringLiteral("www.example.com"));
    QCOMPARE(label2->textFormat(), Qt::PlainText);
    QVERIFY(label2->font().bold() && label2->font().underline());
    QCOMPARE(label2->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(label2->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(child<QPushButton>(&about, "Command1")->text(), QStringLiteral("&OK"));
    QCOMPARE(about.focusWidget(), child<QPushButton>(&about, "Command1"));

    Form3 gate(rig.session, rig.dialogs);
    gate.show();
    QCOMPARE(gate.windowTitle(), QStringLiteral("Password Protect"));
    QCOMPARE(gate.windowType(), Qt::Tool);
    QCOMPARE(gate.minimumSize(), gate.maximumSize());
    auto *text1 = child<QLineEdit>(&gate, "Text1");
    QCOMPARE(gate.focusWidget(), text1);
    QVERIFY(text1->text().isEmpty());
    QVERIFY(text1->font().bold());
    QCOMPARE(text1->font().pointSizeF(), 14.25);
    QTest::keyClicks(text1, QStringLiteral("12a"));
    QCOMPARE(text1->displayText(), QStringLiteral("***"));
    QCOMPARE(child<QPushButton>(&gate, "Command1")->text(), QStringLiteral("&Ok"));

    Form4 editor(rig.session, rig.dialogs);
    editor.show();
    QCOMPARE(editor.windowTitle(), QStringLiteral("Update serial number"));
    QCOMPARE(editor.windowType(), Qt::Tool);
    QCOMPARE(editor.minimumSize(), editor.maximumSize());
    auto *frame1 = child<QGroupBox>(&editor, "Frame1");
    QCOMPARE(frame1->title(), QStringLiteral("Serial Number Editer"));
    QVERIFY(frame1->font().bold());
    auto *editorText = child<QLineEdit>(&editor, "Text1");
    QCOMPARE(editor.focusWidget(), editorText);
    QVERIFY(editorText->font().bold());
    QCOMPARE(editorText->font().pointSizeF(), 12.0);
    QCOMPARE(child<QPushButton>(&editor, "Command1")->text(),
             QStringLiteral("&Send New Serial Number"));
    QCOMPARE(child<QPushButton>(&editor, "Command2")->text(), QStringLiteral("&Close"));
    auto *progress1 = child<QProgressBar>(&editor, "Progress1");
    QCOMPARE(progress1->minimum(), 0);
    QCOMPARE(progress1->maximum(), 10);
}

void TestServiceForms::serviceChain_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("F12") << Qt::KeyboardModifiers();
    QTest::newRow("Shift+F12") << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Ctrl+F12") << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Ctrl+Alt+F12") << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
}

// About -> F12 -> right password -> editor -> "&Close" unwinds the whole chain.
void TestServiceForms::serviceChain()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    Rig rig;
    QWidget owner;
    Form2 about(rig.session, rig.dialogs, &owner);
    bool editorSeen = false;

    ModalScript script;
    script
        .then("Form2",
              [&](QWidget *box) { QTest::keyClick(box->focusWidget(), Qt::Key_F12, modifiers); })
        .then("Form3",
              [&](QWidget *gate) {
                  QCOMPARE(gate->parentWidget(), &about);
                  typePassword(gate, kShipped);
                  QTest::mouseClick(child<QPushButton>(gate, "Command1"), Qt::LeftButton);
              })
        .then("Form4", [&](QWidget *editor) {
            editorSeen = true;
            QTest::mouseClick(child<QPushButton>(editor, "Command2"), Qt::LeftButton);
        });
    about.exec();

    QVERIFY2(script.ok(), qPrintable(script.failure()));
    QVERIFY(editorSeen);
    QVERIFY(!about.isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(about.findChildren<QDialog *>().isEmpty());
    QVERIFY(rig.dialogs.messages.isEmpty());
    QVERIFY(rig.port->written.isEmpty());
}

void TestServiceForms::gateClosedWithoutPassword()
{
    Rig rig;
    QWidget owner;
    Form2 about(rig.session, rig.dialogs, &owner);

    ModalScript script;
    script.then("Form2", [](QWidget *box) { QTest::keyClick(box->focusWidget(), Qt::Key_F12); })
        .then("Form3", [](QWidget *gate) {
            typePassword(gate, QStringLiteral("1234"));
            QTest::keyClick(child<QLineEdit>(gate, "Text1"), Qt::Key_Return);
            // The close box.
            gate->close();
        });
    about.exec();

    QVERIFY2(script.ok(), qPrintable(script.failure()));
    QVERIFY(!about.isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(rig.dialogs.messages.size(), 1);
}

void TestServiceForms::escapeClosesNothing_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("About box") << QStringLiteral("Form2");
    QTest::newRow("password gate") << QStringLiteral("Form3");
    QTest::newRow("editor") << QStringLiteral("Form4");
}

void TestServiceForms::escapeClosesNothing()
{
    QFETCH(QString, form);
    Rig rig;
    std::unique_ptr<QDialog> dialog;
    if (form == QLatin1String("Form2"))
        dialog = std::make_unique<Form2>(rig.session, rig.dialogs);
    else if (form == QLatin1String("Form3"))
        dialog = std::make_unique<Form3>(rig.session, rig.dialogs);
    else
        dialog = std::make_unique<Form4>(rig.session, rig.dialogs);
    dialog->show();
    QVERIFY(dialog->focusWidget());

    QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QVERIFY(dialog->isVisible());
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void TestServiceForms::okClosesAboutBox()
{
    Rig rig;
    Form2 about(rig.session, rig.dialogs);
    ModalScript script;
    script.then("Form2", [](QWidget *box) {
        QTest::keyClick(box->focusWidget(), Qt::Key_Escape);
        QVERIFY(box->isVisible());
        QTest::mouseClick(child<QPushButton>(box, "Command1"), Qt::LeftButton);
    });
    about.exec();
    QVERIFY2(script.ok(), qPrintable(script.failure()));
    QVERIFY(!about.isVisible());
}

void TestServiceForms::webLink_data()
{
    QTest::addColumn<bool>("opens");
    QTest::newRow("browser opens it") << true;
    QTest::newRow("no browser") << false;
}

void TestServiceForms::webLink()
{
    QFETCH(bool, opens);
    Rig rig;
    rig.dialogs.openUrlResult = opens;
    Form2 about(rig.session, rig.dialogs);
    about.show();

    QTest::mouseClick(child<QLabel>(&about, "Label2"), Qt::LeftButton);

    QCOMPARE(rig.dialogs.openedUrls, QList<QUrl>{QUrl(QStringLiteral("http://www.example.com"))});
    if (opens) {
        QVERIFY(rig.dialogs.messages.isEmpty());
    } else {
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QCOMPARE(rig.dialogs.messages[0].text,
                 QStringLiteral("Error: No Web Browser is configured as the default browser"));
        QCOMPARE(rig.dialogs.messages[0].style, vbExclamation);
        QCOMPARE(rig.dialogs.messages[0].title, QStringLiteral("REReze"));
    }
    QVERIFY(about.isVisible());
}

void TestServiceForms::webLinkOpenerFails_data()
{
    QTest::addColumn<QString>("opener"); // script body; empty: no such program
    QTest::newRow("no method available (exit 3)") << "exit 3";
    QTest::newRow("any other failure") << "exit 1";
    QTest::newRow("cannot be started") << "";
}

// The opener's verdict arrives after the click; the message follows and the box stays open.
void TestServiceForms::webLinkOpenerFails()
{
    QFETCH(QString, opener);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("opener"));
    if (!opener.isEmpty()) {
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + opener.toUtf8() + '\n');
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }
    qputenv("VARNIX_OPENER", QFile::encodeName(program));
    Rig rig;
    DesktopOpenerDialogs dialogs;
    Form2 about(rig.session, dialogs);
    about.show();

    QTest::mouseClick(child<QLabel>(&about, "Label2"), Qt::LeftButton);
    QTRY_COMPARE(dialogs.messages.size(), 1);
    qunsetenv("VARNIX_OPENER");

    QCOMPARE(dialogs.openedUrls, QList<QUrl>{QUrl(QStringLiteral("http://www.example.com"))});
    QCOMPARE(dialogs.messages[0].text,
             QStringLiteral("Error: No Web Browser is configured as the default browser"));
    QCOMPARE(dialogs.messages[0].style, vbExclamation);
    QCOMPARE(dialogs.messages[0].title, QStringLiteral("REReze"));
    QVERIFY(about.isVisible());
}

void TestServiceForms::wrongPasswords_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("seven digits and a space") << kShipped + QLatin1Char(' ');
    QTest::newRow("empty") << QString();
    QTest::newRow("leading space") << QLatin1Char(' ') + kShipped;
    QTest::newRow("another number") << QStringLiteral("3915265");
    QTest::newRow("first six digits") << kShipped.left(6);
    QTest::newRow("letters") << QStringLiteral("service");
}

void TestServiceForms::wrongPasswords()
{
    QFETCH(QString, typed);
    Rig rig;
    Form3 gate(rig.session, rig.dialogs);
    gate.show();
    ModalScript noEditor;
    typePassword(&gate, typed);

    QTest::mouseClick(child<QPushButton>(&gate, "Command1"), Qt::LeftButton);

    QVERIFY2(noEditor.ok(), qPrintable(noEditor.failure()));
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QCOMPARE(rig.dialogs.messages[0].text, QStringLiteral("Password Fail !!!!!"));
    QCOMPARE(rig.dialogs.messages[0].style, vbCritical);
    QCOMPARE(rig.dialogs.messages[0].title, QStringLiteral("Kelto"));
    QCOMPARE(child<QLineEdit>(&gate, "Text1")->text(), typed);
    QVERIFY(gate.isVisible());
}

void TestServiceForms::gateKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("right");

    for (const bool right : {true, false}) {
        const char *which = right ? "right" : "wrong";
        QTest::addRow("Return, %s", which)
            << int(Qt::Key_Return) << Qt::KeyboardModifiers() << right;
        QTest::addRow("keypad Enter, %s", which)
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << right;
        QTest::addRow("Shift+Return, %s", which)
            << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << right;
        QTest::addRow("Ctrl+Return, %s", which)
            << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << right;
    }
}

// Enter in the text box, with any modifier, does what "&Ok" does.
void TestServiceForms::gateKeys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, right);
    Rig rig;
    Form3 gate(rig.session, rig.dialogs);
    gate.show();
    const QString typed = right ? kShipped : QStringLiteral("0000000");
    typePassword(&gate, typed);

    ModalScript script;
    if (right)
        script.then("Form4", [](QWidget *editor) {
            QTest::mouseClick(child<QPushButton>(editor, "Command2"), Qt::LeftButton);
        });
    QTest::keyClick(child<QLineEdit>(&gate, "Text1"), Qt::Key(key), modifiers);

    QVERIFY2(script.ok(), qPrintable(script.failure()));
    if (right) {
        QVERIFY(rig.dialogs.messages.isEmpty());
        QVERIFY(!gate.isVisible());
    } else {
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QCOMPARE(rig.dialogs.messages[0].text, QStringLiteral("Password Fail !!!!!"));
        QVERIFY(gate.isVisible());
        QCOMPARE(child<QLineEdit>(&gate, "Text1")->text(), typed);
    }
}

void TestServiceForms::changedPasswordOpensGate()
{
    const QString fresh = QStringLiteral("tq-service-2");
    QVERIFY(ServicePassword::store(fresh));
    Rig rig;
    Form3 gate(rig.session, rig.dialogs);
    gate.show();
    ModalScript script;

    typePassword(&gate, kShipped);
    QTest::keyClick(child<QLineEdit>(&gate, "Text1"), Qt::Key_Return);
    QCOMPARE(rig.dialogs.messages.size(), 1);

    child<QLineEdit>(&gate, "Text1")->clear();
    typePassword(&gate, fresh);
    script.then("Form4", [](QWidget *editor) { editor->close(); });
    QTest::keyClick(child<QLineEdit>(&gate, "Text1"), Qt::Key_Return);
    QVERIFY2(script.ok(), qPrintable(script.failure()));
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY(!gate.isVisible());
}

void TestServiceForms::editorLengthCap_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    const QString sixteen = QStringLiteral("ABCDEFGHIJKLMNOP");
    QTest::newRow("17th typed character")
        << sixteen.left(15) << 15 << false << QStringLiteral("PQ") << sixteen;
    QTest::newRow("typed into a full box")
        << sixteen << 3 << false << QStringLiteral("x") << QStringLiteral("ABCxDEFGHIJKLMNO");
    QTest::newRow("long paste into an empty box")
        << QString() << 0 << true << sixteen + QStringLiteral("QRSTUVWXYZ") << sixteen;
    QTest::newRow("paste in the middle")
        << QStringLiteral("0123456789") << 2 << true << QStringLiteral("abcdefghij")
        << QStringLiteral("01abcdefghij2345");
    QTest::newRow("exactly 16 pasted") << QString() << 0 << true << sixteen << sixteen;
}

void TestServiceForms::editorLengthCap()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(bool, paste);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    Rig rig;
    Form4 editor(rig.session, rig.dialogs);
    editor.show();
    auto *text1 = child<QLineEdit>(&editor, "Text1");
    text1->setText(before);
    text1->setCursorPosition(cursor);

    if (paste) {
        QApplication::clipboard()->setText(input);
        QTest::keyClick(text1, Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClicks(text1, input);
    }
    QCOMPARE(text1->text(), expected);
}

void TestServiceForms::editorEnterStartsNoWrite_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter)
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return)
                                 << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void TestServiceForms::editorEnterStartsNoWrite()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    Rig rig;
    rig.port->setResponder([](const QByteArray &) { return QByteArrayList{"\rOK\r"}; });
    Form4 editor(rig.session, rig.dialogs);
    editor.show();
    for (auto *button : editor.findChildren<QPushButton *>())
        QVERIFY(!button->isDefault() && !button->autoDefault());
    auto *text1 = child<QLineEdit>(&editor, "Text1");
    QTest::keyClicks(text1, QStringLiteral("ABC"));

    QTest::keyClick(text1, Qt::Key(key), modifiers);

    QVERIFY(rig.port->written.isEmpty());
    QVERIFY(rig.dialogs.messages.isEmpty());
    QVERIFY(editor.isVisible());
    QCOMPARE(text1->text(), QStringLiteral("ABC"));
}

void TestServiceForms::editorProgressAtOpen()
{
    Rig rig;
    Form4 editor(rig.session, rig.dialogs);
    auto *progress1 = child<QProgressBar>(&editor, "Progress1");
    auto *timer1 = editor.findChild<QTimer *>(QStringLiteral("Timer1"));
    QVERIFY(timer1);
    QCOMPARE(timer1->interval(), 50);
    QCOMPARE(progress1->value(), 0);
    QVERIFY(timer1->isActive());
    QSignalSpy steps(progress1, &QProgressBar::valueChanged);
    editor.show();

    QTRY_VERIFY(!timer1->isActive());
    QList<int> values;
    for (const auto &step : steps)
        values << step.at(0).toInt();
    QCOMPARE(values, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

void TestServiceForms::editorWrite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArrayList>("reply"); // empty: the tester stays silent
    QTest::addColumn<QString>("openError");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("changed");

    const QByteArrayList ack{"\rOK\r"};
    const QByteArray abc = serialLine("ABC             ");
    QTest::newRow("ABC") << QStringLiteral("ABC") << ack << QString() << abc << true;
    QTest::newRow("16 characters") << QStringLiteral("VX-2024-0001/\u00b5Nm") << ack << QString()
                                   << serialLine("VX-2024-0001/\xb5Nm") << true;
    QTest::newRow("empty box") << QString() << ack << QString() << serialLine(QByteArray(16, ' '))
                               << true;
    QTest::newRow("leading and trailing spaces kept")
        << QStringLiteral(" ab ") << ack << QString() << serialLine(" ab             ") << true;
    QTest::newRow("echo then OK") << QStringLiteral("ABC") << QByteArrayList{abc + "OK\r"}
                                  << QString() << abc << true;
    QTest::newRow("ack in pieces") << QStringLiteral("ABC") << QByteArrayList{"\r", "O", "K", "\r"}
                                   << QString() << abc << true;
    QTest::newRow("OK without CR before")
        << QStringLiteral("ABC") << QByteArrayList{"OK\r"} << QString() << abc << false;
    QTest::newRow("lower-case ok")
        << QStringLiteral("ABC") << QByteArrayList{"\rok\r"} << QString() << abc << false;
    QTest::newRow("silent tester")
        << QStringLiteral("ABC") << QByteArrayList() << QString() << abc << false;
    QTest::newRow("port cannot be opened")
        << QStringLiteral("ABC") << ack
        << QStringLiteral("Cannot open COM1 (/dev/ttyS0): no such device") << QByteArray() << false;
}

void TestServiceForms::editorWrite()
{
    QFETCH(QString, text);
    QFETCH(QByteArrayList, reply);
    QFETCH(QString, openError);
    QFETCH(QByteArray, line);
    QFETCH(bool, changed);
    Rig rig;
    rig.port->setResponder([reply](const QByteArray &) { return reply; });
    if (!openError.isEmpty())
        rig.port->setOpenError(openError);
    Form4 editor(rig.session, rig.dialogs);
    editor.show();
    auto *text1 = child<QLineEdit>(&editor, "Text1");
    auto *progress1 = child<QProgressBar>(&editor, "Progress1");
    text1->setText(text);
    int progressAtMessage = -1;
    rig.dialogs.onMessage = [&](const ScriptedDialogs::Message &) {
        progressAtMessage = progress1->value();
    };

    QTest::mouseClick(child<QPushButton>(&editor, "Command1"), Qt::LeftButton);

    QCOMPARE(rig.port->written, line.isEmpty() ? QByteArrayList() : QByteArrayList{line});
    QCOMPARE(rig.dialogs.messages.size(), 1);
    const auto &message = rig.dialogs.messages[0];
    QCOMPARE(message.title, QStringLiteral("Kelto"));
    if (changed) {
        QCOMPARE(message.text, QStringLiteral("Serial Change OK"));
        QCOMPARE(message.style, vbInformation);
        QCOMPARE(progressAtMessage, 10);
    } else {
        QVERIFY2(message.text.startsWith(QStringLiteral("Serial Can't Change")),
                 qPrintable(message.text));
        QCOMPARE(message.style, vbCritical);
        if (!openError.isEmpty())
            QVERIFY2(message.text.contains(openError), qPrintable(message.text));
    }
    QCOMPARE(text1->text(), text);
    QVERIFY(!rig.port->portOpen());
    QVERIFY(!rig.session.tTimer().isActive());
    QVERIFY(!rig.session.oTimer().isActive());
    QVERIFY(!rig.session.exchangeRunning());
    QVERIFY(child<QPushButton>(&editor, "Command1")->isEnabled());
    QVERIFY(child<QPushButton>(&editor, "Command2")->isEnabled());
    QVERIFY(editor.isVisible());
}

// While a write waits, neither button nor the close box starts anything.
void TestServiceForms::editorLockedWhileWriting()
{
    Rig rig;
    rig.session.setIntervals(1, 5000);
    Form4 editor(rig.session, rig.dialogs);
    editor.show();
    auto *command1 = child<QPushButton>(&editor, "Command1");
    auto *command2 = child<QPushButton>(&editor, "Command2");
    child<QLineEdit>(&editor, "Text1")->setText(QStringLiteral("NEW1"));

    bool checked = false;
    QTimer::singleShot(0, &editor, [&] {
        checked = true;
        QVERIFY(rig.session.exchangeRunning());
        QVERIFY(editor.writing());
        QVERIFY(!command1->isEnabled());
        QVERIFY(!command2->isEnabled());
        QTest::mouseClick(command1, Qt::LeftButton);
        QTest::mouseClick(command2, Qt::LeftButton);
        QVERIFY(!editor.close());
        QVERIFY(editor.isVisible());
        rig.port->feed({"\rOK\r"});
    });
    QTest::mouseClick(command1, Qt::LeftButton);

    QVERIFY(checked);
    QCOMPARE(rig.port->written.size(), 1);
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QCOMPARE(rig.dialogs.messages[0].text, QStringLiteral("Serial Change OK"));
    QVERIFY(command1->isEnabled());
    QVERIFY(command2->isEnabled());
    QVERIFY(editor.close());
}

// A download's exchange is waiting: the editor refuses instead of writing into it.
void TestServiceForms::editorRefusesDuringDownload()
{
    Rig rig;
    Form4 editor(rig.session, rig.dialogs);
    editor.show();
    child<QLineEdit>(&editor, "Text1")->setText(QStringLiteral("NEW1"));

    bool clicked = false;
    QTimer::singleShot(0, &editor, [&] {
        clicked = true;
        QTest::mouseClick(child<QPushButton>(&editor, "Command1"), Qt::LeftButton);
    });
    QVERIFY(!rig.session.DumpSystem());

    QVERIFY(clicked);
    QCOMPARE(rig.port->written, QByteArrayList{"DUMP SYS\r"});
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY2(rig.dialogs.messages[0].text.contains(QStringLiteral("download")),
             qPrintable(rig.dialogs.messages[0].text));
    QCOMPARE(rig.dialogs.messages[0].style, vbExclamation);
}

void TestServiceForms::editorUnsendableCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("carriage return") << QStringLiteral("AB\rC");
    QTest::newRow("tab") << QStringLiteral("AB\tC");
    QTest::newRow("delete") << QStringLiteral("AB\x7f");
    QTest::newRow("beyond Latin-1") << QStringLiteral("AB\u20acC");
}

// A character that cannot go out as one byte of the line would write a different serial number.
void TestServiceForms::editorUnsendableCharacters()
{
    QFETCH(QString, text);
    Rig rig;
    rig.port->setResponder([](const QByteArray &) { return QByteArrayList{"\rOK\r"}; });
    Form4 editor(rig.session, rig.dialogs);
    editor.show();
    child<QLineEdit>(&editor, "Text1")->setText(text);

    QTest::mouseClick(child<QPushButton>(&editor, "Command1"), Qt::LeftButton);

    QVERIFY(rig.port->written.isEmpty());
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY(rig.dialogs.messages[0].text.startsWith(QStringLiteral("Serial Can't Change\n")));
    QCOMPARE(rig.dialogs.messages[0].style, vbCritical);
}

void TestServiceForms::editorEnterOnFocusedButton_data()
{
    QTest::addColumn<int>("tabs"); // from Text1: 1 reaches "&Send New Serial Number", 2 "&Close"
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("writes");
    QTest::addColumn<bool>("closes");

    QTest::newRow("Return on Send")
        << 1 << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true << false;
    QTest::newRow("keypad Enter on Send")
        << 1 << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true << false;
    QTest::newRow("Return on Close")
        << 2 << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false << true;
    QTest::newRow("keypad Enter on Close")
        << 2 << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false << true;
}

// Enter on a focused button clicks it, as in the About box and the password gate.
void TestServiceForms::editorEnterOnFocusedButton()
{
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, writes);
    QFETCH(bool, closes);
    Rig rig;
    rig.port->setResponder([](const QByteArray &) { return QByteArrayList{"\rOK\r"}; });
    Form4 editor(rig.session, rig.dialogs);
    editor.show();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    auto *text1 = child<QLineEdit>(&editor, "Text1");
    QTest::keyClicks(text1, QStringLiteral("ABC"));
    for (int i = 0; i < tabs; ++i)
        QTest::keyClick(editor.focusWidget(), Qt::Key_Tab);
    auto *button = child<QPushButton>(&editor, tabs == 1 ? "Command1" : "Command2");
    QCOMPARE(editor.focusWidget(), button);

    QTest::keyClick(button, Qt::Key(key), modifiers);

    QCOMPARE(rig.port->written,
             writes ? QByteArrayList{serialLine("ABC             ")} : QByteArrayList());
    QCOMPARE(rig.dialogs.messages.size(), writes ? 1 : 0);
    if (writes)
        QCOMPARE(rig.dialogs.messages[0].text, QStringLiteral("Serial Change OK"));
    QCOMPARE(editor.isVisible(), !closes);
    QCOMPARE(text1->text(), QStringLiteral("ABC"));
}

QTEST_MAIN(TestServiceForms)
#include "tst_serviceforms.moc"
