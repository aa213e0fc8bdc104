// The tool register on both back ends (global rows "sqlite" and "postgresql"): tools, their
// corrections, checks and signatures are events, survive closing and reopening the archive, and
// keep a chain that verifies; refused input stores nothing.

#include "archive.h"
#include "archivebackends.h"
#include "testimage.h"
#include "testtool.h"
#include "toolregister.h"

#include <QTest>
#include <QTimeZone>
#include <QUuid>

namespace {

// Turns torque texts into a check image by passing them through inUnit and then toolCheckImage.
TorqueImage imageOf(const QList<QByteArray> &torques)
{
    return toolCheckImage(inUnit(torques));
}

// Fixed offset of 3600 seconds, used to prove that stored times keep their UTC offset after
// reopening.
const QTimeZone kZone(3600);

} // namespace

// Each test function runs once per global row, so every case is exercised on both the SQLite and
// PostgreSQL back ends.
class TstToolRegister : public QObject {
    Q_OBJECT

private slots:
    // The global rows added here make QTest repeat the whole class for each back end.
    void initTestCase_data();
    void initTestCase();
    void cleanupTestCase();
    void init();

    void survivesReopen();
    void refusesAndStoresNothing_data();
    void refusesAndStoresNothing();
    void sourceIsTheArchivedDownload();

private:
    std::unique_ptr<Archive> open(const ArchiveLocation &location);
    qint64 eventCount(Archive &archive);

    ArchiveBackends m_backends;
};

void TstToolRegister::initTestCase_data()
{
    ArchiveBackends::addRows();
}

void TstToolRegister::initTestCase()
{
    QVERIFY2(m_backends.start(ArchiveBackends::Home::Own), qPrintable(m_backends.errorString()));
}

void TstToolRegister::cleanupTestCase()
{
    QVERIFY2(m_backends.stop(), qPrintable(m_backends.errorString()));
}

void TstToolRegister::init()
{
    // Runs before every test function on every global row; a failure stops that function.
    QVERIFY2(m_backends.beginTest(), qPrintable(m_backends.errorString()));
}

// Returns null when opening fails, and logs the reason with qWarning so a later QVERIFY failure
// has a cause in the output.
std::unique_ptr<Archive> TstToolRegister::open(const ArchiveLocation &location)
{
    ArchiveOpen opened = Archive::open(location);
    if (!opened.archive)
        qWarning("%s", qPrintable(opened.error));
    return std::move(opened.archive);
}

// Counts every event in the archive; the refusal tests compare this count before and after to
// prove nothing was stored.
qint64 TstToolRegister::eventCount(Archive &archive)
{
    return archive.events().events.size();
}

