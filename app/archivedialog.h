#pragma once

#include <QDialog>

class Dialogs;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The archive's settings: on or off, an SQLite file or a PostgreSQL URI, a test of the
// connection and the entries waiting in the spool. OK keeps them in the program's settings;
// a location that does not parse (or carries a password) is refused with a message.
class ArchiveDialog : public QDialog {
    Q_OBJECT
public:
    explicit ArchiveDialog(Dialogs &dialogs, QWidget *parent = nullptr);

    // The location text as chosen in the dialog; empty for the default file.
    QString locationText() const;

    void testConnection();
    void syncNow();
    void accept() override;

private:
    void chooseFile();
    void updateChoice();
    void showSpool();

    Dialogs &m_dialogs;
    QCheckBox *m_enabled = nullptr;
    QRadioButton *m_sqlite = nullptr;
    QRadioButton *m_postgres = nullptr;
    QLineEdit *m_path = nullptr;
    QPushButton *m_browse = nullptr;
    QLineEdit *m_uri = nullptr;
    QLabel *m_connection = nullptr;
    QLabel *m_spool = nullptr;
    QLabel *m_syncResult = nullptr;
};
