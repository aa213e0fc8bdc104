#include "formrig.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr qsizetype kFileSize = 26110;

// A torque file of three readings whose every byte differs from its neighbours.
QByteArray patternFile()
{
    QByteArray bytes(kFileSize, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + 3) % 256);
    bytes[344] = 3; // RecordCount, little-endian
    bytes[345] = 0;
    return bytes;
}

struct Shown {
    TorqueImage image;
    QList<bool> states;
    QString model;
    QList<QStringList> rows;
    QStringList messages;
};

Shown shown(const FormRig &rig)
{
    Shown s{
        rig.session.torqueImage(), rig.commandStates(), rig.form.controls().Label1->text(), {}, {}};
    for (int row = 1; row <= 4; ++row)
        s.rows << rig.rowTexts(row);
    for (const auto &message : rig.dialogs.messages)
        s.messages << QString::number(message.style) + QLatin1Char(' ') + message.text;
    return s;
}

// This environment with `display` as DISPLAY (none when empty), no other way to a window system,
// and no runtime folder, so that Qt would have its say about that too.
QProcessEnvironment displayEnvironment(const QString &display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(QLatin1String(name));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    return environment;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void init();
    void openLikeOpen_data();
    void openLikeOpen();
    void openedThenSavedIsIdentical();
    void withoutWindow_data();
    void withoutWindow();
    void reportWithoutDisplay_data();
    void reportWithoutDisplay();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestCommandLine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestCommandLine::openLikeOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");
    QTest::newRow("torque file") << "good" << true;
    QTest::newRow("100-byte file") << "short" << false;
    QTest::newRow("empty file") << "empty" << false;
    QTest::newRow("missing file") << "missing" << false;
    QTest::newRow("a folder") << "folder" << false;
}

// `varnix FILE` right after start ends as "&Open" with the same file would: the same image,
// commands, display and messages; a bad file leaves the empty window with the message.
void TestCommandLine::openLikeOpen()
{
    QFETCH(QString, kind);
    QFETCH(bool, opens);
    const QString file = path(kind + QStringLiteral(".trq"));
    if (kind == QLatin1String("good"))
        QVERIFY(writeBytes(file, patternFile()));
    else if (kind == QLatin1String("short"))
        QVERIFY(writeBytes(file, patternFile().left(100)));
    else if (kind == QLatin1String("empty"))
        QVERIFY(writeBytes(file, {}));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(m_dir->path()).mkdir(kind + QStringLiteral(".trq")));

    FormRig byMenu;
    byMenu.dialogs.openAnswers << file;
    byMenu.item("MnuOpen")->trigger();
    FormRig byArgument;
    const Shown empty = shown(byArgument);
    byArgument.form.openTorqueFile(file);

    const Shown viaMenu = shown(byMenu);
    const Shown viaArgument = shown(byArgument);
    QVERIFY(viaArgument.image == viaMenu.image);
    QCOMPARE(viaArgument.states, viaMenu.states);
    QCOMPARE(viaArgument.model, viaMenu.model);
    QCOMPARE(viaArgument.rows, viaMenu.rows);
    QCOMPARE(viaArgument.messages, viaMenu.messages);
    QVERIFY(byArgument.dialogs.filters.isEmpty()); // no dialog was shown
    if (opens) {
        QVERIFY(viaArgument.messages.isEmpty());
        QCOMPARE(viaArgument.image.toFileBytes(), patternFile());
        QCOMPARE(viaArgument.states, FormRig::unlockedStates(true));
    } else {
        QCOMPARE(viaArgument.messages.size(), 1);
        QVERIFY2(viaArgument.messages[0].contains(QDir::toNativeSeparators(file)),
                 qPrintable(viaArgument.messages[0]));
        QVERIFY(viaArgument.image == empty.image);
        QCOMPARE(viaArgument.states, empty.states);
        QCOMPARE(viaArgument.model, QStringLiteral("Digital Torque Tester"));
        QCOMPARE(viaArgument.rows, empty.rows);
    }
}