// The inner block writes through one Archive and destroys it at its end, so everything read
// afterwards must come from storage.
void TstToolRegister::survivesReopen()
{
    const ArchiveLocation location = m_backends.freshLocation();
    // Kept outside the block so the reopened archive can be compared against the ids and hashes
    // from the first session.
    QString checkEvent;
    QString checkHash;
    {
        std::unique_ptr<Archive> archive = open(location);
        QVERIFY(archive);
        ToolRegister reg(*archive);
        QVERIFY2(reg.addTool(wrenchW17()).ok(), "W-17");
        // SD-3 is built from W-17 with no range start or typed tolerance and class D, so its
        // tolerance has to come from the class.
        Tool driver = wrenchW17();
        driver.id = QStringLiteral("SD-3");
        driver.maximum = 5;
        driver.rangeStart.reset();
        driver.typedTolerance.reset();
        driver.toolClass = ToolClass::D;
        QVERIFY(reg.addTool(driver).ok());
        Tool corrected = wrenchW17();
        corrected.intervalDays = 180;
        const AppendResult correction =
            reg.correctTool(corrected, QStringLiteral("interval shortened after a drop"));
        QVERIFY2(correction.ok(), qPrintable(correction.error));

        // Two readings per point turn the six readings into three points of two readings each; the
        // saved verdict is expected to be Fail.
        CheckSettings settings;
        settings.perPoint = 2;
        settings.checked = QDateTime(QDate(2026, 12, 13), QTime(10, 15), kZone);
        settings.temperature = 22;
        CheckResult result;
        // runCheck signals success with an empty string, and so does sourceOf below.
        QCOMPARE(runCheck(corrected, imageOf({"20.1", "19.9", "62.6", "60.0", "100.2", "99.9"}),
                          settings, &result),
                 QString());
        CheckSource source;
        // These bytes are not yet in the archive, so sourceOf stores an import event; it is one of
        // the six events counted at the end.
        QCOMPARE(reg.sourceOf(imageOf({"20.1"}).toFileBytes(), QStringLiteral("w17.trq"), &source),
                 QString());
        const AppendResult saved = reg.saveCheck(result, source);
        QVERIFY2(saved.ok(), qPrintable(saved.error));
        checkEvent = saved.event->eventId;
        checkHash = saved.event->hash;
        // The full name carries extra spaces that are collapsed on storage, as the read-back "Ann
        // Smith" shows.
        const AppendResult signature = reg.sign(
            checkEvent, QStringLiteral("  Ann   Smith "), QStringLiteral("approved"),
            QDateTime(QDate(2026, 12, 13), QTime(10, 20, 5), kZone), QStringLiteral("ann"));
        QVERIFY2(signature.ok(), qPrintable(signature.error));
    }

    std::unique_ptr<Archive> archive = open(location);
    QVERIFY(archive);
    const RegisterRead read = ToolRegister(*archive).read();
    QCOMPARE(read.error, QString());
    QCOMPARE(read.tools.size(), 2);
    // Tools come back sorted by id, so "SD-3" comes before "W-17".
    QCOMPARE(read.tools[0].tool.id, QStringLiteral("SD-3")); // by id
    QVERIFY(!read.tools[0].lastCheck);
    QVERIFY(read.tools[0].due(QDate(2026, 12, 13)));
    QCOMPARE(toleranceOf(read.tools[0].tool).percent, 6.0); // class D up to 10 N·m

    const ToolState &state = read.tools[1];
    Tool expected = wrenchW17();
    expected.intervalDays = 180;
    QCOMPARE(state.tool, expected);
    // History holds the add and then the correction, and the correction's corrects field points at
    // the tool's own event id.
    QCOMPARE(state.history.size(), 2);
    QCOMPARE(state.history[1].corrects, state.eventId);
    QCOMPARE(state.history[1].reason, QStringLiteral("interval shortened after a drop"));
    QVERIFY(state.lastCheck);
    QCOMPARE(state.lastCheck->eventId, checkEvent);
    QCOMPARE(state.lastCheck->hash, checkHash);
    QCOMPARE(state.lastCheck->verdict, CheckVerdict::Fail);
    // 180 days after 2026-12-13 is 2027-06-11: 18 days to the end of December, plus 31+28+31+30+31
    // through May, plus 11.
    QCOMPARE(state.lastCheck->nextDue, QDate(2027, 6, 11));
    QCOMPARE(state.lastCheck->checked, QDateTime(QDate(2026, 12, 13), QTime(10, 15), kZone));
    QCOMPARE(state.lastCheck->checked.offsetFromUtc(), 3600);
    // A tool becomes due on its next-due date, not the day before.
    QVERIFY(!state.due(QDate(2027, 6, 10)));
    QVERIFY(state.due(QDate(2027, 6, 11)));
    // The check records the correction event, not the original add, as the tool version it was run
    // against.
    QCOMPARE(state.lastCheck->content.value(QStringLiteral("tool_event")).toString(),
             state.history[1].eventId);
    const QJsonObject source = state.lastCheck->content.value(QStringLiteral("source")).toObject();
    QCOMPARE(source.value(QStringLiteral("file")).toString(), QStringLiteral("w17.trq"));
    QVERIFY(!source.value(QStringLiteral("download_event")).toString().isEmpty());

    QCOMPARE(state.lastCheck->signatures.size(), 1);
    const CheckSignature &signature = state.lastCheck->signatures.first();
    QCOMPARE(signature.fullName, QStringLiteral("Ann Smith"));
    QCOMPARE(signature.loginName, QStringLiteral("ann"));
    QCOMPARE(signature.meaning, QStringLiteral("approved"));
    QCOMPARE(signature.signedAt, QDateTime(QDate(2026, 12, 13), QTime(10, 20, 5), kZone));
    QCOMPARE(signature.signedAt.offsetFromUtc(), 3600);
    QCOMPARE(signature.checkHash, checkHash);

    // verify walks the whole stored chain; a broken link shows up in problem or error.
    const VerifyResult verified = archive->verify();
    QVERIFY2(verified.ok, qPrintable(verified.problem + verified.error));
    QCOMPARE(verified.count, 6); // 2 tools, a correction, the import, the check, the signature
}

