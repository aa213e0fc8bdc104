// varnix-cli against hostile paths and targets: each run ends at once with a message, and what
// was on disk before is there afterwards, unchanged.

#include "simtester.h"
#include "testfiles.h"
#include "testimage.h"
#include "torquefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The uid and gid that root-run rows switch to, in the child modifier and in chown, so that file
// modes bind the run.
constexpr uid_t kNobody = 65534;

// Gates the device-node rows and decides whether a row drops privileges: root passes permission
// checks, so read-only targets would not stop it.
bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace

// Each data row of hostile() starts varnix-cli once against a prepared path. It then checks the
// exit code, the stderr text, and that the target and the folder listing are unchanged.
class TestCliPaths : public QObject {
    Q_OBJECT
private slots:
    void init();
    void hostile_data();
    void hostile();

private:
    // Replaced in init(), which Qt Test calls before every data row. Each row thus gets an empty
    // folder, and the previous one goes away with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCliPaths::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Another user may walk into it (rows run as nobody), not write into it.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7755)));
    // One reading is enough for good.trq, the input of the export, report and stats rows.
    QCOMPARE(writeTorqueFile(m_dir->filePath(QStringLiteral("good.trq")),
                             TestImage().model("TQ-50").reading("12.34")),
             QString());
}

void TestCliPaths::hostile_data()
{
    // {dir}: the row's folder; {device}: the simulator's pty. "setup" prepares {dir}/target
    // (or the named path) and the run: fifo, link-device, node (a copy of the null device, root
    // only), readonly (0444, owned by root and run as nobody where the test is root), rofolder
    // (a writable file in a read-only folder), old (a file with old content), full (a file
    // file size limit below the output), folder, stdout-full (stdout on /dev/full), stderr-full
    // (stderr on /dev/full), none.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("target"); // what must be unchanged afterwards
    QTest::addColumn<bool>("sim");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // part of stderr; empty: nothing on stderr

    // The paths keep {dir} until hostile() expands them, because the folder exists only once
    // init() has run for that row.
    const QString good = QStringLiteral("{dir}/good.trq");
    const QString target = QStringLiteral("{dir}/target");
    // The first row matches the whole line including the prefix and the newline; the other rows
    // match a part.
    QTest::newRow("show a FIFO")
        << "fifo" << target << false << QStringList{"show", target} << 1
        << "varnix-cli: Cannot open \"{dir}/target\": it is a FIFO, not a torque file.\n";
    QTest::newRow("export a FIFO")
        << "fifo" << target << false << QStringList{"export", target, "--out", "{dir}/o.xlsx"} << 1
        << "it is a FIFO, not a torque file.";
    QTest::newRow("show a link to a device")
        << "link-device" << target << false << QStringList{"show", target} << 1
        << "Cannot open \"{dir}/target\": it is a device, not a torque file.";
    QTest::newRow("show a folder") << "none"
                                   << "{dir}" << false << QStringList{"show", "{dir}"} << 1
                                   << "Cannot open \"{dir}\": it is a folder";
    QTest::newRow("show an empty name")
        << "none" << target << false << QStringList{"show", ""} << 1
        << "varnix-cli: Cannot open \"\": no file name was given.\n";
    QTest::newRow("show into a full stdout")
        << "stdout-full" << good << false << QStringList{"show", good} << 1
        << "Cannot write to the standard output: No space left on device.";
    // The ESC byte in the name must not reach the terminal. The message shows U+FFFD in its place,
    // and hostile() also checks that no ESC byte appears at all.
    QTest::newRow("escape bytes in a name")
        << "none" << target << false << QStringList{"show", "{dir}/a\x1b[2Jb.trq"} << 1
        << "Cannot open \"{dir}/a\uFFFD[2Jb.trq\": No such file or directory.";

    // An empty --out is a command-line error, so it gives exit 2.
    QTest::newRow("download with an empty --out")
        << "none" << target << false << QStringList{"download", "--port", "COM1", "--out", ""} << 2
        << "download needs a file name after --out.";
    // download insists on a .trq name, so the null device is reached through a link.
    const QString trqTarget = QStringLiteral("{dir}/target.trq");
    // These rows set sim, so a simulator runs and the download gets as far as saving.
    QTest::newRow("download onto a link to /dev/null")
        << "link-device" << trqTarget << true
        << QStringList{"download", "--port", "{device}", "--out", trqTarget} << 1
        << "Cannot save \"{dir}/target.trq\": it is a device.";
    QTest::newRow("download onto a copy of the null device")
        << "node" << trqTarget << true
        << QStringList{"download", "--port", "{device}", "--out", trqTarget} << 1
        << "Cannot save \"{dir}/target.trq\": it is a device.";
    QTest::newRow("download onto a full disk")
        << "full" << trqTarget << true
        << QStringList{"download", "--port", "{device}", "--out", trqTarget} << 1
        << "Cannot save \"{dir}/target.trq\": File too large.";
    // The working directory is the row's folder, so the relative port name is expected to resolve
    // to {dir}/ttyVX9.
    QTest::newRow("download from a relative port path")
        << "none" << target << false
        << QStringList{"download", "--port", "ttyVX9", "--out", "{dir}/o.trq"} << 1
        << "Cannot open {dir}/ttyVX9: no such device.";

    // The same six cases run for each export format; only the message prefix differs.
    for (const char *kind : {"xlsx", "csv"}) {
        const QString out = target + QLatin1Char('.') + QLatin1String(kind);
        const QStringList exportArgs{"export", good, "--out", out};
        const QString what = QLatin1String(kind) == QLatin1String("xlsx")
                                 ? QStringLiteral("Cannot write the workbook {dir}/target.xlsx")
                                 : QStringLiteral("Cannot write the CSV file {dir}/target.csv");
        QTest::addRow("export %s onto a copy of the null device", kind)
            << "node" << out << false << exportArgs << 1 << what + ": it is a device.";
        QTest::addRow("export %s onto a FIFO", kind)
            << "fifo" << out << false << exportArgs << 1 << what + ": it is a FIFO.";
        QTest::addRow("export %s onto a link to a device", kind)
            << "link-device" << out << false << exportArgs << 1 << what + ": it is a device.";
        QTest::addRow("export %s onto a read-only file of another user", kind)
            << "readonly" << out << false << exportArgs << 1
            << what + ": it is read-only (Permission denied).";
        QTest::addRow("export %s onto a full disk", kind)
            << "full" << out << false << exportArgs << 1 << what + ": File too large.";
        // The one row that succeeds: the file in the read-only folder is itself writable. target
        // is empty because this file is meant to change, and hostile() checks it separately.
        QTest::addRow("export %s into a read-only folder", kind)
            << "rofolder" << QString() << false
            << QStringList{"export", good, "--out", QStringLiteral("{dir}/ro/file.") + kind} << 0
            << QStringLiteral(" written to \"{dir}/ro/file.") + kind + QStringLiteral("\".\n");
    }

    // The report follows the same rules; report insists on a .pdf name.
    const QString pdf = target + QStringLiteral(".pdf");
    const QStringList reportArgs{"report", good, "--out", pdf};
    const QString report = QStringLiteral("Cannot write the report {dir}/target.pdf");
    QTest::newRow("report onto a FIFO")
        << "fifo" << pdf << false << reportArgs << 1 << report + ": it is a FIFO.";
    QTest::newRow("report onto a copy of the null device")
        << "node" << pdf << false << reportArgs << 1 << report + ": it is a device.";
    QTest::newRow("report onto a link to a device")
        << "link-device" << pdf << false << reportArgs << 1 << report + ": it is a device.";
    QTest::newRow("report onto a folder")
        << "folder" << pdf << false << reportArgs << 1 << report + ": it is a folder.";
    QTest::newRow("report onto a read-only file of another user")
        << "readonly" << pdf << false << reportArgs << 1
        << report + ": it is read-only (Permission denied).";
    QTest::newRow("report onto a full disk")
        << "full" << pdf << false << reportArgs << 1 << report + ": File too large.";

    // Every command whose output cannot be written says so and fails.
    const QString stdoutFull =
        QStringLiteral("Cannot write to the standard output: No space left on device.");
    QTest::newRow("stats into a full stdout")
        << "stdout-full" << good << false << QStringList{"stats", good} << 1 << stdoutFull;
    QTest::newRow("stats --json into a full stdout")
        << "stdout-full" << good << false << QStringList{"stats", good, "--json"} << 1
        << stdoutFull;
    QTest::newRow("ports into a full stdout")
        << "stdout-full" << good << false << QStringList{"ports"} << 1 << stdoutFull;
    // With stderr on /dev/full nothing can be read back, so the message is empty. hostile() then
    // checks only the exit code and that the file exists.
    QTest::newRow("export with a full stderr")
        << "stderr-full" << QStringLiteral("{dir}/e.csv") << false
        << QStringList{"export", good, "--out", "{dir}/e.csv"} << 1 << QString();
}

