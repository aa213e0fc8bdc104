// Drives the built varnix-cli against the simulated tester and against files.

#include "calcsheet.h"
#include "clirun.h"
#include "csvgrid.h"
#include "exportsheet.h"
#include "form1.h"
#include "limitsettings.h"
#include "scopedenv.h"
#include "scripteddialogs.h"
#include "serialcommport.h"
#include "servicepassword.h"
#include "session.h"
#include "simtester.h"
#include "testfiles.h"
#include "torquefile.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <QScopeGuard>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr int kShortTimeout = 300; // ms, where the simulated tester stays silent

CliRun runCli(const QStringList &arguments, const QStringList &environment = {},
              const QByteArray &input = {})
{
    return runCli(QStringLiteral(VARNIX_CLI), arguments, environment, false, input);
}

// A small image with every display rule in play: a Latin-1 byte in the model, levels in use, and
// a control byte inside a reading.
TorqueImage fixtureImage()
{
    TorqueImage image;
    image.SysDump.store("fixture");
    image.FirmVer.store("12");
    image.Mode.store("Peak");
    image.Unit.store("N-m");
    image.AutoMemory.store("Used");
    image.ARLevel = 80;
    image.GNGUpLevel = 60;
    image.GNGLowLevel = 40;
    image.GNGSound.store("No Sound");
    image.DecimalPlace.store("No Shift");
    image.RecordCount = 2;
    image.MBSerial.store("SN-0042");
    image.Model.store("TT-50\xB5");
    image.storeRecord(1, "0001   12.34N-m    24/05/01 123001");
    image.storeRecord(2, "0002\x1b[31m5.6lbf-in.24/05/02 090502");
    image.storeRecord(3, "0003 not shown, beyond the count");
    return image;
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void init();
    void exitCodes_data();
    void exitCodes();
    void downloadMatchesWindowSave_data();
    void downloadMatchesWindowSave();
    void progressOnTerminal();
    void showFixture();
    void csvQuoting();
    void workbookExport_data();
    void workbookExport();
    void foreignOptions_data();
    void foreignOptions();
    void permissionDenied_data();
    void permissionDenied();
    void servicePassword_data();
    void servicePassword();

private:
    std::unique_ptr<QTemporaryDir> m_dir; // fresh for every test function and row
    QString m_fixture;
    QString m_short;
};

void TestCli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_fixture = m_dir->filePath(QStringLiteral("fixture.trq"));
    m_short = m_dir->filePath(QStringLiteral("short.trq"));
    QCOMPARE(writeTorqueFile(m_fixture, fixtureImage()), QString());
    QVERIFY(writeBytes(m_short, fixtureImage().toFileBytes().left(26109)));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder.trq")));
}

