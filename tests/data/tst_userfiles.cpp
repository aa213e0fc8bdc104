// Hostile paths and targets for every reader and writer of the user's files (torque file,
// workbook, CSV, PDF report, the program's settings): nothing blocks, nothing but a regular file
// is replaced, and every failure is named with the old file intact.

#include "analysisreport.h"
#include "exportsheet.h"
#include "programsettings.h"
#include "testfiles.h"
#include "torquefile.h"
#include "userfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TorqueImage fullImage()
{
    TorqueImage image;
    image.Model.store("TQ-50");
    for (int n = 1; n <= TorqueImage::kMaxReadings; ++n)
        image.storeRecord(n, QByteArray::number(n).rightJustified(4) +
                                 "  12.345N-m    12/12/26 134510");
    image.RecordCount = TorqueImage::kMaxReadings;
    return image;
}

// The settings file lives at <root>/Varnix/Varnix.conf; made ready below `folder`.
QString settingsTarget(const QString &folder)
{
    QDir(folder).mkdir(QStringLiteral("Varnix"));
    return folder + QStringLiteral("/Varnix/Varnix.conf");
}

// Writes the full image as a torque file, a workbook, a CSV file or a report, or a long value
// into the settings file at `path` (<root>/Varnix/Varnix.conf); returns the message.
QString writeAs(const QString &writer, const QString &path)
{
    static const TorqueImage image = fullImage();
    if (writer == QLatin1String("trq"))
        return writeTorqueFile(path, image);
    if (writer == QLatin1String("xlsx")) {
        const SheetAnalysis sheet{analyse(image), {}};
        return writeWorkbook(path, exportCells(image), &sheet);
    }
    if (writer == QLatin1String("pdf")) {
        ReportContent content;
        content.image = image;
        return writeReportPdf(path, content);
    }
    if (writer == QLatin1String("settings")) {
        const QString root = QFileInfo(QFileInfo(path).absolutePath()).absolutePath();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root);
        QSettings settings = programSettings();
        settings.setValue(QStringLiteral("Test/Text"), QString(4000, QLatin1Char('s')));
        return saveSettings(settings);
    }
    return writeCsv(path, exportCells(image));
}

const QStringList kWriters = {QStringLiteral("trq"), QStringLiteral("xlsx"), QStringLiteral("csv"),
                              QStringLiteral("pdf"), QStringLiteral("settings")};

bool isRoot()
{
    return ::geteuid() == 0;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

} // namespace

class TestUserFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void readRefused_data();
    void readRefused();
    void writeRefused_data();
    void writeRefused();
    void writeKeeps_data();
    void writeKeeps();
    void fullDisk_data();
    void fullDisk();
    void staleWorkbookPartsGo();
    void shownPathCleansControls();

private:
    QTemporaryDir m_dir;
    QString m_tmpfs; // a 64 KiB tmpfs when this user may mount one
};

void TestUserFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString mountPoint = m_dir.filePath(QStringLiteral("tmpfs"));
    QVERIFY(QDir().mkpath(mountPoint));
    if (isRoot() &&
        QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mountPoint}) == 0)
        m_tmpfs = mountPoint;
}

void TestUserFiles::cleanupTestCase()
{
    if (!m_tmpfs.isEmpty())
        QProcess::execute(QStringLiteral("umount"), {m_tmpfs});
}

void TestUserFiles::readRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo"
                          << "it is a FIFO, not a torque file.";
    QTest::newRow("device") << "/dev/null"
                            << "it is a device, not a torque file.";
    QTest::newRow("link to a device") << "link"
                                      << "it is a device, not a torque file.";
    QTest::newRow("folder") << "folder"
                            << "it is a folder, not a torque file.";
    QTest::newRow("missing") << "missing"
                             << "No such file or directory.";
    QTest::newRow("no name") << ""
                             << "no file name was given.";
}

// Each is refused at once: a FIFO that blocked would hang the test here.
void TestUserFiles::readRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(kind);
    if (kind == QLatin1String("fifo"))
        QVERIFY(makeFifo(path));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (kind.startsWith(QLatin1Char('/')) || kind.isEmpty())
        path = kind;

    const TorqueFileRead read = readTorqueFile(path);
    QVERIFY(!read.image);
    QCOMPARE(read.error, (kind == QLatin1String("no name") || path.isEmpty())
                             ? QStringLiteral("Cannot open \"\": ") + reason
                             : QStringLiteral("Cannot open \"%1\": %2").arg(path, reason));
}

