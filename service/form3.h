#pragma once

#include <QDialog>

class Dialogs;
class Session;
class QLineEdit;
class QPushButton;

// Service password gate: the right password opens the serial number editor, and the gate closes
// when the editor does.
class Form3 : public QDialog {
    Q_OBJECT
public:
    Form3(Session &session, Dialogs &dialogs, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Command1_Click();

    Session &m_session;
    Dialogs &m_dialogs;
    QLineEdit *m_text1 = nullptr;
    QPushButton *m_command1 = nullptr;
    bool m_storedProblemShown = false; // an unusable stored password is reported once a gate
};
