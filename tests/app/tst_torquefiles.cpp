/*
 * Tests Open and Save of torque files through the main form's menu and toolbar, against a FormRig
 * whose dialogs answer from queued paths and record their messages. patternFile builds byte-varied
 * files with a chosen record count; cellsFromFile cuts the cells each reading should show;
 * openThroughMenu queues a path and then triggers Open. The tests show a byte-exact round trip,
 * downloaded readings saved in their slots, record counts clamped to 200 rows, and refused or
 * cancelled commands that leave the image, the grid and the command states untouched. They also
 * show special save targets left as they were, markup shown as plain characters, and how the file
 * dialog filter is converted.
 */
#include "formrig.h"
#include "testfiles.h"
#include "torquefile.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidgetItem>
#include <QtEndian>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The file layout the tests rely on: the 16-bit little-endian record count sits at byte 344, and
// 128-byte slots start at 380, with slot n at 380 + 128 * n. Slot 200 thus ends at 380 + 128 * 201
// = 26108, inside the 26110-byte file.
constexpr qsizetype kFileSize = 26110;
constexpr qsizetype kRecordCountAt = 344;
constexpr qsizetype kSlotsAt = 380;

// A torque file whose every byte differs from its neighbours, NULs and bytes above 0x7F
// included, with the given RecordCount.
QByteArray patternFile(qint16 count, int seed)
{
    // Neighbouring bytes differ by 7 modulo 256, so no two adjacent bytes are equal, and the
    // values cycle through all 256, NUL and bytes above 0x7F included. The count is written last
    // and overwrites two pattern bytes.
    QByteArray bytes(kFileSize, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + seed) % 256);
    qToLittleEndian<qint16>(count, bytes.data() + kRecordCountAt);
    return bytes;
}

// The five cells of reading n, cut from the file's slot at positions 1-4, 5-12, 13-19, 20-28,
// 29-34.
QStringList cellsFromFile(const QByteArray &file, int n)
{
    // For n = 3 the slot starts at 380 + 384 = 764. The five cells are 4, 8, 7, 9 and 6 bytes
    // wide, 34 in all, and Latin-1 maps each byte to exactly one character.
    const qsizetype slot = kSlotsAt + 128 * n;
    return {QString::fromLatin1(file.mid(slot, 4)), QString::fromLatin1(file.mid(slot + 4, 8)),
            QString::fromLatin1(file.mid(slot + 12, 7)),
            QString::fromLatin1(file.mid(slot + 19, 9)),
            QString::fromLatin1(file.mid(slot + 28, 6))};
}

// The filter string both file dialogs are expected to receive, spelling included.
const QString kFilter = QStringLiteral("Torqe Files(*.trq)|*.trq");
// What a grid row past the file's records shows: five empty cells.
const QStringList kEmptyRow(5, QString());

// Opens `path` through the Open command.
void openThroughMenu(FormRig &rig, const QString &path)
{
    // The answer is queued before the trigger because the dialog opens and takes it during
    // trigger().
    rig.dialogs.openAnswers << path;
    rig.item("MnuOpen")->trigger();
}

} // namespace

class TestTorqueFiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void saveThenOpenRoundTrip();
    void saveAfterDownload();
    void recordCountsInFile_data();
    void recordCountsInFile();
    void openRefused_data();
    void openRefused();
    void cancelKeepsEverything_data();
    void cancelKeepsEverything();
    void saveRefused_data();
    void saveRefused();
    void saveOntoSpecialFiles_data();
    void saveOntoSpecialFiles();
    void markupShownAsCharacters();
    void fileDialogFilter_data();
    void fileDialogFilter();

private:
    // Recreated in init, so each test writes into an empty folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestTorqueFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A file opened from the menu is shown from its bytes alone and is saved back byte for byte. A
