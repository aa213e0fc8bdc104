#include "archivedialog.h"

#include "archive.h"
#include "archivesettings.h"
#include "dialogs.h"
#include "spool.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QLabel *plainLabel(const QString &text, const char *name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

const QString kSqliteScheme = QStringLiteral("sqlite:");

} // namespace

ArchiveDialog::ArchiveDialog(Dialogs &dialogs, QWidget *parent)
    : QDialog(parent)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ArchiveDialog"));
    setWindowTitle(QStringLiteral("Archive"));
    const ArchiveSettings settings = loadArchiveSettings();

    auto *layout = new QVBoxLayout(this);
    m_enabled = new QCheckBox(QStringLiteral("&Keep every download in the archive"), this);
    m_enabled->setObjectName(QStringLiteral("ArchiveEnabled"));
    m_enabled->setChecked(settings.enabled);
    layout->addWidget(m_enabled);

    auto *where = new QGroupBox(QStringLiteral("Where the archive lives"), this);
    auto *form = new QFormLayout(where);
    m_sqlite = new QRadioButton(QStringLiteral("&SQLite file"), where);
    m_sqlite->setObjectName(QStringLiteral("SQLiteChoice"));
    m_path = new QLineEdit(where);
    m_path->setObjectName(QStringLiteral("SQLitePath"));
    m_path->setPlaceholderText(QDir::toNativeSeparators(defaultArchiveLocation().path));
    m_browse = new QPushButton(QStringLiteral("&Browse..."), where);
    m_browse->setObjectName(QStringLiteral("Browse"));
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);
    form->addRow(m_sqlite, pathRow);
    m_postgres = new QRadioButton(QStringLiteral("&PostgreSQL server"), where);
    m_postgres->setObjectName(QStringLiteral("PostgresChoice"));
    m_uri = new QLineEdit(where);
    m_uri->setObjectName(QStringLiteral("PostgresUri"));
    m_uri->setPlaceholderText(QStringLiteral("postgresql://host/database"));
    form->addRow(m_postgres, m_uri);
    form->addRow(plainLabel(QStringLiteral("No password is kept here: the server's password is "
                                           "read from ~/.pgpass, PGPASSFILE or a service file."),
                            "PasswordNote", where));
    if (qEnvironmentVariableIsSet("VARNIX_ARCHIVE"))
        form->addRow(plainLabel(QStringLiteral("VARNIX_ARCHIVE is set: the program uses \"%1\" "
                                               "whatever is chosen here.")
                                    .arg(qEnvironmentVariable("VARNIX_ARCHIVE")),
                                "EnvironmentNote", where));
    layout->addWidget(where);

    const ArchiveLocationParse parsed = settings.location.isEmpty()
                                            ? ArchiveLocationParse{defaultArchiveLocation(), {}}
                                            : parseArchiveLocation(settings.location);
    if (parsed.location && !parsed.location->isSQLite()) {
        m_postgres->setChecked(true);
        m_uri->setText(settings.location);
    } else {
        m_sqlite->setChecked(true);
        if (!settings.location.isEmpty())
            m_path->setText(parsed.location ? QDir::toNativeSeparators(parsed.location->path)
                                            : settings.location);
    }

    auto *test = new QPushButton(QStringLiteral("&Test Connection"), this);
    test->setObjectName(QStringLiteral("TestConnection"));
    m_connection = plainLabel({}, "ConnectionResult", this);
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(test);
    testRow->addWidget(m_connection, 1);
    layout->addLayout(testRow);

    auto *spoolBox = new QGroupBox(QStringLiteral("Waiting to be archived"), this);
    auto *spoolLayout = new QVBoxLayout(spoolBox);
    m_spool = plainLabel({}, "SpoolState", spoolBox);
    auto *sync = new QPushButton(QStringLiteral("S&ync Now"), spoolBox);
    sync->setObjectName(QStringLiteral("SyncNow"));
    m_syncResult = plainLabel({}, "SyncResult", spoolBox);
    spoolLayout->addWidget(m_spool);
    auto *syncRow = new QHBoxLayout;
    syncRow->addWidget(sync);
    syncRow->addWidget(m_syncResult, 1);
    spoolLayout->addLayout(syncRow);
    layout->addWidget(spoolBox);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    connect(m_sqlite, &QRadioButton::toggled, this, &ArchiveDialog::updateChoice);
    connect(m_browse, &QPushButton::clicked, this, &ArchiveDialog::chooseFile);
    connect(test, &QPushButton::clicked, this, &ArchiveDialog::testConnection);
    connect(sync, &QPushButton::clicked, this, &ArchiveDialog::syncNow);
    connect(buttons, &QDialogButtonBox::accepted, this, &ArchiveDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ArchiveDialog::reject);
    updateChoice();
    showSpool();
}

