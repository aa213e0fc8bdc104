#pragma once

#include "torqueimage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// Column titles of the readings table and of the export's title row.
inline const std::array<QString, 5> kReadingTitles = {
    QStringLiteral("Index"), QStringLiteral("Torque Data"), QStringLiteral("Unit"),
    QStringLiteral("Date"), QStringLiteral("Time")};

// Bytes as shown on screen and in the spreadsheet: one character per byte (Latin-1).
inline QString shownText(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes);
}

// `text` with its control characters (C0, DEL, C1) replaced by U+FFFD: for a terminal, which
// would act on them, and for text files and messages, which have no place for them.
QString withoutControls(QString text);

// A level in the sign-position format: one blank before a zero or positive value, "-" before a
// negative one (50 -> " 50", -3 -> "-3").
QString signPositionLevel(qint16 level);

// The five columns of a reading slot, cut at positions 1-4, 5-12, 13-19, 20-28, 29-34, untrimmed.
std::array<QByteArray, 5> readingColumns(QByteArrayView slot);

// Reading numbers as ranges: "3, 5-7, 12" for 3, 5, 6, 7, 12 (ascending input).
QString numberRanges(const QList<int> &numbers);

// Outcome texts shared by the window and varnix-cli, so both say the same words.
// "Reading 4 of 5 did not arrive from the tester; its row is left empty." (plural for several).
QString missingReadingsText(const QList<int> &missing, int total);
// `holder` ("The tester", or a quoted file name) claims more readings than the image holds.
QString cappedReadingsText(const QString &holder, int recordCount);
// Status bar text of a download that ended with readings missing.
QString incompleteStatusText(int missingCount, int total);

// The end of a download in words. Lines are separated by CR LF, as the window's designed texts
// are; the command line prints them as lines of their own.
// The system block did not arrive: the designed text, then `why`.
QString dumpFailedText(const QString &why);
// The operator stopped the download.
QString downloadStoppedText();
// Readings that did not arrive for one reason; `reason` is what failed for the first of them.
struct MissingReadings {
    QList<int> readings; // ascending
    QString reason;
};
// Which readings did not arrive and why, ending in the designed advice to download again
// (`stopped`: without it, after downloadStoppedText()).
QString missingReadingsReport(const QList<int> &missing, int total,
                              const QList<MissingReadings> &reasons, bool stopped);
// The tester holds more readings than the image: readings 201 and up stayed in the tester.
QString readingsLeftInTesterText(int recordCount);

// An offset from UTC in seconds as "+01:00" or "-03:30".
QString utcOffsetText(int seconds);
// Local time with its offset from UTC and the zone's name, so a reader elsewhere knows the hour:
// "2026-12-13 08:15:00 UTC+01:00 (CET)".
QString localTimeText(const QDateTime &when);
// Where a downloaded image came from: "Download from COM1 at <localTimeText>".
QString downloadSourceText(const QString &port, const QDateTime &when);

// Texts of the ten settings tree nodes, in node order 1..10, fields untrimmed.
QStringList settingsNodeTexts(const TorqueImage &image);