void TestCli::exitCodes_data()
{
    // {device}: the simulator's pty; {out}: the output path of the row; {trq}: a good torque
    // file; {short}: one byte short of a torque file; {dir}: the test's folder.
    QTest::addColumn<QStringList>("sim"); // simulator arguments; empty: no simulator
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    QTest::addColumn<bool>("existing"); // the output exists beforehand
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("messages"); // parts of stderr, in this order
    QTest::addColumn<bool>("written");         // a new output file is there afterwards

    const QStringList five{"--readings", "5"};
    const QStringList download{"download",
                               "--port",
                               "{device}",
                               "--out",
                               "{out}",
                               "--timeout",
                               QString::number(kShortTimeout)};
    const QString trq = QStringLiteral("{dir}/out.trq");
    const QStringList usage{"Try 'varnix-cli --help'."};

    QTest::newRow("full download")
        << five << QStringList() << download << trq << false << 0
        << QStringList{"5 of 5 readings written to \"{dir}/out.trq\"."} << true;
    QTest::newRow("full download replaces a file")
        << five << QStringList() << download << trq << true << 0 << QStringList() << true;
    QTest::newRow("COM3 as the window maps it")
        << five << QStringList{"VARNIX_COM3={device}"}
        << QStringList{"download", "--port", "com3", "--out", "{out}"} << trq << false << 0
        << QStringList() << true;
    QTest::newRow("tester falls silent at reading 4")
        << QStringList{"--readings", "5", "--silent-from", "4"} << QStringList() << download << trq
        << false << 3
        << QStringList{"Readings 4-5 of 5 did not arrive",
                       "\nReadings 4-5: The tester did not answer the request for reading 4 "
                       "(\"M#004\")",
                       "\nCheck Communication Line and Download again\n"}
        << true;
    QTest::newRow("last reading missing")
        << QStringList{"--readings", "5", "--silent-from", "5"} << QStringList() << download << trq
        << false << 3 << QStringList{"Reading 5 of 5 did not arrive"} << true;
    QTest::newRow("more than 200 readings")
        << QStringList{"--readings", "203"} << QStringList() << download << trq << false << 3
        << QStringList{"200 of 200 readings written to \"{dir}/out.trq\".",
                       "The tester holds 203 readings, but only 200 can be held: readings 1 to "
                       "200 were downloaded; readings 201 to 203 (3 readings) stayed in the "
                       "tester."}
        << true;
    QTest::newRow("line lost at reading 3")
        << QStringList{"--readings", "5", "--close-at", "3"} << QStringList() << download << trq
        << false << 3 << QStringList{"Readings 3-5 of 5 did not arrive"} << true;
    QTest::newRow("system block of 127 bytes")
        << QStringList{"--block-length", "127"} << QStringList() << download << trq << true << 1
        << QStringList{"sent a system block of 127 bytes; 128 were expected."} << false;
    QTest::newRow("garbage before the echo is passed over")
        << QStringList{"--garbage"} << QStringList() << download << trq << false << 0
        << QStringList{"3 of 3 readings written"} << true;
    QTest::newRow("trailer not recognised, file kept")
        << QStringList{"--lower-ok"} << QStringList() << download << trq << true << 1
        << QStringList{"answered the request for the system block (\"DUMP SYS\") within 300 ms, "
                       "but the reply could not be read: "
                       "no trailer after 141 bytes."}
        << false;
    QTest::newRow("reply for another reading")
        << QStringList{"--readings", "5", "--answer-as", "2=3"} << QStringList() << download << trq
        << false << 3 << QStringList{"Reading 2 of 5 did not arrive", "(\"M#003\")"} << true;
    // HOLD: the test itself holds the device open, as another program would.
    QTest::newRow("port held by another program, file kept")
        << five << QStringList{"HOLD"} << download << trq << true << 1
        << QStringList{"Cannot open {device}: the port is in use by another program."} << false;
    QTest::newRow("silent tester")
        << QStringList{"--silent"} << QStringList() << download << trq << false << 1
        << QStringList{"Communication Incomplete !! \nCheck Communication Line and Download "
                       "again\n\nThe tester did not answer the request for the system block "
                       "(\"DUMP SYS\") on {device} within 300 ms."}
        << false;
    QTest::newRow("silent tester on COM3, file kept")
        << QStringList{"--silent"} << QStringList{"VARNIX_COM3={device}"}
        << QStringList{"download",
                       "--port",
                       "COM3",
                       "--out",
                       "{out}",
                       "--timeout",
                       QString::number(kShortTimeout)}
        << trq << true << 1
        << QStringList{"did not answer the request for the system block (\"DUMP SYS\") on COM3 "
                       "({device}) within 300 ms."}
        << false;
    QTest::newRow("missing device")
        << QStringList() << QStringList()
        << QStringList{"download", "--port", "{dir}/ttyVX0", "--out", "{out}"} << trq << true << 1
        << QStringList{"Cannot open {dir}/ttyVX0: no such device."} << false;
    QTest::newRow("missing COM port")
        << QStringList() << QStringList{"VARNIX_COM5={dir}/ttyVX4"}
        << QStringList{"download", "--port", "COM5", "--out", "{out}"} << trq << false << 1
        << QStringList{"Cannot open COM5 ({dir}/ttyVX4): no such device."} << false;
    QTest::newRow("output folder missing")
        << five << QStringList() << download << QStringLiteral("{dir}/no-such-folder/out.trq")
        << false << 1 << QStringList{"Cannot save \"{dir}/no-such-folder/out.trq\""} << false;
    QTest::newRow("output is a folder")
        << five << QStringList() << download << QStringLiteral("{dir}/folder.trq") << false << 1
        << QStringList{"Cannot save \"{dir}/folder.trq\": it is a folder."} << false;

    QTest::newRow("show short file")
        << QStringList() << QStringList() << QStringList{"show", "{short}"} << QString() << false
        << 1 << QStringList{"\"{short}\" is not a torque file: it holds 26109 bytes"} << false;
    QTest::newRow("show missing file")
        << QStringList() << QStringList() << QStringList{"show", "{dir}/none.trq"} << QString()
        << false << 1 << QStringList{"Cannot open \"{dir}/none.trq\""} << false;
    QTest::newRow("export short file")
        << QStringList() << QStringList() << QStringList{"export", "{short}", "--out", "{out}"}
        << QStringLiteral("{dir}/out.xlsx") << false << 1
        << QStringList{"\"{short}\" is not a torque file"} << false;
    QTest::newRow("export short file, csv kept")
        << QStringList() << QStringList() << QStringList{"export", "{short}", "--out", "{out}"}
        << QStringLiteral("{dir}/out.csv") << true << 1
        << QStringList{"\"{short}\" is not a torque file"} << false;

    const auto usageRow = [&](const char *name, const QStringList &args, const QString &message) {
        QTest::newRow(name) << QStringList() << QStringList() << args
                            << QStringLiteral("{dir}/out.trq") << false << 2
                            << QStringList{message, usage.first()} << false;
    };
    usageRow("no command", {}, "No command given");
    usageRow("unknown command", {"fetch"}, "Unknown command \"fetch\"");
    usageRow("unknown option", {"show", "{trq}", "--colour"}, "Unknown option 'colour'.");
    usageRow("download without port", {"download", "--out", "{out}"}, "needs --port");
    usageRow("download without out", {"download", "--port", "COM1"}, "needs --port");
    usageRow("COM7", {"download", "--port", "COM7", "--out", "{out}"}, "\"COM7\" is not a port");
    usageRow("download to a workbook", {"download", "--port", "COM1", "--out", "{dir}/x.xlsx"},
             "--out must end in .trq");
    usageRow("timeout not a number",
             {"download", "--port", "COM1", "--out", "{out}", "--timeout", "soon"},
             "--timeout needs a number");
    usageRow("show two files", {"show", "{trq}", "{short}"}, "exactly one torque file");
    usageRow("export without out", {"export", "{trq}"}, "ending in .xlsx or .csv");
    usageRow("export to .txt", {"export", "{trq}", "--out", "{dir}/out.txt"},
             "ending in .xlsx or .csv");
}