// An empty message, as in "sign unknown", accepts any non-empty error, since every string contains
// "".
void TstToolRegister::refusesAndStoresNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");

    QTest::newRow("id taken") << "add W-17"
                              << "The tool id W-17 is taken";
    QTest::newRow("maximum zero") << "add maximum 0"
                                  << "maximum 0 is not above zero";
    QTest::newRow("tolerance 100") << "add tolerance 100"
                                   << "tolerance 100 % is outside";
    QTest::newRow("correction without reason") << "correct no reason"
                                               << "needs a reason";
    QTest::newRow("correction of an unknown tool") << "correct unknown"
                                                   << "not in the register";
    QTest::newRow("correction changing nothing") << "correct same"
                                                 << "already has these values";
    QTest::newRow("check of an unknown tool") << "check unknown"
                                              << "not in the register";
    QTest::newRow("sign an unknown event") << "sign unknown"
                                           << "";
    QTest::newRow("sign a tool event") << "sign tool"
                                       << "is not a check";
    QTest::newRow("sign with another meaning") << "sign meaning"
                                               << "\"reviewed\" is not a meaning";
    QTest::newRow("sign without a name") << "sign no name"
                                         << "needs the signer's full name";
}

void TstToolRegister::refusesAndStoresNothing()
{
    QFETCH(QString, action);
    QFETCH(QString, message);
    // Each row starts from a fresh archive holding W-17 and one saved check, so the sign and
    // correct actions have real events to refer to.
    std::unique_ptr<Archive> archive = open(m_backends.freshLocation());
    QVERIFY(archive);
    ToolRegister reg(*archive);
    const AppendResult added = reg.addTool(wrenchW17());
    QVERIFY(added.ok());
    CheckResult result;
    CheckSettings settings;
    settings.perPoint = 1;
    QCOMPARE(runCheck(wrenchW17(), imageOf({"20", "60", "100"}), settings, &result), QString());
    // An empty CheckSource saves the check without a source.
    const AppendResult saved = reg.saveCheck(result, {});
    QVERIFY(saved.ok());
    const qint64 before = eventCount(*archive);

    Tool tool = wrenchW17();
    AppendResult outcome;
    if (action == QLatin1String("add W-17")) {
        // Only the maximum differs, so the refusal can come from nothing but the id clash.
        tool.maximum = 50;
        outcome = reg.addTool(tool);
    } else if (action == QLatin1String("add maximum 0")) {
        tool.id = QStringLiteral("W-18");
        tool.maximum = 0;
        tool.rangeStart.reset();
        outcome = reg.addTool(tool);
    } else if (action == QLatin1String("add tolerance 100")) {
        tool.id = QStringLiteral("W-18");
        tool.typedTolerance = 100;
        outcome = reg.addTool(tool);
    } else if (action == QLatin1String("correct no reason")) {
        tool.maximum = 120;
        // A reason made only of spaces counts as no reason.
        outcome = reg.correctTool(tool, QStringLiteral("  "));
    } else if (action == QLatin1String("correct unknown")) {
        tool.id = QStringLiteral("W-99");
        outcome = reg.correctTool(tool, QStringLiteral("typo"));
    } else if (action == QLatin1String("correct same")) {
        // The tool is passed unchanged, so the correction would change nothing.
        outcome = reg.correctTool(tool, QStringLiteral("typo"));
    } else if (action == QLatin1String("check unknown")) {
        // The check result was computed for W-17; renaming its tool afterwards points it at a tool
        // the register does not hold.
        result.tool.id = QStringLiteral("W-99");
        outcome = reg.saveCheck(result, {});
    } else if (action == QLatin1String("sign unknown")) {
        // A fresh random UUID cannot match any stored event.
        outcome = reg.sign(QUuid::createUuid().toString(QUuid::WithoutBraces),
                           QStringLiteral("Ann Smith"), QStringLiteral("checked"));
    } else if (action == QLatin1String("sign tool")) {
        // The add event of W-17 is a tool event, so it cannot be signed as a check.
        outcome =
            reg.sign(added.event->eventId, QStringLiteral("Ann Smith"), QStringLiteral("checked"));
    } else if (action == QLatin1String("sign meaning")) {
        outcome =
            reg.sign(saved.event->eventId, QStringLiteral("Ann Smith"), QStringLiteral("reviewed"));
    } else if (action == QLatin1String("sign no name")) {
        outcome = reg.sign(saved.event->eventId, QStringLiteral(" "), QStringLiteral("checked"));
    } else {
        QFAIL("unknown action");
    }
    QVERIFY(!outcome.ok());
    QVERIFY(!outcome.error.isEmpty());
    QVERIFY2(outcome.error.contains(message), qPrintable(outcome.error));
    // A refused action must leave the event count and W-17's stored values exactly as they were.
    QCOMPARE(eventCount(*archive), before);
    QCOMPARE(ToolRegister(*archive).read().tool(QStringLiteral("W-17"))->tool, wrenchW17());
}

