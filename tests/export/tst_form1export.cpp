#include "form1.h"
#include "memoryport.h"
#include "scripteddialogs.h"
#include "session.h"
#include "torquefile.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

// "&Export To Excel" and the "savetext" button on the real window: disabled until an image is
// there, then each writes a new workbook and hands it to the desktop, leaving the window alone.
class TestForm1Export : public QObject {
    Q_OBJECT
private slots:
    void exportFromMenuAndToolbar();
};

void TestForm1Export::exportFromMenuAndToolbar()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("exports"));
    qputenv("VARNIX_EXPORT_DIR", QFile::encodeName(folder));

    TorqueImage image;
    image.Model.store("TQ-50");
    for (int n = 1; n <= 3; ++n)
        image.storeRecord(n, QByteArray::number(n).rightJustified(4) +
                                 "  12.345N-m    12/12/26 134510");
    image.RecordCount = 3;
    const QString file = dir.filePath(QStringLiteral("three.trq"));
    QCOMPARE(writeTorqueFile(file, image), QString());

    Session session(std::make_unique<MemoryPort>());
    ScriptedDialogs dialogs;
    Form1 form(session, dialogs);
    form.show();
    auto *menu = form.findChild<QAction *>(QStringLiteral("MnuExport"));
    QAction *button = form.controls().button(7);
    QVERIFY(menu && button);
    QCOMPARE(menu->text(), QStringLiteral("&Export To Excel"));
    QCOMPARE(button->data().toString(), QStringLiteral("savetext"));
    QVERIFY(!menu->isEnabled());
    QVERIFY(!button->isEnabled());

    dialogs.openAnswers << file;
    form.findChild<QAction *>(QStringLiteral("MnuOpen"))->trigger();
    QVERIFY(menu->isEnabled());
    QVERIFY(button->isEnabled());
    const TorqueImage opened = session.torqueImage();
    const QString status = form.controls().Bar1->text();

    menu->trigger();
    QTest::mouseClick(form.controls().Toolbar1->widgetForAction(button), Qt::LeftButton);

    const QStringList workbooks = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(workbooks.size(), 2);
    QCOMPARE(dialogs.openedUrls.size(), 2);
    QVERIFY(dialogs.openedUrls[0] != dialogs.openedUrls[1]);
    for (const QUrl &url : dialogs.openedUrls)
        QVERIFY2(workbooks.contains(QFileInfo(url.toLocalFile()).fileName()),
                 qPrintable(url.toString()));
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(session.torqueImage() == opened);
    QCOMPARE(form.controls().Bar1->text(), status);
    QVERIFY(menu->isEnabled());
    qunsetenv("VARNIX_EXPORT_DIR");
}

QTEST_MAIN(TestForm1Export)
#include "tst_form1export.moc"
