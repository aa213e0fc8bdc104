#pragma once

#include "archive.h"
#include "toolcertificate.h"
#include "toolcheck.h"
#include "toolregister.h"

#include <QWidget>

#include <functional>
#include <optional>

class Dialogs;
class Session;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// "Tool Check": checks a registered torque tool with the session's readings against ISO 6789-1,
// keeps the check (and signatures on it) in the archive, writes or prints its certificate, and
// lists every tool with its last check and next due date. Non-modal; it follows
// Session::imageChanged like the analysis window and reads nothing of the main window.
class ToolCheckWindow : public QWidget {
    Q_OBJECT
public:
    // `openArchive` opens the archive in force each time the window needs it.
    using ArchiveOpener = std::function<ArchiveOpen()>;

    ToolCheckWindow(Session &session, Dialogs &dialogs, ArchiveOpener openArchive,
                    QWidget *parent = nullptr);
    ~ToolCheckWindow() override;

    // The check of what the window shows now; empty when it cannot be made (the reason is in
    // the window's message line).
    const std::optional<CheckResult> &check() const { return m_check; }
    // The certificate of the current check, with its archive hash and signatures once saved.
    CertificateContent certificateContent() const;

    // "Add Tool": registers the tool typed in the new-tool fields.
    void addToolClicked();
    // "Save Check": stores the current check in the archive.
    void saveCheckClicked();
    // "Sign...": asks for the full name and the meaning, then stores the signature.
    void signClicked();
    // "Save Certificate...": asks for a file name, then writes the PDF.
    void saveCertificateClicked();
    // "Print...": the system's print dialog, then the certificate on paper.
    void printClicked();
    // Writes the certificate to `path`; false (and the operator told) when it failed.
    bool saveCertificate(const QString &path);
    // Reads the register again and shows it.
    void refreshTools();

private:
    void recompute();
    void showCheck();
    void showTools();
    void updateButtons();
    void setMessage(const QString &text);
    // The archive, opened on first use; null with the operator told when it cannot be.
    Archive *archive();

    Session &m_session;
    Dialogs &m_dialogs;
    ArchiveOpener m_openArchive;
    std::unique_ptr<Archive> m_archive;
    RegisterRead m_register;
    std::optional<CheckResult> m_check;
    QString m_savedEventId; // the archive event of the check shown, once saved
    QString m_savedHash;
    QList<CheckSignature> m_signatures;

    QComboBox *m_tool = nullptr;
    QLabel *m_toolText = nullptr;
    QLineEdit *m_newId = nullptr;
    QLineEdit *m_newDescription = nullptr;
    QComboBox *m_newType = nullptr;
    QComboBox *m_newClass = nullptr;
    QLineEdit *m_newRangeStart = nullptr;
    QLineEdit *m_newMaximum = nullptr;
    QComboBox *m_newUnit = nullptr;
    QLineEdit *m_newTolerance = nullptr;
    QSpinBox *m_newInterval = nullptr;
    QPushButton *m_addTool = nullptr;
    QLineEdit *m_points = nullptr;
    QSpinBox *m_perPoint = nullptr;
    QLineEdit *m_temperature = nullptr;
    QLineEdit *m_humidity = nullptr;
    QLineEdit *m_operator = nullptr;
    QTableWidget *m_readings = nullptr;
    QLabel *m_verdict = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_saveCertificate = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_saveCheck = nullptr;
    QPushButton *m_sign = nullptr;
    QTableWidget *m_tools = nullptr;
};
