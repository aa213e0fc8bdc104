#pragma once

#include <QMainWindow>

class Dialogs;
class Session;

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    Form1(Session &session, Dialogs &dialogs, QWidget *parent = nullptr);

private:
    Session &m_session;
    Dialogs &m_dialogs;
};
