#pragma once

#include "toolcheck.h"

#include <QDateTime>
#include <QList>
#include <QString>

class QPagedPaintDevice;

// A signature on a check: who signed, what the signature means, when, and the hash of the
// check event it signs.
struct CheckSignature {
    QString loginName;
    QString fullName; // as typed by the signer
    QString meaning;  // "checked" or "approved"
    QDateTime signedAt;
    QString checkHash; // SHA-256 of the signed check event, hex
};

// The number of hex digits of a hash printed on paper, enough to find the event again.
inline constexpr int kShortHashLength = 12;

// Everything a tool-check certificate shows.
struct CertificateContent {
    CheckResult check;
    QString checkHash; // hash of the check's archive event, hex; empty when not archived
    QList<CheckSignature> signatures;
};

// Draws the certificate on a paged device (a PDF writer or a printer): tool and tolerance with
// its source, tester, operator, date and time with zone, environment, a table per test point,
// the overall verdict, the next due date, signatures, a signing block and "Page x of y".
// Returns false when the device could not be painted on.
bool paintCertificate(QPagedPaintDevice &device, const CertificateContent &content);

// Writes the certificate as a PDF at `path`. The file appears only when complete; a failure
// leaves any earlier file as it was. Returns an empty string on success, otherwise a message
// naming the file and what failed.
QString writeCertificatePdf(const QString &path, const CertificateContent &content);

// Date and time with its zone, as the certificate and the register print them:
// "2026-12-13 10:15:00 +01:00".
QString zonedTimeText(const QDateTime &time);
