#pragma once

#include <QDialog>

class Dialogs;
class Session;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// Serial number editor: writes a new main-board serial number into the tester. While a write
// waits for the tester, neither button nor the close box can start anything.
class Form4 : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSerialLength = 16;

    Form4(Session &session, Dialogs &dialogs, QWidget *parent = nullptr);

    bool writing() const { return m_writing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Command1_Click();
    void Command2_Click();
    void Text1_Change();
    void Timer1_Timer();
    void setWriting(bool writing);

    Session &m_session;
    Dialogs &m_dialogs;
    QLineEdit *m_text1 = nullptr;
    QPushButton *m_command1 = nullptr;
    QPushButton *m_command2 = nullptr;
    QProgressBar *m_progress1 = nullptr;
    QTimer *m_timer1 = nullptr;
    bool m_writing = false;
};
