#pragma once

#include "archivelocation.h"
#include "pgserver.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// Both back ends of the archive for a suite whose every test runs once on each (global rows
// "sqlite" and "postgresql"): a private PostgreSQL server for the whole suite, a temporary folder
// for each test and a fresh, empty archive of the current back end on request.
//
//     void initTestCase_data() { ArchiveBackends::addRows(); }
//     void initTestCase() { QVERIFY2(m_backends.start(), qPrintable(m_backends.errorString())); }
//     void cleanupTestCase() { QVERIFY2(m_backends.stop(), ...); }
//     void init() { QVERIFY2(m_backends.beginTest(), ...); }
class ArchiveBackends {
public:
    enum class Home {
        Inherited, // the process keeps the environment it was started with
        Own, // the process gets a home and XDG folders of the suite's own and no VARNIX_ARCHIVE
    };

    // The global rows: column "postgres", false for "sqlite", true for "postgresql".
    static void addRows();

    // Starts the server, and with Home::Own points this process's home at the suite's own
    // folder, so nothing the archive writes by default can reach the user's. False with
    // errorString().
    bool start(Home home = Home::Inherited);
    bool stop();
    // Reads the current global row and gives the test a new, empty folder; on PostgreSQL it
    // starts the server again if an earlier test stopped it. False with errorString().
    bool beginTest();

    bool postgres() const { return m_postgres; }
    // The current test's folder.
    QString path() const;
    QString filePath(const QString &name) const;
    PgServer &server() { return m_pg; }
    QString errorString() const { return m_error; }

    // A fresh, empty archive: a new database on the server, or a new SQLite file in the test's
    // folder. Its location text, or an empty string with errorString().
    QString freshLocationText();
    // The same, parsed; an empty location (with a warning naming what failed) on failure.
    ArchiveLocation freshLocation();

private:
    PgServer m_pg;
    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_postgres = false;
    int m_archives = 0;
    QString m_error;
};