// second rig opening the copy gets an equal image.
void TestTorqueFiles::saveThenOpenRoundTrip()
{
    const QByteArray original = patternFile(3, 11);
    QVERIFY(writeBytes(path("original.trq"), original));

    FormRig rig;
    rig.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    openThroughMenu(rig, path("original.trq"));

    QVERIFY(rig.dialogs.messages.isEmpty());
    QCOMPARE(rig.session.torqueImage().toFileBytes(), original);
    QCOMPARE(rig.commandStates(), FormRig::unlockedStates(true));
    QCOMPARE(rig.form.controls().Bar1->text(), QStringLiteral("STATUS"));
    // Opening a file never opens or writes to the tester's port.
    QVERIFY(rig.port->written.isEmpty()); // an opened file is shown without asking the tester
    QCOMPARE(rig.port->opens, 0);
    // The header labels are cut from fixed byte ranges: Label1 from 364 to 379, Label11 from 348
    // to 363, and Label12 from 256 to 257.
    QCOMPARE(rig.form.controls().Label1->text(), QString::fromLatin1(original.mid(364, 16)));
    QCOMPARE(rig.form.controls().Label11->text(), QString::fromLatin1(original.mid(348, 16)));
    QCOMPARE(rig.form.controls().Label12->text(), QString::fromLatin1(original.mid(256, 2)));
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(rig.rowTexts(n), cellsFromFile(original, n));
    // The count is 3, so row 4 stays empty.
    QCOMPARE(rig.rowTexts(4), kEmptyRow);

    // Saved from toolbar button 5 under a name without extension: no extension is added.
    rig.dialogs.saveAnswers << path("copy");
    clickButton(rig.form, 5);
    QVERIFY(rig.dialogs.messages.isEmpty());
    QVERIFY(!QFile::exists(path("copy.trq")));
    QCOMPARE(fileBytes(path("copy")), original);

    FormRig second;
    openThroughMenu(second, path("copy"));
    QCOMPARE(second.session.torqueImage(), rig.session.torqueImage());
    // The open and the save on this rig each passed kFilter. The second rig records its own
    // dialogs separately.
    QCOMPARE(rig.dialogs.filters, QStringList({kFilter, kFilter}));
}

// Twelve downloaded readings fill slots 1 to 12, each padded with spaces to 128 bytes. Slots 13 to
// 200 (188 slots) stay all NUL, and the record count field reads 12.
void TestTorqueFiles::saveAfterDownload()
{
    FormRig rig;
    FakeTester tester(12);
    rig.attach(tester);
    rig.item("MnuDownLoad")->trigger();
    rig.dialogs.saveAnswers << path("download.trq");
    rig.item("MnuSave")->trigger();

    const QByteArray saved = fileBytes(path("download.trq"));
    QCOMPARE(saved.size(), kFileSize);
    QCOMPARE(saved.mid(kSlotsAt + 128 * 1, 128),
             FakeTester::makeReading(1, 2).leftJustified(128, ' '));
    QCOMPARE(saved.mid(kSlotsAt + 128 * 12, 128),
             FakeTester::makeReading(12).leftJustified(128, ' '));
    QCOMPARE(saved.mid(kSlotsAt + 128 * 13, 128 * 188), QByteArray(128 * 188, '\0'));
    QCOMPARE(qFromLittleEndian<qint16>(saved.constData() + kRecordCountAt), qint16(12));
}

// 200 rows fit. A count of 255 shows 200 rows plus one message, and a negative count shows none.
void TestTorqueFiles::recordCountsInFile_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("toldOfRest");
    QTest::newRow("none") << 0 << 0 << false;
    QTest::newRow("three") << 3 << 3 << false;
    QTest::newRow("all that fit") << 200 << 200 << false;
    QTest::newRow("more than fit") << 255 << 200 << true;
    QTest::newRow("negative") << -5 << 0 << false;
}

void TestTorqueFiles::recordCountsInFile()
{
    QFETCH(int, count);
    QFETCH(int, shown);
    QFETCH(bool, toldOfRest);

    // The full file is opened first so that all 200 rows hold text; the second open must clear
    // every row beyond the rows it shows.
    const QByteArray full = patternFile(200, 3);
    const QByteArray file = patternFile(qint16(count), 5);
    QVERIFY(writeBytes(path("full.trq"), full));
    QVERIFY(writeBytes(path("file.trq"), file));
    FormRig rig;
    openThroughMenu(rig, path("full.trq"));
    QCOMPARE(rig.rowTexts(200), cellsFromFile(full, 200));
    openThroughMenu(rig, path("file.trq"));

    for (int row = 1; row <= 200; ++row)
        QCOMPARE(rig.rowTexts(row), row <= shown ? cellsFromFile(file, row) : kEmptyRow);
    // The image keeps the file's own count even when fewer rows are shown, so a save would write
    // it unchanged.
    QCOMPARE(rig.session.torqueImage().toFileBytes(), file); // the count itself is kept
    QCOMPARE(rig.commandStates(), FormRig::unlockedStates(true));
    if (toldOfRest) {
        QCOMPARE(rig.dialogs.messages.size(), 1);
        const QString text = rig.dialogs.messages.first().text;
        // The message names the file by its native path and gives the count 255.
        QVERIFY2(text.contains(QDir::toNativeSeparators(path("file.trq"))) &&
                     text.contains(QLatin1String("255")),
                 qPrintable(text));
    } else {
        QVERIFY(rig.dialogs.messages.isEmpty());
    }
}

