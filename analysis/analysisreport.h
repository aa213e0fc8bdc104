#pragma once

#include "statistics.h"
#include "torqueimage.h"

#include <QDateTime>
#include <QString>

class QPagedPaintDevice;

// Everything a report shows. Texts typed by the operator and bytes from the tester or a file are
// drawn as plain text.
struct ReportContent {
    TorqueImage image;
    Limits limits; // applied to `limitUnit` (the main unit when empty)
    QByteArray limitUnit;
    QString limitSource; // where the limits came from, as the window names it
    QString operatorName;
    QString toolId;
    QString note;
    QDateTime created; // date and time of the report
    QString
        source; // where the readings came from: a torque file's path or a download; may be empty
};

// The report's identifier: its local creation time and a digest of its readings and note
// ("R-20261213-081500-3FA2C1").
QString reportId(const ReportContent &content);

// Draws the report on a paged device (a PDF writer or a printer), starting new pages as needed
// (PageLayout): report id, time and source, identity and settings, limits and their source,
// operator, tool and note, the figures per unit, a chart of the readings with the limits and the
// mean and a histogram per unit, and every reading with its verdict. Returns false when the device
// could not be painted on.
bool paintReport(QPagedPaintDevice &device, const ReportContent &content);

// Writes the report as a PDF at `path`, following the write rules of every file the program
// writes (userfiles.h): never a FIFO, a device, a folder or a socket, also behind a link; the
// file appears only when complete and a failure leaves any earlier file as it was. Returns an
// empty string on success, otherwise a message naming the file and what failed.
[[nodiscard]] QString writeReportPdf(const QString &path, const ReportContent &content);