QString ArchiveDialog::locationText() const
{
    if (m_postgres->isChecked())
        return m_uri->text().trimmed();
    const QString path = m_path->text().trimmed();
    return path.isEmpty() ? QString() : kSqliteScheme + QDir::fromNativeSeparators(path);
}

void ArchiveDialog::updateChoice()
{
    const bool sqlite = m_sqlite->isChecked();
    m_path->setEnabled(sqlite);
    m_browse->setEnabled(sqlite);
    m_uri->setEnabled(!sqlite);
}

void ArchiveDialog::chooseFile()
{
    const QString name =
        m_dialogs.saveFileName(this, QStringLiteral("Archive Files(*.sqlite)|*.sqlite"));
    if (!name.isEmpty())
        m_path->setText(QDir::toNativeSeparators(name));
}

void ArchiveDialog::testConnection()
{
    const ArchiveLocationParse parsed = locationText().isEmpty()
                                            ? ArchiveLocationParse{defaultArchiveLocation(), {}}
                                            : parseArchiveLocation(locationText());
    if (!parsed.location) {
        m_connection->setText(parsed.error);
        return;
    }
    const ArchiveOpen opened = Archive::open(*parsed.location);
    if (!opened.archive) {
        m_connection->setText(opened.error);
        return;
    }
    DownloadFilter newest;
    newest.limit = 1;
    const DownloadsRead read = opened.archive->downloads(newest);
    if (!read.error.isEmpty()) {
        m_connection->setText(read.error);
        return;
    }
    m_connection->setText(QStringLiteral("Connected to %1 (schema version %2).")
                              .arg(parsed.location->text())
                              .arg(opened.archive->schemaVersion()));
}

void ArchiveDialog::showSpool()
{
    const Spool spool;
    const qsizetype waiting = spool.entries().size();
    m_spool->setText(waiting == 0 ? QStringLiteral("No download is waiting in %1.")
                                        .arg(QDir::toNativeSeparators(spool.folder()))
                                  : QStringLiteral("%1 %2 waiting in %3.")
                                        .arg(waiting)
                                        .arg(waiting == 1 ? QStringLiteral("entry is")
                                                          : QStringLiteral("entries are"))
                                        .arg(QDir::toNativeSeparators(spool.folder())));
}

void ArchiveDialog::syncNow()
{
    // The spool goes where the settings in force point, not to a location typed but not kept.
    const ArchiveLocationParse parsed = windowArchiveLocation(loadArchiveSettings());
    if (!parsed.location) {
        m_syncResult->setText(parsed.error);
        return;
    }
    const ArchiveOpen opened = Archive::open(*parsed.location);
    if (!opened.archive) {
        m_syncResult->setText(opened.error);
        showSpool();
        return;
    }
    Spool spool;
    const Spool::SyncResult result = spool.syncInto(*opened.archive);
    QString text = QStringLiteral("%1 archived, %2 already archived, %3 still waiting.")
                       .arg(result.stored)
                       .arg(result.alreadyStored)
                       .arg(result.left);
    for (const QString &error : result.errors)
        text += QLatin1Char('\n') + error;
    m_syncResult->setText(text);
    showSpool();
}

void ArchiveDialog::accept()
{
    const QString location = locationText();
    if (!location.isEmpty()) {
        const ArchiveLocationParse parsed = parseArchiveLocation(location);
        if (!parsed.location) {
            m_dialogs.message(this, parsed.error, vbExclamation);
            return;
        }
    }
    if (const QString error = saveArchiveSettings({m_enabled->isChecked(), location});
        !error.isEmpty()) {
        m_dialogs.message(this, error, vbExclamation);
        return;
    }
    QDialog::accept();
}
