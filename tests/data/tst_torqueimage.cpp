#include "torquefile.h"
#include "torqueimage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <sys/resource.h>

static TorqueFileRead readTorqueFileAt(const QString &path)
{
    return readTorqueFile(path);
}

class TestTorqueImage : public QObject {
    Q_OBJECT
private slots:
    void startsAllZero();
    void storeCutsOrPads_data();
    void storeCutsOrPads();
    void slotBounds_data();
    void slotBounds();
    void heldReadings_data();
    void heldReadings();
    void fileFormAtHandWrittenOffsets();
    void fileRoundTripIsByteExact();
    void readTorqueFile_data();
    void readTorqueFile();
    void writeReplacesOnlyAfterCompleteWrite();
    void interruptedWriteKeepsThePreviousFile();
};

void TestTorqueImage::startsAllZero()
{
    const TorqueImage image;
    QCOMPARE(image.toFileBytes(), QByteArray(26110, '\0'));
    QCOMPARE(image.RecordCount, 0);
    QCOMPARE(image.Model.read(), QByteArray(16, '\0'));
}

void TestTorqueImage::storeCutsOrPads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("unit");    // width 10
    QTest::addColumn<QByteArray>("firmVer"); // width 2
    QTest::newRow("shorter is padded")
        << QByteArray("Kgf-m") << QByteArray("Kgf-m     ") << QByteArray("Kg");
    QTest::newRow("empty is all spaces") << QByteArray() << QByteArray(10, ' ') << QByteArray("  ");
    QTest::newRow("longer is cut")
        << QByteArray("12345678901234567890") << QByteArray("1234567890") << QByteArray("12");
    QTest::newRow("bytes stay bytes")
        << QByteArray("\x00\xb5\xff\r", 4) << QByteArray("\x00\xb5\xff\r      ", 10)
        << QByteArray("\x00\xb5", 2);
}

void TestTorqueImage::storeCutsOrPads()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, unit);
    QFETCH(QByteArray, firmVer);
    TorqueImage image;
    image.Unit.store(text);
    image.FirmVer.store(text);
    QCOMPARE(image.Unit.read(), unit);
    QCOMPARE(image.FirmVer.read(), firmVer);
}

void TestTorqueImage::slotBounds_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<bool>("valid");
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("0") << 0 << true;
    QTest::newRow("1") << 1 << true;
    QTest::newRow("200") << 200 << true;
    QTest::newRow("201") << 201 << false;
    QTest::newRow("255") << 255 << false;
}

void TestTorqueImage::slotBounds()
{
    QFETCH(int, slot);
    QFETCH(bool, valid);
    TorqueImage image;
    const QByteArray before = image.toFileBytes();
    QCOMPARE(image.storeRecord(slot, "reading"), valid);
    QCOMPARE(image.record(slot),
             valid ? QByteArray("reading").leftJustified(128, ' ') : QByteArray());
    if (!valid)
        QCOMPARE(image.toFileBytes(), before);
}

void TestTorqueImage::heldReadings_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("capped");
    QTest::newRow("negative") << -5 << 0 << false;
    QTest::newRow("0") << 0 << 0 << false;
    QTest::newRow("200") << 200 << 200 << false;
    QTest::newRow("201") << 201 << 200 << true;
    QTest::newRow("255") << 255 << 200 << true;
}

void TestTorqueImage::heldReadings()
{
    QFETCH(int, count);
    QFETCH(int, held);
    QFETCH(bool, capped);
    TorqueImage image;
    image.RecordCount = qint16(count);
    QCOMPARE(image.heldReadings(), held);
    QCOMPARE(image.readingsCapped(), capped);
}

static TorqueImage fixtureImage()
{
    TorqueImage image;
    QByteArray block;
    for (int b = 0; b < 256; ++b)
        block.append(char(b));
    image.SysDump.store(block);
    image.FirmVer.store("\xb5\x01");
    image.Mode.store("FirstPeak");
    image.Unit.store("N-m");
    image.AutoMemory.store("Used");
    image.ARLevel = 50;
    image.GNGUpLevel = -2;
    image.GNGLowLevel = 165;
    image.GNGSound.store("With Sound");
    image.DecimalPlace.store("Shift -2 Digit");
    image.RecordCount = 200;
    image.ReplyFlag = -1;
    image.MBSerial.store(QByteArrayView("SN\x00\xff", 4));
    image.Model.store("<b>x</b>");
    image.storeRecord(0, "slot zero");
    image.storeRecord(1, "   1   12.34N-m    12-12-26 13:45");
    image.storeRecord(200, QByteArray(128, '\xfe'));
    image.Reserved = -32768;
    return image;
}

