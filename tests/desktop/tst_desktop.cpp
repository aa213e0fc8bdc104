// The window under a real X server with a window manager, where the frame around the client
// area is known only some time after the window is mapped. Run through desktop.sh.

#include "analysiswindow.h"
#include "formrig.h"
#include "scopedenv.h"
#include "serialcommport.h"
#include "simtester.h"
#include "testimage.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>
#include <vector>

namespace {

// Outer size of the window at its minimum, in pixels (10000 x 8595 twips at 15 a pixel).
const QSize kMinimumOuter(667, 573);

// Client area plus the frame extents the window manager reports.
QSize outerSize(const Form1 &form)
{
    return form.windowHandle()->frameGeometry().size();
}

bool near(QSize a, QSize b)
{
    return qAbs(a.width() - b.width()) <= 1 && qAbs(a.height() - b.height()) <= 1;
}

QString describe(const Form1 &form)
{
    const QMargins frame = form.windowHandle()->frameMargins();
    return QStringLiteral("client %1x%2, frame %3,%4,%5,%6, outer %7x%8")
        .arg(form.width())
        .arg(form.height())
        .arg(frame.left())
        .arg(frame.top())
        .arg(frame.right())
        .arg(frame.bottom())
        .arg(outerSize(form).width())
        .arg(outerSize(form).height());
}

// Shows the window as main() does and waits until the window manager has framed it.
bool showFramed(Form1 &form)
{
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return false;
    return QTest::qWaitFor([&] { return !form.windowHandle()->frameMargins().isNull(); }, 10000);
}

// Form_Resize's layout for an outer size in pixels (Width and Height are 15 times them).
void verifyLayout(const Form1 &form, QSize outer)
{
    QCOMPARE(form.controls().Frame1->x(), outer.width() - 307); // Width - Frame1.Width - 150
    QCOMPARE(form.controls().Grid1->width(), outer.width() - 311);
    QCOMPARE(form.controls().Grid1->height(), outer.height() - 97); // Height - 1455
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void outerSizeAtStart();
    void snapsBackToMinimum_data();
    void snapsBackToMinimum();
    void findTesterThenEnter();
    void limitsInUseWhole_data();
    void limitsInUseWhole();
};

void TestDesktop::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("VARNIX_DESKTOP"))
        QSKIP("needs Xvfb and openbox; tests/desktop/desktop.sh runs this test on them");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestDesktop::outerSizeAtStart()
{
    FormRig rig;
    Form1 &form = rig.form;
    QVERIFY2(showFramed(form), "the window manager did not frame the window");

    QTRY_VERIFY2(near(outerSize(form), kMinimumOuter), qPrintable(describe(form)));
    QVERIFY2(form.size() != outerSize(form), qPrintable(describe(form))); // framed indeed
    QTRY_COMPARE(form.controls().Grid1->height(), outerSize(form).height() - 97);
    verifyLayout(form, outerSize(form));
}

void TestDesktop::snapsBackToMinimum_data()
{
    QTest::addColumn<QSize>("request"); // outer size
    QTest::addColumn<QSize>("expected");
    QTest::newRow("narrower") << QSize(600, 700) << QSize(667, 700);
    QTest::newRow("lower") << QSize(800, 500) << QSize(800, 573);
    QTest::newRow("larger") << QSize(900, 750) << QSize(900, 750);
}

// Resized through the window manager, the outer size keeps the minimum in the offending
// direction only, and the layout follows the outer size.
void TestDesktop::snapsBackToMinimum()
{
    QFETCH(QSize, request);
    QFETCH(QSize, expected);
    FormRig rig;
    Form1 &form = rig.form;
    QVERIFY2(showFramed(form), "the window manager did not frame the window");
    QTRY_VERIFY2(near(outerSize(form), kMinimumOuter), qPrintable(describe(form)));

    const QMargins frame = form.windowHandle()->frameMargins();
    form.resize(request.shrunkBy(frame));

    QTRY_VERIFY2(near(outerSize(form), expected), qPrintable(describe(form)));
    QTRY_COMPARE(form.controls().Grid1->height(), outerSize(form).height() - 97);
    verifyLayout(form, outerSize(form));
}

