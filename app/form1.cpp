#include "form1.h"

Form1::Form1(Session &session, Dialogs &dialogs, QWidget *parent)
    : QMainWindow(parent)
    , m_session(session)
    , m_dialogs(dialogs)
{
    setWindowTitle(QStringLiteral("Kelto Trevalon"));
}