void TestTorqueFiles::openRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("earlierImage");
    QTest::newRow("100-byte file") << "short" << true;
    QTest::newRow("empty file") << "empty" << true;
    QTest::newRow("missing file") << "missing" << true;
    QTest::newRow("a folder") << "folder" << true;
    QTest::newRow("100-byte file, nothing open yet") << "short" << false;
    QTest::newRow("a FIFO") << "fifo" << true; // would block the window in open()
    QTest::newRow("a link to a device") << "device" << true;
}

// Every refused open shows one exclamation message naming the path. It leaves the earlier image,
// the command states, the model label and the first four rows exactly as they were, and the same
// holds when nothing was open before. The "missing" kind creates no file at all.
void TestTorqueFiles::openRefused()
{
    QFETCH(QString, kind);
    QFETCH(bool, earlierImage);

    const QByteArray good = patternFile(3, 1);
    QVERIFY(writeBytes(path("good.trq"), good));
    const QString bad = path(kind + ".trq");
    if (kind == QLatin1String("short"))
        QVERIFY(writeBytes(bad, patternFile(3, 2).left(100)));
    else if (kind == QLatin1String("empty"))
        QVERIFY(writeBytes(bad, {}));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(m_dir->path()).mkdir(kind + ".trq"));
    else if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(bad).constData(), 0600) == 0);
    else if (kind == QLatin1String("device"))
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), bad));

    FormRig rig;
    if (earlierImage)
        openThroughMenu(rig, path("good.trq"));
    const TorqueImage before = rig.session.torqueImage();
    const QList<bool> statesBefore = rig.commandStates();
    QList<QStringList> rowsBefore;
    for (int row = 1; row <= 4; ++row)
        rowsBefore << rig.rowTexts(row);
    const QString modelBefore = rig.form.controls().Label1->text();

    openThroughMenu(rig, bad);

    QCOMPARE(rig.dialogs.messages.size(), 1);
    const auto &message = rig.dialogs.messages.first();
    QVERIFY2(message.text.contains(QDir::toNativeSeparators(bad)), qPrintable(message.text));
    QCOMPARE(message.style, vbExclamation);
    QVERIFY(rig.session.torqueImage() == before);
    QCOMPARE(rig.commandStates(), statesBefore);
    QCOMPARE(rig.form.controls().Label1->text(), modelBefore);
    for (int row = 1; row <= 4; ++row)
        QCOMPARE(rig.rowTexts(row), rowsBefore[row - 1]);
}

void TestTorqueFiles::cancelKeepsEverything_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("open") << "MnuOpen";
    QTest::newRow("save") << "MnuSave";
}

// No answer is queued, so the dialog reports a cancel. Two filters were recorded, one for opening
// good.trq and one for the cancelled dialog. The folder listing is unchanged, so a cancelled save
// wrote nothing.
void TestTorqueFiles::cancelKeepsEverything()
{
    QFETCH(QString, command);

    const QByteArray good = patternFile(3, 9);
    QVERIFY(writeBytes(path("good.trq"), good));
    FormRig rig;
    openThroughMenu(rig, path("good.trq"));
    const QList<bool> statesBefore = rig.commandStates();
    const QStringList row1 = rig.rowTexts(1);
    const QStringList filesBefore =
        QDir(m_dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);

    rig.form.findChild<QAction *>(command)->trigger(); // no answer left: the dialog was cancelled

    QCOMPARE(rig.dialogs.filters.size(), 2);
    QVERIFY(rig.dialogs.messages.isEmpty());
    QCOMPARE(rig.session.torqueImage().toFileBytes(), good);
    QCOMPARE(rig.rowTexts(1), row1);
    QCOMPARE(rig.commandStates(), statesBefore);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), filesBefore);
}