void TestCommandLine::openedThenSavedIsIdentical()
{
    const QByteArray original = patternFile();
    QVERIFY(writeBytes(path("saved.trq"), original));
    FormRig rig;
    rig.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    rig.form.openTorqueFile(path("saved.trq"));
    QVERIFY(rig.dialogs.messages.isEmpty());

    rig.dialogs.saveAnswers << path("again.trq");
    clickButton(rig.form, 5);

    QVERIFY(rig.dialogs.messages.isEmpty());
    QCOMPARE(fileBytes(path("again.trq")), original);
}

void TestCommandLine::withoutWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display"); // empty: DISPLAY not set
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString version = QStringLiteral("Varnix " VARNIX_VERSION);
    QTest::newRow("--help") << QStringList{"--help"} << "" << 0 << "[FILE.trq]"
                            << "";
    QTest::newRow("-h with a file") << QStringList{"-h", "a.trq"} << "" << 0 << "[FILE.trq]"
                                    << "";
    QTest::newRow("--version") << QStringList{"--version"} << "" << 0 << version << "";
    QTest::newRow("-v") << QStringList{"-v"} << "" << 0 << version << "";
    QTest::newRow("two files") << QStringList{"a.trq", "b.trq"} << "" << 2 << ""
                               << "one torque file at most";
    // The window itself: said plainly, exit code 1, not an abort.
    QTest::newRow("a file, no display") << QStringList{"a.trq"} << "" << 1 << ""
                                        << "varnix: cannot open the window: DISPLAY is not set.";
    QTest::newRow("a file, a display nobody serves")
        << QStringList{"a.trq"} << ":31999" << 1 << ""
        << "varnix: cannot open the window: the display :31999 cannot be reached.";
}

// No display at all: these must not need a window.
void TestCommandLine::withoutWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess varnix;
    varnix.setProcessEnvironment(displayEnvironment(display));
    varnix.setWorkingDirectory(m_dir->path());
    varnix.start(QStringLiteral(VARNIX_BINARY), arguments);
    QVERIFY2(varnix.waitForStarted(), qPrintable(varnix.errorString()));
    const bool ended = varnix.waitForFinished(60000);
    if (!ended) {
        varnix.kill();
        varnix.waitForFinished();
    }
    QVERIFY(ended);

    const QString stdOut = QString::fromLocal8Bit(varnix.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(varnix.readAllStandardError());
    QCOMPARE(varnix.exitStatus(), QProcess::NormalExit);
    QVERIFY2(varnix.exitCode() == exitCode, qPrintable(stdErr));
    QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    if (err.isEmpty())
        QCOMPARE(stdErr, QString());
    else
        QCOMPARE(stdErr.count(QLatin1Char('\n')), 1); // that line and no Qt chatter
}

// varnix-cli report draws without any display, whatever DISPLAY says, and Qt says nothing.
void TestCommandLine::reportWithoutDisplay_data()
{
    QTest::addColumn<QString>("display"); // empty: DISPLAY not set
    QTest::newRow("no display") << QString();
    QTest::newRow("a display nobody serves") << QStringLiteral(":31999");
}

void TestCommandLine::reportWithoutDisplay()
{
    QFETCH(QString, display);
    QVERIFY(writeBytes(path(QStringLiteral("a.trq")), patternFile()));
    QProcess cli;
    cli.setProcessEnvironment(displayEnvironment(display));
    cli.setWorkingDirectory(m_dir->path());
    cli.start(QStringLiteral(VARNIX_CLI), {QStringLiteral("report"), QStringLiteral("a.trq"),
                                           QStringLiteral("--out"), QStringLiteral("r.pdf")});
    QVERIFY(cli.waitForFinished(60000));
    const QString stdErr = QString::fromLocal8Bit(cli.readAllStandardError());
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli.exitCode() == 0, qPrintable(stdErr));
    QVERIFY(fileBytes(path(QStringLiteral("r.pdf"))).startsWith("%PDF"));
    QVERIFY2(!stdErr.contains(QLatin1String("XDG_RUNTIME_DIR")), qPrintable(stdErr));
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
