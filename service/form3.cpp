#include "form3.h"

#include "dialogs.h"
#include "form4.h"
#include "servicepassword.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

Form3::Form3(Session &session, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_dialogs(dialogs)
{
    setWindowTitle(QStringLiteral("Password Protect"));
    setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    m_text1 = new QLineEdit(this);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setEchoMode(QLineEdit::Password);
    // Every typed character shows as "*", whatever the style's own mask character is.
    m_text1->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    QFont font = m_text1->font();
    font.setPointSizeF(14.25);
    font.setBold(true);
    m_text1->setFont(font);
    m_text1->installEventFilter(this);

    m_command1 = new QPushButton(QStringLiteral("&Ok"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    connect(m_command1, &QPushButton::clicked, this, &Form3::Command1_Click);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_text1);
    layout->addWidget(m_command1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_text1->setFocus();
    adjustSize();
    if (const QScreen *shown = screen())
        move(shown->availableGeometry().center() - rect().center());
}

bool Form3::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Enter in the text box checks the password, whatever the shift state.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Command1_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Form3::keyPressEvent(QKeyEvent *event)
{
    // Only the close box or the editor's closing end the gate.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form3::Command1_Click()
{
    if (!ServicePassword::matches(m_text1->text())) {
        m_dialogs.message(this, QStringLiteral("Password Fail !!!!!"), vbCritical);
        if (!m_storedProblemShown) {
            const QString problem = ServicePassword::storedValueProblem();
            m_storedProblemShown = !problem.isEmpty();
            if (m_storedProblemShown)
                m_dialogs.message(this, problem, vbExclamation);
        }
        return;
    }
    QPointer<Form3> self(this);
    QPointer<Form4> editor = new Form4(m_session, m_dialogs, this);
    editor->exec();
    delete editor.data();
    if (self)
        accept();
}