void TestCliPaths::hostile()
{
    QFETCH(QString, setup);
    QFETCH(QString, target);
    QFETCH(bool, sim);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);

    // Built for every row but started only where sim is set; expand still calls device() for the
    // others.
    SimTester tester({"--readings", "3"});
    if (sim)
        QVERIFY2(tester.start(), qPrintable(tester.errorString()));
    // Replaces both placeholders in the target, the message and every argument.
    const auto expand = [&](QString text) {
        return text.replace(QLatin1String("{dir}"), m_dir->path())
            .replace(QLatin1String("{device}"), tester.device());
    };
    target = expand(target);
    message = expand(message);
    for (QString &arg : args)
        arg = expand(arg);
    // encodeName gives the path bytes that the POSIX calls below take.
    const QByteArray native = QFile::encodeName(target);

    QProcess process;
    // Relative arguments, such as the port ttyVX9, resolve inside the row's folder.
    process.setWorkingDirectory(m_dir->path());
    bool asNobody = false;
    bool sizeLimit = false;
    if (setup == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0644) == 0);
    } else if (setup == QLatin1String("link-device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), target));
    } else if (setup == QLatin1String("node")) {
        if (!isRoot())
            QSKIP("only root can make a device node");
        QVERIFY(::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0);
    } else if (setup == QLatin1String("readonly")) {
        QVERIFY(writeBytes(target, "an earlier workbook"));
        // 0x4444 gives read to every class and write to none.
        QVERIFY(QFile::setPermissions(target, QFileDevice::Permissions(0x4444)));
        // The folder takes new files from anyone, as /tmp does: only the file's own mode may stop
        // the replacement.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
        // When the test runs as root, the child drops to nobody so that the mode binds. Otherwise
        // the test user, as owner of a 0444 file, already lacks write access.
        asNobody = isRoot();
    } else if (setup == QLatin1String("rofolder")) {
        const QString folder = m_dir->filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkdir(folder));
        const QString file = folder + QStringLiteral("/file.") + QFileInfo(args.last()).suffix();
        QVERIFY(writeBytes(file, "an earlier export"));
        // 0x6666 lets anyone write the file, while 0x5555 lets no one add or remove entries in the
        // folder.
        QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions(0x6666)));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));
        // As root, the file goes to nobody and the run drops to nobody, so the folder's mode binds
        // as it would for any other user.
        if (isRoot()) {
            QVERIFY(::chown(QFile::encodeName(file).constData(), kNobody, kNobody) == 0);
            asNobody = true;
        }
    } else if (setup == QLatin1String("full")) {
        QVERIFY(writeBytes(target, "an earlier file"));
        // The earlier content stays in place, and the child gets a file size limit. Writing the
        // full output then fails with "File too large".
        sizeLimit = true;
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(target));
    } else if (setup == QLatin1String("stdout-full")) {
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    } else if (setup == QLatin1String("stderr-full")) {
        process.setStandardErrorFile(QStringLiteral("/dev/full"));
    }
    // Small enough for every output, large enough for the serial port's lock file.
    const rlim_t sizeBytes = args.first() == QLatin1String("download") ? 4096 : 64;
    // Runs in the child between fork and exec. setgroups and setgid must come before setuid, since
    // after it the process can no longer change its groups. Exit codes 99 and 98 mark a failed
    // drop or a failed limit, and they show up in the exit-code message below.
    process.setChildProcessModifier([asNobody, sizeLimit, sizeBytes] {
        if (asNobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(99);
        const rlimit limit{sizeBytes, sizeBytes};
        if (sizeLimit && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(98);
    });
    // Taken before the run. Together with the folder listing, it catches a replaced or truncated
    // target and any leftover temporary file.
    const QString before = fingerprint(target);
    const QStringList folderBefore =
        QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    process.start(QStringLiteral(VARNIX_CLI), args);
    // A run that blocks, for example while opening a FIFO for writing with no reader, is killed
    // after 60 seconds and fails the row.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        QFAIL("varnix-cli hung");
    }
    const QByteArray err = process.readAllStandardError();
    // A run ended by a signal is not a normal exit, so it never counts as the expected code.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == code,
             qPrintable(QStringLiteral("exit %1: %2").arg(process.exitCode()).arg(err)));
    if (setup == QLatin1String("stderr-full")) {
        // The file was written; that the run could not say so is still a failure.
        QVERIFY(QFileInfo(target).isFile());
        return;
    }
    if (message.isEmpty())
        QVERIFY2(err.isEmpty(), err.constData());
    else
        QVERIFY2(err.contains(message.toUtf8()), err.constData());
    // Whatever the row, stderr must carry no raw ESC byte and no name of Qt's internal file
    // engine.
    QVERIFY2(!err.contains('\x1b') && !err.contains("QFSFileEngine"), err.constData());

    if (setup == QLatin1String("rofolder")) {
        // The export must have replaced the earlier 17-byte content with real output of over 100
        // bytes, and ro must still hold only that one entry.
        QFile written(m_dir->filePath(QStringLiteral("ro/")) + QFileInfo(args.last()).fileName());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.size() > 100);
        QCOMPARE(QDir(m_dir->filePath(QStringLiteral("ro")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .size(),
                 1);
        // Gives the owner full access to ro again so the temporary folder can be removed before
        // the next row.
        QFile::setPermissions(m_dir->filePath(QStringLiteral("ro")),
                              QFileDevice::Permissions(0x7700));
        return;
    }
    // For every failing row, the target must match its earlier fingerprint and the folder must
    // hold the same entries as before.
    QCOMPARE(fingerprint(target), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             folderBefore);
}

QTEST_MAIN(TestCliPaths)
#include "tst_clipaths.moc"