void TestTorqueFiles::saveRefused_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("under a regular file") << "file";
    QTest::newRow("read-only folder") << "readonly";
#ifdef Q_OS_LINUX
    QTest::newRow("kernel folder") << "proc"; // refuses new files to root as well
#endif
}

void TestTorqueFiles::saveRefused()
{
    QFETCH(QString, where);

    const QByteArray good = patternFile(3, 4);
    QVERIFY(writeBytes(path("good.trq"), good));
    QString folder;
    // The folder is a regular file, so the target below it cannot be created.
    if (where == QLatin1String("file")) {
        // A path below a regular file cannot be created, not even by root.
        QVERIFY(writeBytes(path("plain"), "x"));
        folder = path("plain");
    } else if (where == QLatin1String("proc")) {
        folder = QStringLiteral("/proc");
    } else {
        folder = path("readonly");
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("readonly")));
        // The folder is left readable and searchable but not writable. The probe finds out whether
        // this user can still write into it; write permission is restored before skipping so
        // QTemporaryDir can remove the folder.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        QFile probe(folder + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user can write into a read-only folder (root)");
        }
    }
    const QString target = folder + QStringLiteral("/saved.trq");

    FormRig rig;
    openThroughMenu(rig, path("good.trq"));
    rig.dialogs.saveAnswers << target;
    rig.item("MnuSave")->trigger();

    QCOMPARE(rig.dialogs.messages.size(), 1);
    const auto &message = rig.dialogs.messages.first();
    QVERIFY2(message.text.contains(QDir::toNativeSeparators(target)), qPrintable(message.text));
    QCOMPARE(message.style, vbExclamation);
    QVERIFY(!QFile::exists(target));
    if (where == QLatin1String("readonly")) {
        // A refused save into the read-only folder must leave no entry behind there, hidden ones
        // included. Write permission is then restored so the folder can be removed.
        QVERIFY(QDir(folder).isEmpty(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QCOMPARE(rig.session.torqueImage().toFileBytes(), good);
    // A failed save keeps the image and leaves the commands unlocked.
    QCOMPARE(rig.commandStates(), FormRig::unlockedStates(true));
}

void TestTorqueFiles::saveOntoSpecialFiles_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason"); // empty: the save succeeds
    QTest::newRow("the null device") << "/dev/null"
                                     << "it is a device";
    QTest::newRow("a copy of the null device") << "node"
                                               << "it is a device";
    QTest::newRow("a FIFO") << "fifo"
                            << "it is a FIFO";
    QTest::newRow("a link to a device") << "link"
                                        << "it is a device";
    QTest::newRow("a read-only file") << "readonly"
                                      << "it is read-only";
    QTest::newRow("a writable file in a read-only folder") << "rofolder"
                                                           << "";
}

// A target that is not a regular file, or not the user's to write, stays exactly as it was; a
// writable file in a read-only folder is saved in place.
void TestTorqueFiles::saveOntoSpecialFiles()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    const QByteArray good = patternFile(3, 5);
    QVERIFY(writeBytes(path("good.trq"), good));
    // Absolute targets are used as given; any other name is placed in the test's folder.
    QString name = target.startsWith(QLatin1Char('/')) ? target : path(target);
    const QByteArray native = QFile::encodeName(name);
    const bool root = ::geteuid() == 0;
    if (target == QLatin1String("node")) {
        if (!root)
            QSKIP("only root can make a device node");
        // Making a character device node needs root, hence the skip above.
        QVERIFY(::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0);
    } else if (target == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (target == QLatin1String("link")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), name));
    } else if (target == QLatin1String("readonly")) {
        if (root)
            QSKIP("root may write any file");
        QVERIFY(writeBytes(name, "earlier"));
        QVERIFY(QFile::setPermissions(name, QFile::ReadOwner));
    } else if (target == QLatin1String("rofolder")) {
        if (root)
            QSKIP("root may write into a read-only folder");
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("ro")));
        name = path("ro/saved.trq");
        QVERIFY(writeBytes(name, "earlier"));
        QVERIFY(QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::ExeOwner));
    }
    // lstat examines a link itself rather than its target. Comparing mode, device number and inode
    // afterwards shows the entry was neither replaced nor changed.
    struct stat before;
    QVERIFY(::lstat(QFile::encodeName(name).constData(), &before) == 0);

    FormRig rig;
    openThroughMenu(rig, path("good.trq"));
    rig.dialogs.saveAnswers << name;
    rig.item("MnuSave")->trigger();
    // Write permission on "ro" is restored for every row. For rows without that folder the call
    // just fails and changes nothing.
    QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // An empty reason means the save must succeed: the existing writable file is rewritten in
    // place, which needs no new entry in its read-only folder.
    if (reason.isEmpty()) {
        QVERIFY(rig.dialogs.messages.isEmpty());
        QCOMPARE(fileBytes(name), good);
        return;
    }
    QCOMPARE(rig.dialogs.messages.size(), 1);
    const QString text = rig.dialogs.messages.first().text;
    // The message quotes the target path and then gives the reason after a colon.
    QVERIFY2(text.contains(QStringLiteral("\"%1\": %2").arg(name, reason)), qPrintable(text));
    struct stat after;
    QVERIFY(::lstat(QFile::encodeName(name).constData(), &after) == 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(rig.session.torqueImage().toFileBytes(), good);
}

