#include "ptyline.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// One byte at 9600 baud, 8N1: ten bit times.
constexpr std::chrono::microseconds kByteTime{1042};
constexpr qsizetype kPacedChunk = 4;
constexpr std::chrono::milliseconds kPiecePause{25};
// After a held-back part has been read, so the program's next poll sees it alone.
constexpr std::chrono::milliseconds kHoldPause{300};
// Before the line is closed in the middle of a reply.
constexpr std::chrono::milliseconds kClosePause{50};
// Between a whole reply and the hang-up after it: less than the program's poll interval.
constexpr std::chrono::milliseconds kHangUpPause{5};
// How long to wait for the program to read a held-back part before going on anyway.
constexpr std::chrono::milliseconds kReadWaitLimit{1500};

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

PtyLine::PtyLine(SimOptions::Delivery delivery, int pieceSize, QString link)
    : m_delivery(delivery)
    , m_pieceSize(pieceSize)
    , m_link(std::move(link))
{}

PtyLine::~PtyLine()
{
    closeLine();
}

bool PtyLine::openPty(int &master, int &slave, QString &device)
{
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        m_error = systemError("posix_openpt");
        return false;
    }
    const char *name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || !(name = ptsname(master))) {
        m_error = systemError("grantpt/unlockpt/ptsname");
        ::close(master);
        return false;
    }
    device = QFile::decodeName(name);
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        m_error = systemError(name);
        ::close(master);
        return false;
    }
    // Raw, so nothing is echoed or translated while the program has the port closed; the
    // program's own settings are restored to these when it closes the port.
    termios settings{};
    tcgetattr(slave, &settings);
    cfmakeraw(&settings);
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    tcsetattr(slave, TCSANOW, &settings);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    return true;
}