void TestTorqueImage::fileFormAtHandWrittenOffsets()
{
    const QByteArray f = fixtureImage().toFileBytes();
    QCOMPARE(f.size(), 26110);
    QCOMPARE(f.mid(0, 4), QByteArray("\x00\x01\x02\x03", 4));
    QCOMPARE(f.mid(255, 1), QByteArray("\xff"));
    QCOMPARE(f.mid(256, 2), QByteArray("\xb5\x01"));
    QCOMPARE(f.mid(258, 20), QByteArray("FirstPeak").leftJustified(20, ' '));
    QCOMPARE(f.mid(278, 10), QByteArray("N-m       "));
    QCOMPARE(f.mid(288, 10), QByteArray("Used      "));
    QCOMPARE(f.mid(298, 2), QByteArray("\x32\x00", 2)); // 50
    QCOMPARE(f.mid(300, 2), QByteArray("\xfe\xff", 2)); // -2
    QCOMPARE(f.mid(302, 2), QByteArray("\xa5\x00", 2)); // 165
    QCOMPARE(f.mid(304, 20), QByteArray("With Sound          "));
    QCOMPARE(f.mid(324, 20), QByteArray("Shift -2 Digit      "));
    QCOMPARE(f.mid(344, 2), QByteArray("\xc8\x00", 2)); // 200
    QCOMPARE(f.mid(346, 2), QByteArray("\xff\xff", 2)); // -1
    QCOMPARE(f.mid(348, 16), QByteArray("SN\x00\xff            ", 16));
    QCOMPARE(f.mid(364, 16), QByteArray("<b>x</b>        "));
    QCOMPARE(f.mid(380, 128), QByteArray("slot zero").leftJustified(128, ' '));
    QCOMPARE(f.mid(508, 5), QByteArray("   1 "));
    QCOMPARE(f.mid(636, 128), QByteArray(128, '\0')); // slot 2 never written
    QCOMPARE(f.mid(25980, 128), QByteArray(128, '\xfe'));
    QCOMPARE(f.mid(26108, 2), QByteArray("\x00\x80", 2)); // -32768
}

void TestTorqueImage::fileRoundTripIsByteExact()
{
    QTemporaryDir dir;
    const TorqueImage image = fixtureImage();
    const QString path = dir.filePath(QStringLiteral("fixture")); // no extension added
    QCOMPARE(writeTorqueFile(path, image), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), image.toFileBytes());
    const auto read = readTorqueFileAt(path);
    QVERIFY2(read.image, qPrintable(read.error));
    QVERIFY(*read.image == image);
}

void TestTorqueImage::readTorqueFile_data()
{
    QTest::addColumn<QByteArray>("content"); // "DIR" makes a folder, "MISSING" no file
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("missing") << QByteArray("MISSING") << false << QString("Cannot open");
    QTest::newRow("folder") << QByteArray("DIR") << false << QString("folder");
    QTest::newRow("empty") << QByteArray() << false << QString("holds 0 bytes");
    QTest::newRow("100 bytes") << QByteArray(100, 'x') << false << QString("holds 100 bytes");
    QTest::newRow("26109 bytes") << QByteArray(26109, 'x') << false << QString("26109");
    QTest::newRow("26110 bytes") << QByteArray(26110, 'x') << true << QString();
    QTest::newRow("40000 bytes") << QByteArray(40000, 'x') << true << QString();
}

void TestTorqueImage::readTorqueFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);
    QFETCH(QString, errorPart);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.trq"));
    if (content == "DIR") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("file.trq")));
    } else if (content != "MISSING") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const auto read = readTorqueFileAt(path);
    QCOMPARE(bool(read.image), accepted);
    if (accepted) {
        QCOMPARE(read.image->toFileBytes(), content.left(26110));
    } else {
        QVERIFY2(read.error.contains(errorPart), qPrintable(read.error));
        QVERIFY2(read.error.contains(path), qPrintable(read.error));
    }
}

void TestTorqueImage::writeReplacesOnlyAfterCompleteWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.trq"));
    QCOMPARE(writeTorqueFile(path, fixtureImage()), QString());
    const QByteArray before = fixtureImage().toFileBytes();

    // A folder that cannot take the new file: the old one stays as it was.
    const QString missingFolder = dir.filePath(QStringLiteral("gone/new.trq"));
    const QString error = writeTorqueFile(missingFolder, TorqueImage());
    QVERIFY(error.contains(missingFolder));
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), before);
}

void TestTorqueImage::interruptedWriteKeepsThePreviousFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.trq"));
    TorqueImage old = fixtureImage();
    QCOMPARE(writeTorqueFile(path, old), QString());

    // The disk "fills up" after 10000 bytes of any file this process writes.
    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 10000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    TorqueImage changed;
    changed.Model.store("new");
    const QString error = writeTorqueFile(path, changed);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY2(error.contains(path), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old.toFileBytes());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.trq"});
}

QTEST_GUILESS_MAIN(TestTorqueImage)
#include "tst_torqueimage.moc"