void TestCli::exitCodes()
{
    QFETCH(QStringList, sim);
    QFETCH(QStringList, env);
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(bool, existing);
    QFETCH(int, code);
    QFETCH(QStringList, messages);
    QFETCH(bool, written);

    SimTester tester(sim);
    if (!sim.isEmpty())
        QVERIFY2(tester.start(), qPrintable(tester.errorString()));
    const auto expand = [&](QString text) {
        return text.replace(QLatin1String("{device}"), tester.device())
            .replace(QLatin1String("{out}"), out)
            .replace(QLatin1String("{trq}"), m_fixture)
            .replace(QLatin1String("{short}"), m_short)
            .replace(QLatin1String("{dir}"), m_dir->path());
    };
    out = expand(out);
    for (QString &s : env)
        s = expand(s);
    for (QString &s : args)
        s = expand(s);

    QSerialPort holder(tester.device());
    if (env.removeAll(QStringLiteral("HOLD")))
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));

    const QByteArray before = "an earlier file\n";
    if (existing)
        QVERIFY(writeBytes(out, before));

    const CliRun run = runCli(args, env);
    QVERIFY2(run.exitCode == code, run.err.constData());
    qsizetype from = 0;
    for (const QString &message : messages) {
        const qsizetype at = run.err.indexOf(expand(message).toUtf8(), from);
        QVERIFY2(at >= 0, qPrintable(expand(message) + QStringLiteral(" not in: ") + run.err));
        from = at;
    }
    if (code == 0)
        QVERIFY2(!run.err.contains("did not arrive"), run.err.constData());
    // Progress is for a terminal; a pipe gets only whole lines.
    QVERIFY2(!run.err.contains('\r') && !run.err.contains("Reading 1 of"), run.err.constData());

    if (out.isEmpty() || QFileInfo(out).isDir())
        return;
    if (written) {
        const QByteArray bytes = fileBytes(out);
        if (out.endsWith(QLatin1String(".trq")))
            QCOMPARE(bytes.size(), TorqueImage::kFileSize);
        else
            QVERIFY(!bytes.isEmpty() && bytes != before);
    } else if (existing) {
        QCOMPARE(fileBytes(out), before);
    } else {
        QVERIFY2(!QFileInfo::exists(out), qPrintable(out));
    }
    // A refused output leaves no temporary file behind either.
    const QStringList left = QDir(m_dir->path()).entryList(QDir::Files);
    for (const QString &name : left)
        QVERIFY2(name == QLatin1String("fixture.trq") || name == QLatin1String("short.trq") ||
                     m_dir->filePath(name) == out,
                 qPrintable(name));
}

