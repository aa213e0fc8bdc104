// Archive location texts: what is accepted, how it reads back, what is refused and why.

#include "archivelocation.h"
#include "scopedenv.h"

#include <QTemporaryDir>
#include <QTest>

// Checks three entry points: parseArchiveLocation on single texts, libpqOptions on accepted
// PostgreSQL texts, and chooseArchiveLocation together with defaultSpoolFolder against a temporary
// data home.
class TestArchiveLocation : public QObject {
    Q_OBJECT

private slots:
    void parsesLocations_data();
    void parsesLocations();
    void connectOptions_data();
    void connectOptions();
    void choosesLocation_data();
    void choosesLocation();
};

void TestArchiveLocation::parsesLocations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // empty: refused
    QTest::addColumn<QString>("message");

    QTest::newRow("sqlite path") << "sqlite:/srv/a.sqlite"
                                 << "sqlite:/srv/a.sqlite"
                                 << "";
    // The triple-slash form is accepted but reads back in the single-slash form, so two texts for
    // one file give the same shown text.
    QTest::newRow("sqlite triple slash") << "sqlite:///srv/a.sqlite"
                                         << "sqlite:/srv/a.sqlite"
                                         << "";
    // A bare path with no scheme is taken as a SQLite file and gains the "sqlite:" prefix when
    // read back.
    QTest::newRow("plain path") << "/srv/b.sqlite"
                                << "sqlite:/srv/b.sqlite"
                                << "";
    QTest::newRow("host and database") << "postgresql://db.plant/varnix"
                                       << "postgresql://db.plant/varnix"
                                       << "";
    // The short scheme "postgres" is accepted and reads back as "postgresql"; user and port stay
    // in place.
    QTest::newRow("user and port") << "postgres://qa@db.plant:5433/varnix"
                                   << "postgresql://qa@db.plant:5433/varnix"
                                   << "";
    // An empty host with a host= query naming a folder is kept as written, query order included.
    QTest::newRow("socket folder") << "postgresql:///varnix?host=/run/pg&user=qa"
                                   << "postgresql:///varnix?host=/run/pg&user=qa"
                                   << "";
    QTest::newRow("libpq options") << "postgresql://db/varnix?sslmode=require"
                                   << "postgresql://db/varnix?sslmode=require"
                                   << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "it is empty";
    QTest::newRow("unknown scheme") << "mysql://db/varnix"
                                    << ""
                                    << "\"mysql\" is not a known scheme";
    // Passwords in the URI are refused and the message points to ~/.pgpass; parsesLocations also
    // checks that the password text never shows up in the error.
    QTest::newRow("password") << "postgresql://qa:secret@db/varnix"
                              << ""
                              << "~/.pgpass";
    QTest::newRow("password option") << "postgresql://db/varnix?password=x"
                                     << ""
                                     << "~/.pgpass";
    // 70000 lies above 65535, the largest TCP port, so the port is refused even though the URI
    // itself parses.
    QTest::newRow("bad port") << "postgresql://db/varnix?port=70000"
                              << ""
                              << "port \"70000\"";
    QTest::newRow("database with slash") << "postgresql://db/a/b"
                                         << ""
                                         << "holds a \"/\"";
    // The percent-encoded name decodes to "a b", which is refused as a parameter name.
    QTest::newRow("bad parameter") << "postgresql://db/v?a%20b=1"
                                   << ""
                                   << "not a connection parameter";
    QTest::newRow("sqlite without file") << "sqlite:"
                                         << ""
                                         << "no file is named";
    // A non-numeric port after the colon makes the whole text fail as a URI, before any PostgreSQL
    // check runs.
    QTest::newRow("not a URI") << "postgresql://db:port/x"
                               << ""
                               << "not a valid URI";
}

void TestArchiveLocation::parsesLocations()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, message);
    const ArchiveLocationParse parsed = parseArchiveLocation(text);
    // An empty expected text marks a row that must be refused.
    if (shown.isEmpty()) {
        QVERIFY(!parsed.location);
        QVERIFY2(parsed.error.contains(message), qPrintable(parsed.error));
        // A refusal must quote the whole input text, except in the password rows, where echoing
        // the input would leak the password.
        if (!text.contains(QLatin1String("password")) && !text.contains(QLatin1String("secret")))
            QVERIFY2(parsed.error.contains(QStringLiteral("\"%1\"").arg(text)),
                     qPrintable(parsed.error));
        // Checked on every refused row: neither the "=x" password value nor "secret" may reach the
        // message.
        QVERIFY2(!parsed.error.contains(QLatin1String("=x")), qPrintable(parsed.error));
        QVERIFY2(!parsed.error.contains(QLatin1String("secret")), qPrintable(parsed.error));
    } else {
        QVERIFY2(parsed.location, qPrintable(parsed.error));
        // An accepted text must read back in its canonical form, not as typed.
        QCOMPARE(parsed.location->text(), shown);
    }
}

