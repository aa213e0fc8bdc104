#include "servicepassword.h"
#include "testsettings.h"

#include <QFile>
#include <QFileInfo>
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
    void iterationRange_data();
    void iterationRange();
    void input_data();
    void input();
    void settingsFileIsPrivate();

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
    // Stored hashes at a test's strength; the shipped hash is still checked at full strength.
    ServicePassword::setIterationsForTests(1000);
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

// Stored counts from the least strength (here the test's 1000) up to ten times the shipped count
// are usable; a count beyond would hold the window for minutes on every attempt and is refused
// before any hashing.
void TestServicePassword::iterationRange_data()
{
    QTest::addColumn<int>("iterations");
    QTest::addColumn<bool>("usable");
    QTest::newRow("below the least") << 999 << false;
    QTest::newRow("the least") << 1000 << true;
    QTest::newRow("the shipped count") << ServicePassword::kIterations << true;
    QTest::newRow("ten times the shipped count") << 10 * ServicePassword::kIterations << true;
    QTest::newRow("one more") << 10 * ServicePassword::kIterations + 1 << false;
    QTest::newRow("ten million") << 10000000 << false;
    QTest::newRow("beyond int") << -1 << false;
}

void TestServicePassword::iterationRange()
{
    QFETCH(int, iterations);
    QFETCH(bool, usable);
    const QString count =
        iterations < 0 ? QStringLiteral("99999999999") : QString::number(iterations);
    const QString stored = QStringLiteral("pbkdf2-sha256$%1$qHXiEUT9cbKHeM+nWhsfOQ==$"
                                          "yihtzUwfwBBqFaXjYjG5Xbh9Ki+d9JYnEV8MI0hbuTA=")
                               .arg(count);
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varnix"),
                           QStringLiteral("Varnix"));
        settings.setValue(QLatin1String(ServicePassword::kSettingsKey), stored);
    }
    const QString problem = ServicePassword::storedValueProblem();
    QCOMPARE(problem.isEmpty(), usable);
    if (!usable) {
        QVERIFY2(problem.contains(ServicePassword::settingsFileName()), qPrintable(problem));
        QVERIFY(!ServicePassword::matches(kShipped)); // at once: nothing is hashed
    }
}

// What a terminal or a file gives is taken only as UTF-8 text of at most 1024 bytes.
void TestServicePassword::input_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("password"); // empty: refused
    QTest::addColumn<QString>("reason");
    QTest::newRow("ascii") << QByteArray("tq-2024") << QStringLiteral("tq-2024") << QString();
    QTest::newRow("utf-8") << QByteArray("p\xc3\xa4ss") << QStringLiteral("p\u00e4ss") << QString();
    QTest::newRow("latin-1") << QByteArray("p\xe4ss") << QString() << QStringLiteral("UTF-8");
    QTest::newRow("cut utf-8") << QByteArray("pass\xc3") << QString() << QStringLiteral("UTF-8");
    QTest::newRow("1024 bytes") << QByteArray(1024, 'x') << QString(1024, QLatin1Char('x'))
                                << QString();
    QTest::newRow("1025 bytes") << QByteArray(1025, 'x') << QString()
                                << QStringLiteral("longer than 1024 bytes");
}

void TestServicePassword::input()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, password);
    QFETCH(QString, reason);
    QString error;
    const std::optional<QString> taken = ServicePassword::fromInput(bytes, &error);
    QCOMPARE(taken.value_or(QString()), password);
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(error.isEmpty(), reason.isEmpty());
}

// The file holding the hash is readable by its owner only, whether it is new or was not before.
void TestServicePassword::settingsFileIsPrivate()
{
    constexpr auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                            QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther;
    const QString file = ServicePassword::settingsFileName();
    QFile::remove(file);
    QVERIFY(ServicePassword::store(QStringLiteral("first")));
    QCOMPARE(QFileInfo(file).permissions() & others, QFile::Permissions());

    QVERIFY(QFile::setPermissions(file,
                                  QFile::permissions(file) | QFile::ReadOther | QFile::ReadGroup));
    QVERIFY(ServicePassword::store(QStringLiteral("second")));
    QCOMPARE(QFileInfo(file).permissions() & others, QFile::Permissions());
    QVERIFY(ServicePassword::matches(QStringLiteral("second")));
}

QTEST_GUILESS_MAIN(TestServicePassword)
#include "tst_servicepassword.moc"