void TestCli::downloadMatchesWindowSave_data()
{
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<int>("code");
    const QStringList identity{"--model",          "TQ-EQUIVALENT", "--serial",
                               "0123456789ABCDEF", "--firmware",    "21"};
    QTest::newRow("7 readings") << QStringList{"--readings", "7"} + identity << 0;
    QTest::newRow("no readings") << QStringList{"--readings", "0"} + identity << 0;
    QTest::newRow("silent from reading 3")
        << QStringList{"--readings", "4", "--silent-from", "3"} + identity << 3;
    QTest::newRow("more than 200 readings") << QStringList{"--readings", "203"} + identity << 3;
    QTest::newRow("no system block") << QStringList{"--silent"} << 1;
}

// The CLI's file is byte for byte what the window saves after the same download: same
// exchanges, same reading slots, same reply flag. Both say the same about missing readings and
// readings beyond what the image holds.
void TestCli::downloadMatchesWindowSave()
{
    QFETCH(QStringList, sim);
    QFETCH(int, code);

    SimTester cliTester(sim);
    QVERIFY2(cliTester.start(), qPrintable(cliTester.errorString()));
    const QString cliFile = m_dir->filePath(QStringLiteral("cli.trq"));
    const CliRun run = runCli({"download", "--port", cliTester.device(), "--out", cliFile,
                               "--timeout", QString::number(kShortTimeout)});
    QVERIFY2(run.exitCode == code, run.err.constData());

    SimTester windowTester(sim);
    QVERIFY2(windowTester.start(), qPrintable(windowTester.errorString()));
    const ScopedEnv envCom1("VARNIX_COM1", windowTester.device().toLocal8Bit());
    Session session(std::make_unique<SerialCommPort>());
    session.setIntervals(Session::kPollInterval, kShortTimeout);
    ScriptedDialogs dialogs;
    Form1 form(session, dialogs);
    form.timer1().setInterval(0); // the progress bar is not what is compared here
    form.show();
    auto *download = form.findChild<QAction *>(QStringLiteral("MnuDownLoad"));
    auto *save = form.findChild<QAction *>(QStringLiteral("MnuSave"));
    QVERIFY2(download && save, "the window has no MnuDownLoad / MnuSave action");
    download->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(download->isEnabled(), 60000);
    QCOMPARE(save->isEnabled(), code != 1);
    const QString windowFile = m_dir->filePath(QStringLiteral("window.trq"));
    if (save->isEnabled()) {
        dialogs.saveAnswers << windowFile;
        save->trigger();
        QTRY_VERIFY(QFileInfo::exists(windowFile));
    }

    QCOMPARE(cliTester.commands(), windowTester.commands());
    // Every message the window showed about the download is on the CLI's stderr, word for
    // word, line for line (the port named as each was told); the window's hint at other ports
    // is its own.
    const QString cliErr = QString::fromUtf8(run.err);
    for (const ScriptedDialogs::Message &message : dialogs.messages) {
        const QString told = message.text.section(QStringLiteral("\r\n\r\nOther serial"), 0, 0)
                                 .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                                 .replace(QStringLiteral("COM1 (%1)").arg(windowTester.device()),
                                          cliTester.device());
        QVERIFY2(cliErr.contains(QStringLiteral("varnix-cli: ") + told),
                 qPrintable(told + QStringLiteral(" / ") + cliErr));
    }
    QCOMPARE(dialogs.messages.size() > 0, code != 0);
    if (code == 1) {
        QVERIFY(!QFileInfo::exists(cliFile));
        return;
    }
    const QByteArray cliBytes = fileBytes(cliFile);
    QCOMPARE(cliBytes.size(), TorqueImage::kFileSize);
    QVERIFY(cliBytes == fileBytes(windowFile));
}