void TestArchiveLocation::connectOptions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("options"); // as handed to libpq

    // When the URI gives neither option, connect_timeout 10 and application_name varnix are added,
    // in that order.
    QTest::newRow("defaults") << "postgresql://db.plant/varnix"
                              << "connect_timeout='10' application_name='varnix'";
    // A given connect_timeout replaces the default 10 instead of being added twice.
    QTest::newRow("own time-out") << "postgresql://db/varnix?connect_timeout=3"
                                  << "connect_timeout='3' application_name='varnix'";
    QTest::newRow("own name, other options")
        << "postgresql://db/varnix?sslmode=require&application_name=line%204"
        << "sslmode='require' application_name='line 4' connect_timeout='10'";
    // %3D decodes to "=", each value is put in single quotes, and a quote inside a value is
    // escaped with a backslash, so -c x='y' becomes '-c x=\'y\''.
    QTest::newRow("quoted value") << "postgresql://db/varnix?options=-c%20x%3D'y'"
                                  << "options='-c x=\\'y\\'' connect_timeout='10' "
                                     "application_name='varnix'";
}

void TestArchiveLocation::connectOptions()
{
    QFETCH(QString, text);
    QFETCH(QString, options);
    const ArchiveLocationParse parsed = parseArchiveLocation(text);
    QVERIFY2(parsed.location, qPrintable(parsed.error));
    QCOMPARE(parsed.location->libpqOptions(), options);
}

void TestArchiveLocation::choosesLocation_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("environment"); // "-": not set
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("chosen"); // DATA: the data folder of the test

    // With no option, environment or setting, the archive defaults to Varnix/archive.sqlite under
    // the data home.
    QTest::newRow("default") << ""
                             << "-"
                             << ""
                             << "sqlite:DATA/Varnix/archive.sqlite";
    QTest::newRow("setting") << ""
                             << "-"
                             << "sqlite:/srv/s.sqlite"
                             << "sqlite:/srv/s.sqlite";
    // The environment variable beats the setting, and the option beats both.
    QTest::newRow("environment over setting") << ""
                                              << "postgresql://h/e"
                                              << "sqlite:/srv/s.sqlite"
                                              << "postgresql://h/e";
    QTest::newRow("option over all") << "sqlite:/srv/o.sqlite"
                                     << "postgresql://h/e"
                                     << "sqlite:/srv/s.sqlite"
                                     << "sqlite:/srv/o.sqlite";
    // A setting of only spaces counts as unset, so the default is chosen.
    QTest::newRow("blank setting") << ""
                                   << "-"
                                   << "  "
                                   << "sqlite:DATA/Varnix/archive.sqlite";
}

void TestArchiveLocation::choosesLocation()
{
    QFETCH(QString, option);
    QFETCH(QString, environment);
    QFETCH(QString, setting);
    QFETCH(QString, chosen);
    // The temporary folder serves as XDG_DATA_HOME, so the default paths land inside it and can be
    // predicted.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(data.path()));
    ScopedEnv archive("VARNIX_ARCHIVE", environment.toUtf8());
    // The "-" rows must see the variable absent, not set to "-", so it is removed after ScopedEnv
    // has set it.
    if (environment == QLatin1String("-"))
        qunsetenv("VARNIX_ARCHIVE");
    const ArchiveLocationParse parsed = chooseArchiveLocation(option, setting);
    QVERIFY2(parsed.location, qPrintable(parsed.error));
    // The DATA placeholder in the expected text is swapped for the real temporary path before
    // comparing.
    QCOMPARE(parsed.location->text(), QString(chosen).replace(QLatin1String("DATA"), data.path()));
    // The spool folder comes from the same data home on every row, whatever location was chosen.
    QCOMPARE(defaultSpoolFolder(), data.path() + QStringLiteral("/Varnix/spool"));
}

QTEST_GUILESS_MAIN(TestArchiveLocation)
#include "tst_archivelocation.moc"
