#include "servicepassword.h"

#include "programsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>

namespace ServicePassword {
namespace {

constexpr char kScheme[] = "pbkdf2-sha256";
constexpr int kSaltLength = 16;
constexpr int kHashLength = 32;

int g_iterations = kIterations; // lowered by tests only

// The shipped service password, as a salted hash only.
constexpr char kDefaultHash[] = "pbkdf2-sha256$100000$qHXiEUT9cbKHeM+nWhsfOQ==$"
                                "yihtzUwfwBBqFaXjYjG5Xbh9Ki+d9JYnEV8MI0hbuTA=";

struct StoredHash {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

// Empty when `text` is a usable hash; otherwise what is wrong with it.
QString parse(const QString &text, StoredHash &out)
{
    const QStringList parts = text.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String(kScheme))
        return QStringLiteral("is not a password hash");
    bool ok = false;
    out.iterations = parts[1].toInt(&ok);
    if (!ok)
        return QStringLiteral("is not a password hash");
    if (out.iterations < g_iterations || out.iterations > kMaxIterations)
        return QStringLiteral("is a hash of %1 rounds, outside the usable %2 to %3")
            .arg(parts[1])
            .arg(g_iterations)
            .arg(kMaxIterations);
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !hash || (*salt).isEmpty() || (*hash).size() != kHashLength)
        return QStringLiteral("is not a password hash");
    out.salt = *salt;
    out.hash = *hash;
    return {};
}

// The file that will hold the hash is made readable by its owner only before anything is
// written to it; Qt keeps a file's permissions when it replaces it.
void keepPrivate(const QString &fileName)
{
    if (!QFileInfo::exists(fileName)) {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        const int fd = ::open(QFile::encodeName(fileName).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    QFile::setPermissions(fileName, QFile::ReadOwner | QFile::WriteOwner);
}

QString format(int iterations, const QByteArray &salt, const QByteArray &hash)
{
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(kScheme))
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

// Takes the same time for every pair of equal-length inputs, wherever they differ.
bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool syncStatus(QSettings &settings, QString *error)
{
    const QString problem = saveSettings(settings);
    if (problem.isEmpty())
        return true;
    if (error)
        *error = problem;
    return false;
}

} // namespace

// PBKDF2 with HMAC-SHA256 (RFC 8018, 5.2). QPasswordDigestor computes the same but lives in Qt
// Network, a library (and a dozen more behind it) that every start of the window would load for
// this alone.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations,
                        int length)
{
    QMessageAuthenticationCode hmac(QCryptographicHash::Sha256, password);
    QByteArray key;
    for (quint32 block = 1; key.size() < length; ++block) {
        const char index[4] = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
        hmac.reset();
        hmac.addData(salt);
        hmac.addData(index, 4);
        QByteArray u = hmac.result();
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            hmac.reset();
            hmac.addData(u);
            u = hmac.result();
            for (qsizetype j = 0; j < t.size(); ++j)
                t[j] = char(t[j] ^ u[j]);
        }
        key += t;
    }
    return key.left(length);
}

void setIterationsForTests(int iterations)
{
    g_iterations = iterations;
}

std::optional<QString> fromInput(const QByteArray &bytes, QString *error)
{
    if (bytes.size() > kMaxBytes) {
        if (error)
            *error = QStringLiteral("The password is longer than %1 bytes.").arg(kMaxBytes);
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        if (error)
            *error = QStringLiteral("The password is not UTF-8 text; type it in a UTF-8 terminal "
                                    "or give it as UTF-8.");
        return std::nullopt;
    }
    return text;
}

bool matches(const QString &typed)
{
    const QString stored = programSettings()
                               .value(QLatin1String(kSettingsKey), QLatin1String(kDefaultHash))
                               .toString();
    StoredHash expected;
    if (!parse(stored, expected).isEmpty())
        return false;
    const QByteArray actual =
        pbkdf2Sha256(typed.toUtf8(), expected.salt, expected.iterations, kHashLength);
    return equalInConstantTime(actual, expected.hash);
}

QString storedValueProblem()
{
    QSettings settings = programSettings();
    if (!settings.contains(QLatin1String(kSettingsKey)))
        return {};
    StoredHash stored;
    const QString problem = parse(settings.value(QLatin1String(kSettingsKey)).toString(), stored);
    if (problem.isEmpty())
        return {};
    return QStringLiteral("The service password in %1 (%2) %3, so no password can match it. Set "
                          "the password with \"varnix-cli service-password\", or remove that "
                          "entry to restore the factory password.")
        .arg(programSettingsFile(), QLatin1String(kSettingsKey), problem);
}

bool store(const QString &password, QString *error)
{
    if (password.isEmpty()) {
        if (error)
            *error = QStringLiteral("The service password cannot be empty.");
        return false;
    }
    if (password.toUtf8().size() > kMaxBytes) {
        if (error)
            *error = QStringLiteral("The service password is longer than %1 bytes.").arg(kMaxBytes);
        return false;
    }
    QByteArray salt(kSaltLength, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray hash = pbkdf2Sha256(password.toUtf8(), salt, g_iterations, kHashLength);
    QSettings settings = programSettings();
    // Without a file name the settings file is not a regular file and stays as it is.
    const bool regular = !settings.fileName().isEmpty();
    if (regular)
        keepPrivate(settings.fileName());
    settings.setValue(QLatin1String(kSettingsKey), format(g_iterations, salt, hash));
    const bool written = syncStatus(settings, error);
    if (regular)
        keepPrivate(settings.fileName());
    return written;
}

bool reset(QString *error)
{
    QSettings settings = programSettings();
    settings.remove(QLatin1String(kSettingsKey));
    return syncStatus(settings, error);
}

QString settingsFileName()
{
    return programSettingsFile();
}

} // namespace ServicePassword
