#pragma once

#include <QDialog>
#include <QUrl>

class Dialogs;
class Session;
class QLabel;
class QPushButton;

// The maker's web site: Label2 shows the host name, the link opens it over http.
inline const QString kMakerHost = QStringLiteral("www.example.com");

// About box; F12, with any modifier and whichever control has the focus, leads into the service
// mode. Escape does not close it.
class Form2 : public QDialog {
    Q_OBJECT
public:
    Form2(Session &session, Dialogs &dialogs, QWidget *parent = nullptr);

    static QUrl makerUrl() { return QUrl(QStringLiteral("http://") + kMakerHost); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Command1_Click();
    void Form_KeyDown();
    void Label2_Click();

    Session &m_session;
    Dialogs &m_dialogs;
    QLabel *m_label2 = nullptr;
    QPushButton *m_command1 = nullptr;
    bool m_gateOpen = false;
};