void TestUserFiles::writeRefused_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    for (const QString &writer : kWriters) {
        const auto row = [&](const char *name, const char *target, const char *reason) {
            QTest::addRow("%s, %s", qPrintable(writer), name) << writer << target << reason;
        };
        row("the null device", "/dev/null", "it is a device");
        row("a copy of the null device", "node", "it is a device");
        row("link to a device", "link", "it is a device");
        row("FIFO", "fifo", "it is a FIFO");
        row("folder", "folder", "it is a folder");
        row("read-only file", "readonly", "it is read-only (Permission denied)");
        row("missing folder", "missing/out", "the folder");
    }
}

void TestUserFiles::writeRefused()
{
    QFETCH(QString, writer);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = target.startsWith(QLatin1Char('/')) ? target : dir.filePath(target);
    if (writer == QLatin1String("settings")) {
        if (target.contains(QLatin1Char('/')))
            QSKIP("the settings file has its own name, in a folder the program makes");
        path = settingsTarget(dir.path());
    }
    if (target == QLatin1String("node")) {
        if (!isRoot())
            QSKIP("only root can make a device node");
        QVERIFY(::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0);
    } else if (target == QLatin1String("link")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    } else if (target == QLatin1String("fifo")) {
        QVERIFY(makeFifo(path));
    } else if (target == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (target == QLatin1String("readonly")) {
        if (isRoot())
            QSKIP("root may write any file; varnix-cli is run as another user in tst_clipaths");
        QVERIFY(writeBytes(path, "old workbook"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser));
    }
    const QString before = fingerprint(path);
    const QStringList folderBefore = entries(dir.path());

    const QString message = writeAs(writer, path);
    QVERIFY2(message.contains(path) && message.contains(QStringLiteral(": ") + reason),
             qPrintable(message));
    QCOMPARE(fingerprint(path), before);
    QCOMPARE(entries(dir.path()), folderBefore);
    if (target == QLatin1String("link"))
        QCOMPARE(fingerprint(QStringLiteral("/dev/null")).left(10), QStringLiteral("mode 20666"));
}

void TestUserFiles::writeKeeps_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("situation");
    for (const QString &writer : kWriters) {
        for (const char *situation : {"private file", "link", "read-only folder"})
            QTest::addRow("%s, %s", qPrintable(writer), situation) << writer << situation;
    }
}

// A successful write keeps what the user set up: the file's mode, a link, a folder's read-only
// state (written in place there).
void TestUserFiles::writeKeeps()
{
    QFETCH(QString, writer);
    QFETCH(QString, situation);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bool settings = writer == QLatin1String("settings");
    const QString folder =
        dir.filePath(settings && situation != QLatin1String("link") ? QStringLiteral("Varnix")
                                                                    : QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(folder));
    const QString file =
        folder + (settings ? QStringLiteral("/Varnix.conf") : QStringLiteral("/file.") + writer);
    QVERIFY(writeBytes(file, settings ? "[Old]\nkey=1\n" : "old"));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    QString path = file;
    if (situation == QLatin1String("link")) {
        path =
            settings ? settingsTarget(dir.path()) : dir.filePath(QStringLiteral("link.") + writer);
        QVERIFY(QFile::link(file, path));
    } else if (situation == QLatin1String("read-only folder")) {
        if (settings)
            QSKIP("the settings are written with a lock file beside them");
        if (isRoot())
            QSKIP("root may write into a read-only folder");
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }

    const QString message = writeAs(writer, path);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(message.isEmpty(), qPrintable(message));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.size() > 1000);
    QCOMPARE(written.permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    if (situation == QLatin1String("link"))
        QCOMPARE(QFileInfo(path).symLinkTarget(), file);
    QCOMPARE(entries(folder), QStringList{QFileInfo(file).fileName()});
}

