#include "form4.h"

#include "dialogs.h"
#include "session.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

const QString kChangeFailed = QStringLiteral("Serial Can't Change");

// The serial number goes to the tester one byte per character inside a line that ends in CR, so
// only printable Latin-1 characters can be sent. Empty when all of `text` can; otherwise names the
// first character that cannot.
QString unsendable(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0xff)
            return QStringLiteral("Character %1 of the serial number (U+%2) cannot be sent to the "
                                  "tester: only printable Latin-1 characters can.")
                .arg(i + 1)
                .arg(QString::number(c, 16).toUpper().rightJustified(4, u'0'));
    }
    return {};
}

} // namespace

Form4::Form4(Session &session, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_dialogs(dialogs)
{
    setWindowTitle(QStringLiteral("Update serial number"));
    setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *frame1 = new QGroupBox(QStringLiteral("Serial Number Editer"), this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    const QFont regular = font();
    QFont bold = regular;
    bold.setBold(true);
    frame1->setFont(bold);

    m_text1 = new QLineEdit(frame1);
    m_text1->setObjectName(QStringLiteral("Text1"));
    QFont textFont = bold;
    textFont.setPointSizeF(12);
    m_text1->setFont(textFont);
    // Room for the 16 characters of a serial number.
    m_text1->setMinimumWidth(
        QFontMetrics(textFont).horizontalAdvance(QString(kSerialLength, u'0')) + 16);
    m_text1->installEventFilter(this);
    connect(m_text1, &QLineEdit::textChanged, this, &Form4::Text1_Change);

    m_command1 = new QPushButton(QStringLiteral("&Send New Serial Number"), frame1);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setFont(regular);
    connect(m_command1, &QPushButton::clicked, this, &Form4::Command1_Click);

    m_command2 = new QPushButton(QStringLiteral("&Close"), this);
    m_command2->setObjectName(QStringLiteral("Command2"));
    connect(m_command2, &QPushButton::clicked, this, &Form4::Command2_Click);

    // No button is the dialog's default, so Enter in Text1 writes nothing and no button is drawn
    // as if it would; Enter on a focused button clicks it (keyPressEvent).
    for (QPushButton *button : {m_command1, m_command2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    m_progress1 = new QProgressBar(this);
    m_progress1->setObjectName(QStringLiteral("Progress1"));
    m_progress1->setRange(0, 10);
    m_progress1->setValue(0);
    m_progress1->setTextVisible(false);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(50);
    connect(m_timer1, &QTimer::timeout, this, &Form4::Timer1_Timer);

    auto *frameLayout = new QHBoxLayout(frame1);
    frameLayout->addWidget(m_text1, 1);
    frameLayout->addWidget(m_command1);

    auto *layout = new QGridLayout(this);
    layout->addWidget(frame1, 0, 0, 1, 2);
    layout->addWidget(m_progress1, 1, 0);
    layout->addWidget(m_command2, 1, 1);
    layout->setColumnStretch(0, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_text1->setFocus();
    adjustSize();
    if (const QScreen *shown = screen())
        move(shown->availableGeometry().center() - rect().center());

    m_timer1->start();
}

bool Form4::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Only "&Send New Serial Number" writes; Enter in the text box does nothing.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Form4::keyPressEvent(QKeyEvent *event)
{
    // "&Close" and the close box end the editor; Escape does not.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    // Enter on a focused button clicks it; the buttons pass it on as they are not auto-default.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QPushButton *>(focusWidget());
            button && button->isEnabled()) {
            event->accept();
            button->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void Form4::closeEvent(QCloseEvent *event)
{
    // The write's wait runs inside this window's event handling: it has to end first.
    if (m_writing) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void Form4::setWriting(bool writing)
{
    m_writing = writing;
    m_command1->setEnabled(!writing);
    m_command2->setEnabled(!writing);
}

void Form4::Command1_Click()
{
    if (m_writing)
        return;
    if (m_session.exchangeRunning()) {
        m_dialogs.message(this,
                          QStringLiteral("The tester is busy with a download. Write the serial "
                                         "number when the download has finished."),
                          vbExclamation);
        return;
    }
    const QString text = m_text1->text();
    if (const QString reason = unsendable(text); !reason.isEmpty()) {
        m_dialogs.message(this, kChangeFailed + QStringLiteral("\n\n") + reason, vbCritical);
        return;
    }

    m_timer1->start();
    m_progress1->setValue(0);
    setWriting(true);
    QByteArray serialNumber = text.toLatin1();
    QPointer<Form4> self(this);
    const bool result = m_session.SendSerialNumber(serialNumber);
    if (!self)
        return;
    setWriting(false);
    if (m_session.aborted())
        return; // the program is ending: nothing to report

    if (result) {
        m_progress1->setValue(m_progress1->maximum());
        m_dialogs.message(this, QStringLiteral("Serial Change OK"), vbInformation);
        return;
    }
    const QString reason = m_session.lastError();
    m_dialogs.message(this, reason.isEmpty() ? kChangeFailed : kChangeFailed + "\n\n" + reason,
                      vbCritical);
}

void Form4::Command2_Click()
{
    close();
}

void Form4::Text1_Change()
{
    // Typing and pasting alike: the box never holds more than the tester's 16 characters.
    const QString text = m_text1->text();
    if (text.size() > kSerialLength)
        m_text1->setText(text.left(kSerialLength));
}

void Form4::Timer1_Timer()
{
    if (m_progress1->maximum() > m_progress1->value())
        m_progress1->setValue(m_progress1->value() + 1);
    else
        m_timer1->stop();
}