// sourceOf finds bytes that are already archived as a download by their content and reuses that
// event; unknown bytes are stored as a new import event.
void TstToolRegister::sourceIsTheArchivedDownload()
{
    std::unique_ptr<Archive> archive = open(m_backends.freshLocation());
    QVERIFY(archive);
    const QByteArray bytes = imageOf({"20.0", "60.0", "100.0"}).toFileBytes();
    DownloadInput input;
    input.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    input.source = EventKind::kDownload;
    input.fileName = QStringLiteral("bench.trq");
    input.torqueFile = bytes;
    QVERIFY(archive->archiveDownload(input).ok());
    const qint64 before = eventCount(*archive);

    ToolRegister reg(*archive);
    CheckSource source;
    // No file name is passed; the name is taken from the archived download.
    QCOMPARE(reg.sourceOf(bytes, {}, &source), QString());
    QCOMPARE(source.downloadEventId, input.eventId);
    QCOMPARE(source.fileName, QStringLiteral("bench.trq"));
    QCOMPARE(source.fileSha256, ArchiveHash::sha256(bytes));
    // The bytes were already held, so nothing is stored again.
    QCOMPARE(eventCount(*archive), before); // held already: nothing stored again

    // Bytes never archived before lead to exactly one new import event with its own id.
    const QByteArray other = imageOf({"20.5"}).toFileBytes();
    CheckSource imported;
    QCOMPARE(reg.sourceOf(other, QStringLiteral("other.trq"), &imported), QString());
    QVERIFY(!imported.downloadEventId.isEmpty());
    QVERIFY(imported.downloadEventId != input.eventId);
    QCOMPARE(eventCount(*archive), before + 1);
    const AppendResult stored = archive->event(imported.downloadEventId);
    QVERIFY(stored.ok());
    QCOMPARE(stored.event->kind, EventKind::kImport);
}

QTEST_GUILESS_MAIN(TstToolRegister)
#include "tst_toolregister.moc"