// With stderr on a terminal the download shows one line of progress, redrawn in place.
void TestCli::progressOnTerminal()
{
    SimTester sim({"--readings", "5"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    const auto closeMaster = qScopeGuard([master] { ::close(master); });
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    // Held open by the test as well, so what the program wrote stays readable after it ended.
    const int terminal = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    QVERIFY(terminal >= 0);
    const auto closeTerminal = qScopeGuard([terminal] { ::close(terminal); });

    const QString out = m_dir->filePath(QStringLiteral("out.trq"));
    QProcess process;
    process.setChildProcessModifier([terminal] {
        if (::dup2(terminal, STDERR_FILENO) < 0)
            _exit(98);
    });
    process.start(QStringLiteral(VARNIX_CLI), {"download", "--port", sim.device(), "--out", out});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);

    QByteArray shown;
    QVERIFY(::fcntl(master, F_SETFL, O_NONBLOCK) == 0);
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, n);
    for (int n = 1; n <= 5; ++n)
        QVERIFY2(shown.contains(QStringLiteral("\rReading %1 of 5, ").arg(n).toUtf8()),
                 shown.constData());
    // The progress line ends before the closing message, which has a line of its own.
    const qsizetype last = shown.lastIndexOf("\rReading 5 of 5, ");
    const qsizetype written = shown.indexOf("varnix-cli: 5 of 5 readings written");
    QVERIFY2(written > last, shown.constData());
    QVERIFY2(shown.mid(last, written - last).contains('\n'), shown.constData());
}

void TestCli::showFixture()
{
    const CliRun run = runCli({"show", m_fixture});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    // Fields keep their padding; µ (byte 0xB5) arrives as UTF-8; ESC becomes U+FFFD.
    const QString expected =
        QStringLiteral("Model             : TT-50\u00B5          \n"
                       "M/B Serial Number : SN-0042         \n"
                       "Firmware Version  : 12\n"
                       "\n"
                       "Default Setting\n"
                       "  Mode : Peak                \n"
                       "  Unit : N-m       \n"
                       "  Auto Memory : Used      \n"
                       "  Auto Reset : Used\n"
                       "  Auto Reset Level :  80%\n"
                       "  Go-NoGo Mode : Used\n"
                       "  Go-NoGo Upper Level :  60%\n"
                       "  Go-NoGo Lower Level :  40%\n"
                       "  Go-NoGo No Sound            \n"
                       "  Decimal Place : No Shift            \n"
                       "\n"
                       "Readings: 2\n"
                       "Index  Torque Data  Unit     Date       Time\n"
                       "0001      12.34     N-m      24/05/01   123001\n"
                       "0002   \uFFFD[31m5.6     lbf-in.  24/05/02   090502\n");
    QCOMPARE(QString::fromUtf8(run.out), expected);
}

void TestCli::csvQuoting()
{
    TorqueImage image = fixtureImage();
    image.Model.store("A,B\"C");
    image.RecordCount = 1;
    image.storeRecord(1, "0001 1,234.5N-m    24/05/01 123001");
    const QString trq = m_dir->filePath(QStringLiteral("quoting.trq"));
    QCOMPARE(writeTorqueFile(trq, image), QString());
    const QString csv = m_dir->filePath(QStringLiteral("quoting.csv"));

    const CliRun run = runCli({"export", trq, "--out", csv});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString text = QString::fromUtf8(fileBytes(csv));

    // Every cell comes back exactly, padding included, at its row and column.
    const CsvGrid rows = parseCsv(fileBytes(csv));
    for (const SheetCell &cell : exportCells(image)) {
        QVERIFY2(cell.row <= rows.size(), qPrintable(QString::number(cell.row)));
        const QList<CsvField> &row = rows[cell.row - 1];
        QVERIFY2(cell.column <= row.size(), qPrintable(QString::number(cell.column)));
        QString field = QString::fromUtf8(row[cell.column - 1].text);
        if (field.startsWith(QLatin1String("=\"")) && field.endsWith(u'"')) // shown as text
            field =
                field.mid(2, field.size() - 3).replace(QLatin1String("\"\""), QLatin1String("\""));
        QCOMPARE(field, QString::fromLatin1(cell.text));
    }
    QCOMPARE(rows.size(), 8);
    // Commas, quotes and trailing blanks only survive a spreadsheet inside quotes; digits only
    // as ="text".
    QVERIFY2(text.contains(QStringLiteral("\"Model : A,B\"\"C           \"")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\"=\"\"M/B Serial Number : SN-0042         \"\"\"")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\"=\"\" 1,234.5\"\"\"")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\"N-m    \"")), qPrintable(text));
}