void TestUserFiles::fullDisk_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("tmpfs");
    QTest::addColumn<QString>("reason");
    for (const QString &writer : kWriters) {
        // The settings library reports a failed write without the system's reason.
        const bool settings = writer == QLatin1String("settings");
        QTest::addRow("%s, file size limit", qPrintable(writer))
            << writer << false << (settings ? "the file system refused it." : "File too large.");
        QTest::addRow("%s, full tmpfs", qPrintable(writer))
            << writer << true
            << (settings ? "the file system refused it." : "No space left on device.");
    }
}

// The old file stays as it was, nothing is left beside it, and the message says what the system
// said.
void TestUserFiles::fullDisk()
{
    QFETCH(QString, writer);
    QFETCH(bool, tmpfs);
    QFETCH(QString, reason);
    if (tmpfs && m_tmpfs.isEmpty())
        QSKIP("no small tmpfs can be mounted here (needs root)");
    if (!tmpfs && writer == QLatin1String("settings"))
        QSKIP("QSettings does not report a write that a file size limit cut short; the full "
              "tmpfs row covers a failed settings write");
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString root = tmpfs ? m_tmpfs : scratch.path();
    const QString path = writer == QLatin1String("settings")
                             ? settingsTarget(root)
                             : root + QStringLiteral("/old.") + writer;
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray oldContent =
        writer == QLatin1String("settings") ? "[Old]\nkey=old content\n" : "old content";
    QVERIFY(writeBytes(path, oldContent));
    const QString filler = root + QStringLiteral("/filler");
    if (tmpfs) {
        // Takes every block the old file leaves free.
        QFile fill(filler);
        QVERIFY(fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(1024, 'f');
        while (fill.write(block) == block.size()) {
        }
    }
    const QStringList folderBefore = entries(folder);

    QString message;
    if (tmpfs) {
        message = writeAs(writer, path);
    } else {
        // The limit applies to the child only; SIGXFSZ ignored turns it into an EFBIG error.
        int pipeEnds[2];
        QVERIFY(::pipe(pipeEnds) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{2048, 2048};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const QByteArray text = writeAs(writer, path).toUtf8();
            [[maybe_unused]] const auto n =
                ::write(pipeEnds[1], text.constData(), size_t(text.size()));
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        QByteArray text;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, n);
        ::close(pipeEnds[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        message = QString::fromUtf8(text);
    }
    if (tmpfs)
        QFile::remove(filler);

    QVERIFY2(message.contains(path) && message.endsWith(reason), qPrintable(message));
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), oldContent);
    if (!tmpfs)
        QCOMPARE(entries(folder), folderBefore);
    else
        QCOMPARE(entries(folder), QStringList{QFileInfo(path).fileName()});
    QFile::remove(path);
}

// Hidden ".part" files that earlier versions could leave when killed go with the next workbook
// written beside them; other files stay.
void TestUserFiles::staleWorkbookPartsGo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList stale = {QStringLiteral(".Torque data 2026-12-12 134510.xlsx.0a1b2c3d.part"),
                               QStringLiteral(".old.xlsx.ffffffff.part")};
    const QStringList kept = {QStringLiteral(".notes.part"), QStringLiteral("a.xlsx.0a1b2c3d.part"),
                              QStringLiteral(".old.xlsx.0A1B2C3D.part"),
                              QStringLiteral("old.xlsx")};
    for (const QString &name : stale + kept)
        QVERIFY(writeBytes(dir.filePath(name), "x"));

    QCOMPARE(writeAs(QStringLiteral("xlsx"), dir.filePath(QStringLiteral("new.xlsx"))), QString());
    QStringList expected = kept + QStringList{QStringLiteral("new.xlsx")};
    expected.sort();
    QCOMPARE(entries(dir.path()), expected);
}

void TestUserFiles::shownPathCleansControls()
{
    QCOMPARE(shownPath(QStringLiteral("/tmp/a\x1b[31mb\nc\x7f\u0085d.trq")),
             QStringLiteral("/tmp/a\uFFFD[31mb\uFFFDc\uFFFD\uFFFDd.trq"));
    QCOMPARE(shownPath(QStringLiteral("/tmp/µ é.trq")), QStringLiteral("/tmp/µ é.trq"));
}

QTEST_MAIN(TestUserFiles)
#include "tst_userfiles.moc"
