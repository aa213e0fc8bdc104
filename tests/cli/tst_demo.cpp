// The headless demo of run.sh on this build tree: it downloads, shows and exports, prints where
// the files went, and leaves no simulator running. Run twice into the same folder.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

class TestDemo : public QObject {
    Q_OBJECT
private slots:
    void headlessDemo_data();
    void headlessDemo();
};

// Without a display, or with one nobody serves, the demo says why in one line and runs headless.
void TestDemo::headlessDemo_data()
{
    QTest::addColumn<QString>("display"); // empty: DISPLAY not set
    QTest::addColumn<QString>("why");
    QTest::newRow("no display") << QString()
                                << QStringLiteral("No display (DISPLAY is not set): running the "
                                                  "headless demo instead of the window.\n");
    QTest::newRow("a display nobody serves")
        << QStringLiteral(":31999")
        << QStringLiteral("The window cannot open (the display :31999 cannot be reached): "
                          "running the headless demo instead.\n");
}

void TestDemo::headlessDemo()
{
    QFETCH(QString, display);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString outDir = dir.filePath(QStringLiteral("out"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("VARNIX_COM1"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);

    for (int pass = 1; pass <= 2; ++pass) {
        QProcess demo;
        demo.setProcessEnvironment(env);
        demo.start(QStringLiteral("bash"),
                   {QStringLiteral(VARNIX_RUN_SH), QStringLiteral("--build-dir"),
                    QStringLiteral(VARNIX_BUILD_DIR), QStringLiteral("--out"), outDir});
        QVERIFY(demo.waitForFinished(120000));
        const QString out = QString::fromUtf8(demo.readAllStandardOutput());
        const QString err = QString::fromUtf8(demo.readAllStandardError());
        QVERIFY2(demo.exitStatus() == QProcess::NormalExit && demo.exitCode() == 0,
                 qPrintable(out + err));

        const auto simPid =
            QRegularExpression(QStringLiteral("Simulated tester \\(pid (\\d+)\\)")).match(out);
        QVERIFY2(simPid.hasMatch(), qPrintable(out));
        QVERIFY2(out.contains(why), qPrintable(out));
        // One line says why, and neither the window nor Qt adds to it.
        QCOMPARE((out + err).count(QLatin1String("cannot open")), display.isEmpty() ? 0 : 1);
        QVERIFY2(!err.contains(QLatin1String("Qt")) && !err.contains(QLatin1String("qt.")),
                 qPrintable(err));
        errno = 0;
        QVERIFY2(::kill(simPid.captured(1).toInt(), 0) != 0 && errno == ESRCH,
                 "the simulated tester is still running");

        QVERIFY2(out.contains(QStringLiteral("Readings: 25\n"
                                             "Index  Torque Data  Unit     Date       Time\n")),
                 qPrintable(out));
        const QString trq = QDir(outDir).filePath(QStringLiteral("demo.trq"));
        const QString xlsx = QDir(outDir).filePath(QStringLiteral("demo.xlsx"));
        QVERIFY2(out.contains(QStringLiteral("Torque file: ") + trq), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Workbook:    ") + xlsx), qPrintable(out));
        QCOMPARE(QFileInfo(trq).size(), 26110);
        QFile workbook(xlsx);
        QVERIFY(workbook.open(QIODevice::ReadOnly));
        QVERIFY(workbook.read(4) == "PK\x03\x04");
    }
}

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