// Find Tester ends long before its progress dialog would show; the result box is on top, Enter
// (sent where the keyboard's would go) closes it, and the next Down Load reads the tester.
void TestDesktop::findTesterThenEnter()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("tester3"));
    SimTester sim({"--link", link, "--model", "DESK-TEST", "--readings", "2"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    std::vector<std::unique_ptr<ScopedEnv>> com;
    for (int n = 1; n <= 6; ++n) {
        static const QByteArrayList names{"VARNIX_COM1", "VARNIX_COM2", "VARNIX_COM3",
                                          "VARNIX_COM4", "VARNIX_COM5", "VARNIX_COM6"};
        const QString device = n == 3 ? link : dir.filePath(QStringLiteral("unplugged%1").arg(n));
        com.push_back(std::make_unique<ScopedEnv>(names[n - 1].constData(), device.toLocal8Bit()));
    }

    Session session{std::make_unique<SerialCommPort>()};
    session.setIntervals(5, 1000);
    SystemDialogs dialogs;
    Form1 form(session, dialogs);
    form.timer1().setInterval(1);
    form.setPortSource([] { return QList<DetectedPort>{}; });
    QVERIFY2(showFramed(form), "the window manager did not frame the window");

    // The operator presses Enter once a box is up, into whatever window has the focus.
    int presses = 0;
    bool progressOverBox = false;
    QTimer hand;
    hand.setInterval(50);
    connect(&hand, &QTimer::timeout, &form, [&] {
        QMessageBox *box = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *b = qobject_cast<QMessageBox *>(widget); b && b->isVisible())
                box = b;
        }
        // Once the window manager has given a dialog the focus (the box, or anything that
        // came over it); the main window holding it means the box is not up yet.
        QWindow *focus = QGuiApplication::focusWindow();
        if (!box || !focus || focus == form.windowHandle())
            return;
        for (QWidget *widget : QApplication::topLevelWidgets())
            progressOverBox =
                progressOverBox || (qobject_cast<QProgressDialog *>(widget) && widget->isVisible());
        if (++presses > 3) {
            box->done(QMessageBox::Ok); // Enter went elsewhere: end the box so the test ends
            return;
        }
        QTest::keyClick(focus, Qt::Key_Return);
    });
    hand.start();

    form.controls().MnuFindTester->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!form.findingTester() && presses > 0, 20000);
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(presses, 1);
    QVERIFY(!progressOverBox);
    QCOMPARE(form.controls().Bar1->text(),
             QStringLiteral("STATUS : Tester found on COM3 (%1)").arg(link));

    presses = 0;
    form.controls().MnuDownLoad->trigger();
    QCOMPARE(presses, 0); // no box
    QCOMPARE(form.controls().Bar1->text(), QStringLiteral("STATUS : Download complete"));
    QCOMPARE(form.controls().Label1->text(), QStringLiteral("DESK-TEST       "));
}

void TestDesktop::limitsInUseWhole_data()
{
    QTest::addColumn<int>("source"); // LimitSource
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("capacity");
    QTest::addColumn<QString>("begins");
    QTest::newRow("no limits") << int(LimitSource::None) << QString() << QString() << "No limits";
    QTest::newRow("typed, refused")
        << int(LimitSource::Typed) << "abc" << QString() << "Typed by the operator";
    QTest::newRow("Go-NoGo, applied") << int(LimitSource::GoNoGo) << QString() << "12345.678"
                                      << "Tester's Go-NoGo levels: 40% and 60%";
    QTest::newRow("Go-NoGo, no capacity") << int(LimitSource::GoNoGo) << QString() << QString()
                                          << "Tester's Go-NoGo levels - not used";
}

// The "In use" text wraps and every line of it shows, at the smallest size the analysis window
// is usable at (1024x700) and with the desktop's own fonts.
void TestDesktop::limitsInUseWhole()
{
    QFETCH(int, source);
    QFETCH(QString, lower);
    QFETCH(QString, capacity);
    QFETCH(QString, begins);
    MemoryPort *port = new MemoryPort;
    Session session{std::unique_ptr<CommPort>(port)};
    ScriptedDialogs dialogs;
    session.replaceImage(TestImage().model("TQ-200").unit("lbf-in").goNoGo(40, 60).readings(
        {"10.5", "11.25", "9.75"}, "lbf-in"));
    AnalysisWindow window(session, dialogs);
    window.resize(1024, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto type = [&](const char *name, const QString &text) {
        auto *edit = window.findChild<QLineEdit *>(QLatin1String(name));
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    };
    auto *choice = window.findChild<QComboBox *>(QStringLiteral("limitSource"));
    choice->setCurrentIndex(int(LimitSource::Typed));
    emit choice->activated(int(LimitSource::Typed));
    type("limitLower", lower);
    choice->setCurrentIndex(source);
    emit choice->activated(source);
    if (source == int(LimitSource::GoNoGo))
        type("limitCapacity", capacity);

    auto *label = window.findChild<QLabel *>(QStringLiteral("limitSourceText"));
    QVERIFY2(label->text().startsWith(begins), qPrintable(label->text()));
    // Laid out again after the text changed: every wrapped line inside the label, the label
    // inside its group, and the group inside the window.
    QTRY_VERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 high, the text needs %2: %3")
                                .arg(label->height())
                                .arg(label->heightForWidth(label->width()))
                                .arg(label->text())));
    const QRect inGroup(label->mapTo(label->parentWidget(), QPoint()), label->size());
    QVERIFY(label->parentWidget()->contentsRect().contains(inGroup));
    const QRect inWindow(label->mapTo(&window, QPoint()), label->size());
    QVERIFY(window.rect().contains(inWindow));
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