void TestCli::workbookExport_data()
{
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QByteArray>("verdict"); // of reading 1, 12.34 N-m
    QTest::addColumn<QByteArray>("source");
    QTest::newRow("no limits") << QStringList() << QByteArray() << QByteArray("No limits");
    QTest::newRow("within") << QStringList{"--lower", "12", "--upper", "13", "--nominal", "12.5"}
                            << QByteArray("OK") << QByteArray("Given on the command line (N-m)");
    QTest::newRow("below") << QStringList{"--lower", "12.5"} << QByteArray("LOW")
                           << QByteArray("Given on the command line (N-m)");
}

// The Analysis sheet judges against the limits of the command line only: the settings file
// remembers other limits for the model, and they play no part.
void TestCli::workbookExport()
{
    QFETCH(QStringList, limits);
    QFETCH(QByteArray, verdict);
    QFETCH(QByteArray, source);
    QTemporaryDir config;
    QVERIFY(config.isValid());
    {
        QSettings remembered(config.filePath(QStringLiteral("Varnix/Varnix.conf")),
                             QSettings::IniFormat);
        saveLimitChoice(remembered, "TT-50\xB5", "N-m",
                        LimitChoice{LimitSource::Typed, Limits{0.0, 1.0, {}}, {}});
        remembered.sync();
        QCOMPARE(remembered.status(), QSettings::NoError);
    }
    const QString xlsx = m_dir->filePath(QStringLiteral("fixture.xlsx"));
    const CliRun run = runCli(QStringList{"export", m_fixture, "--out", xlsx} + limits,
                              {QStringLiteral("XDG_CONFIG_HOME=") + config.path()});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.err.endsWith("varnix-cli: Workbook written to \"" + xlsx.toUtf8() + "\".\n"),
             run.err.constData());
    QVERIFY(fileBytes(xlsx).startsWith("PK\x03\x04"));

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed; the workbook cannot be read back");
    QTemporaryDir profile;
    QString error;
    const CsvGrid sheet = parseCsv(calcSheetCsv(soffice, profile.path(), xlsx, 2, false, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(sheet.size(), 19);
    QCOMPARE(sheet[1][5].text, verdict);
    QCOMPARE(sheet[18][7].text, QByteArray("Limits"));
    QCOMPARE(sheet[18][8].text, source);
}

void TestCli::foreignOptions_data()
{
    // Every option of varnix-cli with a value where it takes one, and the commands that take it.
    const QList<std::pair<QStringList, QStringList>> options = {
        {{"--port", "COM1"}, {"download"}},
        {{"--out", "OUT"}, {"download", "export", "report"}},
        {{"--timeout", "100"}, {"download"}},
        {{"--lower", "1"}, {"export", "stats", "report"}},
        {{"--upper", "2"}, {"export", "stats", "report"}},
        {{"--nominal", "1.5"}, {"export", "stats", "report"}},
        {{"--json"}, {"stats"}},
        {{"--operator", "Ann"}, {"report"}},
        {{"--tool", "W-1"}, {"report"}},
        {{"--note", "n"}, {"report"}},
        {{"--bogus"}, {}},
        {{"-x"}, {}},
    };
    // A command line of each that would run but for the option added.
    const QList<std::pair<QString, QStringList>> commands = {
        {"download", {"download", "--port", "{dir}/no-such-port", "--out", "{dir}/d.trq"}},
        {"show", {"show", "{fixture}"}},
        {"export", {"export", "{fixture}", "--out", "{dir}/e.xlsx"}},
        {"stats", {"stats", "{fixture}"}},
        {"report", {"report", "{fixture}", "--out", "{dir}/r.pdf"}},
        {"ports", {"ports"}},
        {"service-password", {"service-password"}},
    };
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("option");
    for (const auto &[command, line] : commands) {
        for (const auto &[option, takenBy] : options) {
            if (takenBy.contains(command))
                continue;
            QStringList arguments = line;
            arguments.insert(1, option.join(QLatin1Char('\n')));
            arguments = arguments.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
            QTest::addRow("%s %s", qPrintable(command), qPrintable(option.first()))
                << arguments << option.first();
        }
    }
}

// An option that is not the command's own is a usage error, before anything is read, asked or
// written.
void TestCli::foreignOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, option);
    arguments.replaceInStrings(QStringLiteral("{dir}"), m_dir->path());
    arguments.replaceInStrings(QStringLiteral("{fixture}"), m_fixture);
    arguments.replaceInStrings(QStringLiteral("OUT"), m_dir->filePath(QStringLiteral("o.xlsx")));
    const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden);
    QTemporaryDir config;
    const CliRun run =
        runCli(arguments, {QStringLiteral("XDG_CONFIG_HOME=") + config.path()}, "secret\nsecret\n");
    QVERIFY2(run.exitCode == 2, run.err.constData());
    // "--out" or, where the parser refuses it before the command is known, "'out'".
    QString named = option;
    while (named.startsWith(QLatin1Char('-')))
        named.remove(0, 1);
    QVERIFY2(run.err.contains(option.toUtf8() + ' ') || run.err.contains(option.toUtf8() + '.') ||
                 run.err.contains("'" + named.toUtf8() + "'"),
             run.err.constData());
    QVERIFY(run.out.isEmpty());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    QVERIFY(QDir(config.path()).isEmpty());
}

