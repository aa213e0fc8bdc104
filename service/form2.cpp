#include "form2.h"

Form2::Form2(Session &session, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_dialogs(dialogs)
{
    setWindowTitle(QStringLiteral("About Varnix V4.0"));
}
