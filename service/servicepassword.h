#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The password of the service mode. It lives in the per-user settings (organisation and
// application "Varnix", key kSettingsKey) as a salted PBKDF2-HMAC-SHA256 hash in the form
// "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>". Without a stored value the shipped
// default hash applies. The clear text is never stored.
namespace ServicePassword {

inline constexpr char kSettingsKey[] = "Service/Password";
// The work factor of the hashes the program stores. A stored count from it up to ten times it is
// usable; one below is too weak to keep, one above would hold every attempt for minutes.
inline constexpr int kIterations = 100000;
inline constexpr int kMaxIterations = 10 * kIterations;
// The longest password, in UTF-8 bytes.
inline constexpr int kMaxBytes = 1024;

// For tests only: hashes stored from now on take `iterations` rounds, and stored counts from
// `iterations` up are usable, so that suites need not pay the full work factor on every check.
void setIterationsForTests(int iterations);

// The password in `bytes` as typed at a terminal or read from a file: nullopt, with the reason in
// `error`, when it is not UTF-8 text or is longer than kMaxBytes.
std::optional<QString> fromInput(const QByteArray &bytes, QString *error);

// True when `typed` is the service password, compared byte for byte (UTF-8, nothing trimmed) in
// constant time. A stored value that cannot be read as a hash matches nothing.
bool matches(const QString &typed);

// Empty when the stored value is usable or absent; otherwise a message naming the settings file
// and the remedy, since such a value makes every attempt fail.
QString storedValueProblem();

// Stores a new password with a fresh random salt. False, with the reason in `error`, when the
// password is empty or too long, or the settings could not be written. The settings file is
// readable by its owner only.
bool store(const QString &password, QString *error = nullptr);

// Removes a stored password, so the shipped default applies again.
bool reset(QString *error = nullptr);

// The settings file that holds the password (for messages and tests).
QString settingsFileName();

// PBKDF2 with HMAC-SHA256 (RFC 8018), `length` bytes of output.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations,
                        int length);

} // namespace ServicePassword
