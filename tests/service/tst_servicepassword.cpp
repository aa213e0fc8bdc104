#include "servicepassword.h"
#include "testsettings.h"

#include <QFile>
#include <QTest>

namespace {
// The password the program ships with; a wrong default hash would lock every technician out.
const QString kShipped = QStringLiteral("3915264");
} // namespace

class TestServicePassword : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void pbkdf2_data();
    void pbkdf2();
    void shippedDefault_data();
    void shippedDefault();
    void changedPassword();
    void storeRefusesEmpty();
    void unreadableStoredValue_data();
    void unreadableStoredValue();

private:
    static QByteArray settingsFileContent();
    QTemporaryDir m_settingsDir;
};

void TestServicePassword::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateUserSettings(m_settingsDir);
    QVERIFY2(ServicePassword::settingsFileName().startsWith(m_settingsDir.path()),
             qPrintable(ServicePassword::settingsFileName()));
}

void TestServicePassword::init()
{
    QVERIFY(ServicePassword::reset());
    QCOMPARE(ServicePassword::storedValueProblem(), QString());
}

QByteArray TestServicePassword::settingsFileContent()
{
    QFile file(ServicePassword::settingsFileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void TestServicePassword::pbkdf2_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("expected");

    // RFC 7914, section 11.
    QTest::newRow("one iteration, two blocks")
        << QByteArray("passwd") << QByteArray("salt") << 1
        << QByteArray::fromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                               "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    QTest::newRow("80000 iterations")
        << QByteArray("Password") << QByteArray("NaCl") << 80000
        << QByteArray::fromHex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                               "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

void TestServicePassword::pbkdf2()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, expected);
    QCOMPARE(
        ServicePassword::pbkdf2Sha256(password, salt, iterations, int(expected.size())).toHex(),
        expected.toHex());
}

void TestServicePassword::shippedDefault_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");

    QTest::newRow("the seven digits") << kShipped << true;
    QTest::newRow("trailing space") << kShipped + QLatin1Char(' ') << false;
    QTest::newRow("leading space") << QLatin1Char(' ') + kShipped << false;
    QTest::newRow("six digits") << kShipped.chopped(1) << false;
    QTest::newRow("empty") << QString() << false;
}

void TestServicePassword::shippedDefault()
{
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    QCOMPARE(ServicePassword::matches(typed), matches);
    // Checking writes nothing.
    QVERIFY(!settingsFileContent().contains(ServicePassword::kSettingsKey + 8));
}

void TestServicePassword::changedPassword()
{
    const QString fresh = QStringLiteral("Drehm\u00f6ment-77");
    QString error;
    QVERIFY2(ServicePassword::store(fresh, &error), qPrintable(error));
    QVERIFY(ServicePassword::matches(fresh));
    QVERIFY(!ServicePassword::matches(kShipped));
    QVERIFY(!ServicePassword::matches(fresh.toUpper()));

    const QByteArray first = settingsFileContent();
    QVERIFY(first.contains("pbkdf2-sha256"));
    QVERIFY(!first.contains(fresh.toUtf8()));
    QVERIFY(!first.contains(fresh.toLatin1()));
    QVERIFY(!first.contains(kShipped.toLatin1()));

    // A fresh salt every time: the same password never gives the same stored value.
    QVERIFY(ServicePassword::store(fresh, &error));
    QVERIFY(settingsFileContent() != first);
    QVERIFY(ServicePassword::matches(fresh));

    QVERIFY(ServicePassword::reset(&error));
    QVERIFY(ServicePassword::matches(kShipped));
    QVERIFY(!ServicePassword::matches(fresh));
}

void TestServicePassword::storeRefusesEmpty()
{
    QString error;
    QVERIFY(!ServicePassword::store(QString(), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(ServicePassword::matches(kShipped));
}

void TestServicePassword::unreadableStoredValue_data()
{
    QTest::addColumn<QString>("stored");

    const QString salt = QStringLiteral("qHXiEUT9cbKHeM+nWhsfOQ==");
    const QString hash = QStringLiteral("yihtzUwfwBBqFaXjYjG5Xbh9Ki+d9JYnEV8MI0hbuTA=");
    QTest::newRow("clear text") << kShipped;
    QTest::newRow("empty") << QString();
    QTest::newRow("other scheme") << QStringLiteral("sha1$100$%1$%2").arg(salt, hash);
    QTest::newRow("no iterations") << QStringLiteral("pbkdf2-sha256$0$%1$%2").arg(salt, hash);
    QTest::newRow("not base64") << QStringLiteral("pbkdf2-sha256$10$%1$#####").arg(salt);
    QTest::newRow("short hash") << QStringLiteral("pbkdf2-sha256$10$%1$AAAA").arg(salt);
    QTest::newRow("missing part") << QStringLiteral("pbkdf2-sha256$10$%1").arg(hash);
}

void TestServicePassword::unreadableStoredValue()
{
    QFETCH(QString, stored);
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varnix"),
                           QStringLiteral("Varnix"));
        settings.setValue(QLatin1String(ServicePassword::kSettingsKey), stored);
    }
    // Fails closed: neither the default nor the stored text itself opens the gate.
    QVERIFY(!ServicePassword::matches(kShipped));
    QVERIFY(!ServicePassword::matches(stored));
    // ... and says so, naming the file, instead of failing in silence.
    const QString problem = ServicePassword::storedValueProblem();
    QVERIFY2(problem.contains(ServicePassword::settingsFileName()), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestServicePassword)
#include "tst_servicepassword.moc"
