// varnix-cli service-password as an operator meets it: input on a pipe, a terminal left as it
// was found, and input that cannot be a password refused without touching the stored one.

#include "clirun.h"
#include "servicepassword.h"
#include "testsettings.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

class TestPasswordCommand : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void refusedInput_data();
    void refusedInput();
    void echoBackAfterSignal_data();
    void echoBackAfterSignal();

private:
    QString storedValue() const;
    QTemporaryDir m_config;
};

void TestPasswordCommand::initTestCase()
{
    QVERIFY(m_config.isValid());
    isolateUserSettings(m_config);
}

// Each case starts from a password set before it, which a refused input must leave alone.
void TestPasswordCommand::init()
{
    QVERIFY(useQuickServicePassword());
}

QString TestPasswordCommand::storedValue() const
{
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             QStringLiteral("Varnix"), QStringLiteral("Varnix"));
    return settings.value(QLatin1String(ServicePassword::kSettingsKey)).toString();
}

void TestPasswordCommand::refusedInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("reason");
    QTest::newRow("latin-1 twice") << QByteArray("p\xe4ss\np\xe4ss\n") << QStringLiteral("UTF-8");
    QTest::newRow("1025 bytes") << QByteArray(1025, 'x') + '\n' + QByteArray(1025, 'x') + '\n'
                                << QStringLiteral("longer than 1024 bytes");
    // As from /dev/zero: read no further than the limit.
    QTest::newRow("endless zero bytes")
        << QByteArray(4 << 20, '\0') << QStringLiteral("longer than 1024 bytes");
}

void TestPasswordCommand::refusedInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, reason);
    const QString before = storedValue();
    QVERIFY(!before.isEmpty());
    const CliRun run = runCli(QStringLiteral(VARNIX_CLI), {QStringLiteral("service-password")},
                              {QStringLiteral("XDG_CONFIG_HOME=") + m_config.path()}, false, input);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(reason.toUtf8()), run.err.constData());
    QVERIFY2(run.err.contains("Nothing was changed"), run.err.constData());
    QCOMPARE(storedValue(), before);
}

void TestPasswordCommand::echoBackAfterSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("hang-up") << int(SIGHUP);
    QTest::newRow("terminated") << int(SIGTERM);
}

// At the hidden prompt the terminal's echo is off; a signal ends the program and the echo is
// back on.
void TestPasswordCommand::echoBackAfterSignal()
{
    QFETCH(int, signal);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const int terminal = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    QVERIFY(terminal >= 0);
    termios initial{};
    QVERIFY(tcgetattr(terminal, &initial) == 0);
    QVERIFY(initial.c_lflag & ECHO);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    process.setProcessEnvironment(env);
    process.setChildProcessModifier([terminal] { dup2(terminal, STDIN_FILENO); });
    process.start(QStringLiteral(VARNIX_CLI), {QStringLiteral("service-password")});
    QVERIFY(process.waitForStarted());
    const auto echo = [terminal] {
        termios now{};
        return tcgetattr(terminal, &now) == 0 && (now.c_lflag & ECHO);
    };
    QByteArray prompt;
    QTRY_VERIFY((prompt += process.readAllStandardError()).startsWith("New service password:"));
    QTRY_VERIFY(!echo());
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::CrashExit); // ended by the signal, as asked
    QVERIFY(echo());
    ::close(terminal);
    ::close(master);
}

QTEST_GUILESS_MAIN(TestPasswordCommand)
#include "tst_passwordcommand.moc"