void TestCli::permissionDenied_data()
{
    QTest::addColumn<bool>("rootGroup"); // the device belongs to group root
    QTest::addColumn<QString>("remedy");
    QTest::newRow("group of its own") << false << "Add your user to the group that owns {device}";
    QTest::newRow("group root")
        << true << "{device} belongs to group root: ask the administrator for access";
}

// The remedy named is one an ordinary user can take, or asks the administrator for access.
void TestCli::permissionDenied()
{
    QFETCH(bool, rootGroup);
    QFETCH(QString, remedy);

    SimTester tester({"--readings", "1"});
    QVERIFY2(tester.start(), qPrintable(tester.errorString()));
    const QString device = tester.device();
    QVERIFY(QFile::setPermissions(device, QFileDevice::Permissions()));
    if (geteuid() == 0) {
        const group *tty = getgrnam("tty");
        const gid_t gid = rootGroup ? 0 : (tty ? tty->gr_gid : 65534);
        QVERIFY(::chown(QFile::encodeName(device).constData(), 0, gid) == 0);
    } else if (rootGroup != (QFileInfo(device).group() == QLatin1String("root"))) {
        QSKIP("only root can give the device to another group");
    }

    // Root opens any device node, so the command runs as an ordinary user there.
    QTemporaryDir open;
    QVERIFY(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777)));
    const QString out = open.filePath(QStringLiteral("out.trq"));
    QProcess process;
    if (geteuid() == 0) {
        process.setChildProcessModifier([] {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(99);
        });
    }
    process.start(QStringLiteral(VARNIX_CLI), {"download", "--port", device, "--out", out});
    QVERIFY(process.waitForFinished(120000));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(process.exitCode() == 1, err.constData());
    const QByteArray expected = "Cannot open " + device.toLocal8Bit() + ": permission denied. " +
                                remedy.replace(QLatin1String("{device}"), device).toLocal8Bit();
    QVERIFY2(err.contains(expected), err.constData());
    QVERIFY(!QFileInfo::exists(out));
}

void TestCli::servicePassword_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("opens"); // the password the service window then takes; empty:
                                        // nothing stored, the factory password stays
    QTest::newRow("twice the same") << QByteArray("n3w pass\nn3w pass\n") << 0 << "n3w pass";
    QTest::newRow("once, from a pipe") << QByteArray("only-once") << 0 << "only-once";
    QTest::newRow("two that differ") << QByteArray("first\nsecond\n") << 1 << "";
    QTest::newRow("empty line") << QByteArray("\n\n") << 1 << "";
    QTest::newRow("nothing") << QByteArray() << 1 << "";
}

// The password set on the command line is the one the service window checks; a refused one
// leaves the factory password in place.
void TestCli::servicePassword()
{
    QFETCH(QByteArray, input);
    QFETCH(int, code);
    QFETCH(QString, opens);

    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    const CliRun run =
        runCli({"service-password"}, {QStringLiteral("XDG_CONFIG_HOME=") + config.path()}, input);
    QVERIFY2(run.exitCode == code, run.err.constData());
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             QStringLiteral("Varnix"), QStringLiteral("Varnix"));
    QCOMPARE(settings.contains(QLatin1String(ServicePassword::kSettingsKey)), !opens.isEmpty());
    if (!opens.isEmpty())
        QVERIFY(ServicePassword::matches(opens));
    QCOMPARE(ServicePassword::storedValueProblem(), QString());
    if (code == 0)
        QVERIFY2(run.err.contains(config.path().toUtf8()), run.err.constData());
}

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