bool PtyLine::pointLink()
{
    if (m_link.isEmpty())
        return true;
    const QByteArray link = QFile::encodeName(m_link);
    struct stat info {};
    if (lstat(link.constData(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        m_error = QStringLiteral("%1 exists and is not a symbolic link").arg(m_link);
        return false;
    }
    // A new link renamed over the old one: the path never points nowhere.
    const QByteArray temporary = link + ".new" + QByteArray::number(getpid());
    ::unlink(temporary.constData());
    if (::symlink(QFile::encodeName(m_device).constData(), temporary.constData()) != 0 ||
        ::rename(temporary.constData(), link.constData()) != 0) {
        m_error = systemError(link.constData());
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

QString PtyLine::open()
{
    if (!openPty(m_master, m_slave, m_device))
        return {};
    if (!pointLink()) {
        closeLine();
        return {};
    }
    return m_link.isEmpty() ? m_device : m_link;
}

QString PtyLine::reopen()
{
    int master = -1;
    int slave = -1;
    QString device;
    const bool opened = openPty(master, slave, device);
    closeLine();
    if (!opened)
        return {};
    m_master = master;
    m_slave = slave;
    m_device = device;
    if (!pointLink()) {
        closeLine();
        return {};
    }
    return m_link.isEmpty() ? m_device : m_link;
}

void PtyLine::closeLine()
{
    m_queue.clear();
    m_finishQueue = false;
    m_headStarted = false;
    m_waitingForRead = false;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = -1;
    m_slave = -1;
    removeLink();
}

void PtyLine::removeLink()
{
    if (m_link.isEmpty() || m_device.isEmpty())
        return;
    const QByteArray link = QFile::encodeName(m_link);
    char target[4096];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n > 0 && QFile::decodeName(QByteArray(target, n)) == m_device)
        ::unlink(link.constData());
}

QByteArray PtyLine::read()
{
    QByteArray received;
    if (m_master < 0)
        return received;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return received;
}

int PtyLine::slaveQueued() const
{
    int n = 0;
    if (m_slave < 0 || ioctl(m_slave, FIONREAD, &n) != 0)
        return 0;
    return n;
}

void PtyLine::appendSegment(const QByteArray &bytes, qsizetype gluedTail, bool afterRead,
                            std::chrono::microseconds firstGap)
{
    if (bytes.isEmpty())
        return;
    gluedTail = std::min(gluedTail, bytes.size());
    const QByteArray body = bytes.chopped(gluedTail);
    qsizetype pieceSize = body.size();
    if (m_delivery == SimOptions::Delivery::Pieces)
        pieceSize = m_pieceSize;
    else if (m_delivery == SimOptions::Delivery::Paced)
        pieceSize = kPacedChunk;

    QList<QByteArray> pieces;
    for (qsizetype i = 0; i < body.size(); i += pieceSize)
        pieces << body.mid(i, pieceSize);
    if (pieces.isEmpty())
        pieces << QByteArray();
    pieces.last() += bytes.right(gluedTail);

    for (qsizetype i = 0; i < pieces.size(); ++i) {
        Chunk chunk;
        chunk.bytes = pieces.at(i);
        if (m_delivery == SimOptions::Delivery::Paced)
            chunk.gap = kByteTime * chunk.bytes.size();
        else if (m_delivery == SimOptions::Delivery::Pieces && i > 0)
            chunk.gap = kPiecePause;
        if (i == 0 && afterRead) {
            chunk.afterRead = true;
            chunk.gap = kHoldPause;
        } else if (i == 0) {
            chunk.gap += firstGap;
        }
        m_queue << chunk;
    }
}

void PtyLine::send(const Reply &reply)
{
    if (!m_finishQueue || m_queue.isEmpty()) {
        m_queue.clear();
        m_headStarted = false;
        m_waitingForRead = false;
        m_lastDue = Clock::now();
        m_finishQueue = false;
    }
    if (reply.delayMs > 0 || !reply.junk.isEmpty())
        m_finishQueue = true;
    const std::chrono::microseconds delay = std::chrono::milliseconds(reply.delayMs);

    const bool cut = reply.closeAfter >= 0;
    const QByteArray bytes = cut ? reply.bytes.left(reply.closeAfter) : reply.bytes;
    const qsizetype gluedTail = cut ? 0 : reply.gluedTail;
    if (reply.holdAfter > 0 && reply.holdAfter < bytes.size()) {
        appendSegment(bytes.left(reply.holdAfter), 0, false, delay);
        appendSegment(bytes.mid(reply.holdAfter), gluedTail, true);
    } else {
        appendSegment(bytes, gluedTail, false, delay);
    }
    if (!cut && !reply.junk.isEmpty()) {
        Chunk junk;
        junk.bytes = reply.junk;
        junk.gap = std::chrono::milliseconds(reply.junkAfterMs);
        m_queue << junk;
    }
    if (!cut && reply.hangUp) {
        Chunk close;
        close.gap = kHangUpPause;
        close.close = true;
        m_queue << close;
    }
    if (cut) {
        Chunk close;
        close.afterRead = true;
        close.gap = kClosePause;
        close.close = true;
        m_queue << close;
    }
}

bool PtyLine::service()
{
    while (!m_queue.isEmpty() && m_master >= 0) {
        const auto now = Clock::now();
        Chunk &head = m_queue.first();
        if (!m_headStarted) {
            m_headStarted = true;
            m_headDue = m_lastDue + head.gap;
            if (head.afterRead) {
                m_waitingForRead = true;
                // Bytes written to the master reach the slave's queue a moment later.
                m_readCheckFrom = now + 5ms;
                m_readDeadline = now + kReadWaitLimit;
            }
        }
        if (m_waitingForRead) {
            if (now < m_readCheckFrom || (slaveQueued() > 0 && now < m_readDeadline))
                return false;
            m_waitingForRead = false;
            m_headDue = now + head.gap;
        }
        if (now < m_headDue)
            return false;
        while (!head.bytes.isEmpty()) {
            const ssize_t n = ::write(m_master, head.bytes.constData(), head.bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false; // full: wantsWrite() asks for POLLOUT
            head.bytes.remove(0, n);
        }
        const bool close = head.close;
        m_lastDue = m_headDue;
        m_queue.removeFirst();
        m_headStarted = false;
        if (m_queue.isEmpty())
            m_finishQueue = false;
        if (close) {
            m_queue.clear();
            return true;
        }
    }
    return false;
}

int PtyLine::msUntilDue() const
{
    if (m_queue.isEmpty())
        return -1;
    if (!m_headStarted)
        return 0;
    if (m_waitingForRead)
        return 2;
    const auto left = m_headDue - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool PtyLine::wantsWrite() const
{
    return !m_queue.isEmpty() && m_headStarted && !m_waitingForRead && Clock::now() >= m_headDue &&
           !m_queue.first().bytes.isEmpty();
}
