#include "scripteddialogs.h"
#include "torqueimage.h"
#include "workbookexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

TorqueImage threeReadings()
{
    TorqueImage image;
    image.FirmVer.store("12");
    image.Model.store("TQ-50");
    image.MBSerial.store("SN 1");
    for (int n = 1; n <= 3; ++n)
        image.storeRecord(n, QByteArray::number(n).rightJustified(4) +
                                 "  12.345N-m    12/12/26 134510");
    image.RecordCount = 3;
    return image;
}

} // namespace

class TestWorkbookExport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void exportsAndOpens();
    void secondExportIsNewFile();
    void nothingToOpenWith();
    void unwritableFolder();

private:
    QString files() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

void TestWorkbookExport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->filePath(QStringLiteral("exports/new")); // created by the export
    qputenv("VARNIX_EXPORT_DIR", QFile::encodeName(m_folder));
}

void TestWorkbookExport::cleanup()
{
    qunsetenv("VARNIX_EXPORT_DIR");
    m_dir.reset();
}

QString TestWorkbookExport::files() const
{
    return QDir(m_folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
        .join('|');
}

void TestWorkbookExport::exportsAndOpens()
{
    QCOMPARE(WorkbookExport::exportFolder(), m_folder);
    ScriptedDialogs dialogs;
    WorkbookExport exporter;
    QVERIFY(!exporter.run(threeReadings(), dialogs, nullptr).isEmpty());

    const QString path = exporter.lastWorkbook();
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_folder).absoluteFilePath());
    static const QRegularExpression name(
        QStringLiteral(R"(^Torque data \d{4}-\d\d-\d\d \d{6}\.xlsx$)"));
    QVERIFY2(name.match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));
    QCOMPARE(files(), QFileInfo(path).fileName());
    QFile workbook(path);
    QVERIFY(workbook.open(QIODevice::ReadOnly));
    QCOMPARE(workbook.read(2), QByteArray("PK"));

    QCOMPARE(dialogs.openedUrls, QList<QUrl>{QUrl::fromLocalFile(path)});
    QVERIFY(dialogs.messages.isEmpty());
}

void TestWorkbookExport::secondExportIsNewFile()
{
    ScriptedDialogs dialogs;
    WorkbookExport exporter;
    QVERIFY(!exporter.run(threeReadings(), dialogs, nullptr).isEmpty());
    const QString first = exporter.lastWorkbook();
    QVERIFY(!exporter.run(threeReadings(), dialogs, nullptr).isEmpty());
    const QString second = exporter.lastWorkbook();

    QVERIFY(second != first);
    QVERIFY(QFileInfo::exists(first));
    QVERIFY(QFileInfo::exists(second));
    QCOMPARE(
        QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    QCOMPARE(dialogs.openedUrls,
             (QList<QUrl>{QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
    QVERIFY(dialogs.messages.isEmpty());
}

void TestWorkbookExport::nothingToOpenWith()
{
    ScriptedDialogs dialogs;
    dialogs.openUrlResult = false;
    WorkbookExport exporter;
    const QString path = exporter.run(threeReadings(), dialogs, nullptr);

    QCOMPARE(path, exporter.lastWorkbook());
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(dialogs.openedUrls, QList<QUrl>{QUrl::fromLocalFile(path)});
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages[0].style, vbExclamation);
    QVERIFY2(dialogs.messages[0].text.contains(QDir::toNativeSeparators(path)),
             qPrintable(dialogs.messages[0].text));
}

void TestWorkbookExport::unwritableFolder()
{
    QFile blocker(m_dir->filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Even root cannot create a folder below a regular file.
    m_folder = blocker.fileName() + QStringLiteral("/exports");
    qputenv("VARNIX_EXPORT_DIR", QFile::encodeName(m_folder));

    ScriptedDialogs dialogs;
    WorkbookExport exporter;
    QVERIFY(exporter.run(threeReadings(), dialogs, nullptr).isEmpty());

    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(dialogs.messages[0].style, vbExclamation);
    const QString text = dialogs.messages[0].text;
    QVERIFY2(text.contains(QDir::toNativeSeparators(m_folder) + QStringLiteral("/Torque data ")) &&
                 text.contains(QStringLiteral(".xlsx")),
             qPrintable(text));
    QVERIFY(dialogs.openedUrls.isEmpty());
    QVERIFY(exporter.lastWorkbook().isEmpty());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("blocker")});
}

QTEST_MAIN(TestWorkbookExport)
#include "tst_workbookexport.moc"