// A file of spaces holds HTML-like text in its header fields and in reading 1. The labels must use
// plain text and show the characters as they are. The 8 bytes "<a href=" split across the first
// two cells, 4 and 4, and the rest of the 8-byte second cell stays spaces.
void TestTorqueFiles::markupShownAsCharacters()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("markup.trq"));
    QByteArray file(kFileSize, ' ');
    file.replace(256, 2, "<b");
    file.replace(258, 20, QByteArray("<b>Peak</b>").leftJustified(20));
    file.replace(348, 16, QByteArray("<i>y</i>").leftJustified(16));
    file.replace(364, 16, QByteArray("<b>x</b>").leftJustified(16));
    qToLittleEndian<qint16>(1, file.data() + kRecordCountAt);
    file.replace(kSlotsAt + 128, 8, "<a href=");
    QVERIFY(writeBytes(path, file));

    FormRig rig;
    openThroughMenu(rig, path);
    for (QLabel *label :
         {rig.form.controls().Label1, rig.form.controls().Label11, rig.form.controls().Label12})
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(rig.form.controls().Label1->text(), QStringLiteral("<b>x</b>        "));
    QCOMPARE(rig.form.controls().Label11->text(), QStringLiteral("<i>y</i>        "));
    QCOMPARE(rig.form.controls().Label12->text(), QStringLiteral("<b"));
    // The 20-byte field at 258 is shown on the first tree node after a "Mode : " prefix, padding
    // kept.
    QCOMPARE(rig.form.controls().nodes[0]->text(0), QStringLiteral("Mode : <b>Peak</b>         "));
    QCOMPARE(rig.form.controls().gridText(1, 0), QStringLiteral("<a h"));
    QCOMPARE(rig.form.controls().gridText(1, 1), QStringLiteral("ref=    "));
}

// A "description|pattern" filter is shown unchanged when the description already ends in the
// pattern. Otherwise the pattern is appended in parentheses after a space.
void TestTorqueFiles::fileDialogFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("shown");
    QTest::newRow("torque files") << QString::fromLatin1(kTorqueFileFilter)
                                  << QStringLiteral("Torqe Files(*.trq)");
    QTest::newRow("pattern not in the description")
        << QStringLiteral("Text|*.txt") << QStringLiteral("Text (*.txt)");
    QTest::newRow("another pattern in the description")
        << QStringLiteral("Torqe Files(*.trq)|*.dat")
        << QStringLiteral("Torqe Files(*.trq) (*.dat)");
}

// The file dialogs offer one file type, shown exactly as designed.
void TestTorqueFiles::fileDialogFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, shown);
    QCOMPARE(qtFileFilter(filter), shown);

    QFileDialog dialog;
    // With Qt's own dialog, nameFilters reports Qt's parse of the string, so the check does not
    // depend on a platform dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(qtFileFilter(filter));
    QCOMPARE(dialog.nameFilters(), QStringList{shown});
}

QTEST_MAIN(TestTorqueFiles)
#include "tst_torquefiles.moc"
