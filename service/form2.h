#pragma once

#include <QDialog>

class Dialogs;
class Session;

// About box; F12 leads into the service mode.
class Form2 : public QDialog {
    Q_OBJECT
public:
    Form2(Session &session, Dialogs &dialogs, QWidget *parent = nullptr);

private:
    Session &m_session;
    Dialogs &m_dialogs;
};
