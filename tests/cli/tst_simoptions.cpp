// varnix-sim refuses options it cannot use with a line naming the option, before it opens a
// pseudo-terminal: a test that starts it wrongly learns why instead of waiting for its device.

#include "clirun.h"

#include <QTest>

class TestSimOptions : public QObject {
    Q_OBJECT
private slots:
    void refused_data();
    void refused();
};

void TestSimOptions::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("reading without =")
        << QStringList{"--reading", "5"} << "--reading: \"5\" is not K=V";
    QTest::newRow("block byte without =")
        << QStringList{"--block-byte", "5"} << "--block-byte: \"5\" is not K=V";
    QTest::newRow("reading number 0")
        << QStringList{"--reading", "0=12.5"} << "--reading: \"0\" is not a number from 1 to 255";
    QTest::newRow("late reply not a number")
        << QStringList{"--late", "2=soon"} << "--late: \"soon\" is not a number";
    QTest::newRow("model not Latin-1") << QStringList{"--model", QStringLiteral("TQ-\u20AC")}
                                       << "--model: \"TQ-\u20AC\" holds a character";
}

void TestSimOptions::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CliRun run =
        runCli(QStringLiteral(VARNIX_SIM), arguments, {QStringLiteral("LC_ALL=C.UTF-8")});
    QVERIFY2(run.exitCode > 0, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    QVERIFY(!run.out.contains("DEVICE"));
}

QTEST_GUILESS_MAIN(TestSimOptions)
#include "tst_simoptions.moc"
