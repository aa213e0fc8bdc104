#pragma once

#include "commport.h"
#include "torqueimage.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>

// Why the last command exchange did not succeed.
enum class ExchangeFailure {
    None,
    Busy,        // another exchange was still waiting; nothing was sent
    PortError,   // the port could not be opened
    NoReply,     // nothing at all came back before the time-out
    BadBlock,    // a system dump reply whose block is not 128 bytes
    Aborted,     // the program is ending
    Unreadable,  // bytes came back, but not this command's reply (see lastError())
    LineLost,    // the line was lost while waiting
    WriteFailed, // the command could not be sent
    Stopped,     // the operator stopped the download
};

// The program-wide state: the measurement image, the receive buffer, the selected port, the port
// component and the two exchange timers. main() creates one and hands it to the windows; every
// test builds its own. Lives on the event thread only.
//
// Every device command is one exchange: open the port, empty RxBuffer, send a line ending in CR,
// poll the port into RxBuffer every TTimer tick until the command's own reply (its echo, data,
// trailer CR "OK" CR) is found in it or OTimer fires, cut, close the port. Bytes before the echo
// and replies to other commands are passed over, never taken for the reply. The wait runs a
// nested event loop that sleeps until the next event; OTimer ends it 2000 ms after the command
// was sent. Only one exchange runs at a time; a second one is refused (Busy).
class Session : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollInterval = 10;   // TTimer, ms
    static constexpr int kReplyTimeout = 2000; // OTimer, ms

    explicit Session(std::unique_ptr<CommPort> port, QObject *parent = nullptr);
    ~Session() override;

    TorqueImage &torqueImage() { return m_image; }
    const TorqueImage &torqueImage() const { return m_image; }
    const QByteArray &rxBuffer() const { return m_rxBuffer; }

    qint16 myComPort() const { return m_myComPort; }
    // A detected port chosen instead of COM1..COM6 (MyComPort is then 0): the path it is opened
    // by. Empty while a COM port is chosen.
    const QString &myPortDevice() const { return m_myPortDevice; }
    // The one way to choose the port every exchange uses: COM port n (1..6, mapped as the
    // port menu maps it) or a device by its path. Closes the port if it was open.
    void selectPort(int n);
    void selectPort(const QString &device);
    bool portOpen() const { return m_port->portOpen(); }

    QTimer &tTimer() { return m_tTimer; }
    QTimer &oTimer() { return m_oTimer; }
    // Tests shorten the intervals; the defaults are 10 and 2000 ms.
    void setIntervals(int pollMs, int timeoutMs);
    int replyTimeout() const { return m_oTimer.interval(); }

    // "DUMP SYS": true only when a 128-byte block arrived and was decoded into the image.
    // Starts a new download: clears stopRequested().
    bool DumpSystem();
    // "M#nnn": stores record n's own reply into slot n; true when it was accepted. A reply whose
    // index field names another reading is not record n's.
    bool FetchRecord(qint16 n);
    // Fetches readings 1..min(RecordCount, 200) in order, each slot that got no reply emptied
    // (so it cannot pass for a reading of this download). Returns the numbers that got no reply.
    // After requestStop() it fetches no further reading: the rest count as missing, their slots
    // emptied, and readingFetched is not emitted for them.
    QList<int> FetchAllRecords();
    // Writes the serial number (cut or padded to 16 in place) with "S"; true when acknowledged.
    bool SendSerialNumber(QByteArray &serialNumber);

    bool exchangeRunning() const { return m_running; }
    ExchangeFailure lastFailure() const { return m_failure; }
    // What failed in the last exchange, naming the port and device; empty after a success.
    QString lastError() const { return m_error; }

    // Ends a waiting exchange at once and refuses every later one; the port is closed. Used when
    // the program ends in the middle of a download.
    void abort();
    bool aborted() const { return m_aborted; }

    // The operator stops the download: a waiting exchange ends at once (Stopped, port closed)
    // and FetchAllRecords fetches no further reading. Later exchanges work as before.
    void requestStop();
    // Since the last requestStop(), until the next DumpSystem starts.
    bool stopRequested() const { return m_stopRequested; }

    // Replaces the whole image (a torque file was opened) and announces it. `source` names where
    // it came from (the file's path).
    void replaceImage(const TorqueImage &image, const QString &source = {});
    // Announces the image a download has just refilled; `source` names the download.
    void announceImage(const QString &source);
    // Where the image came from, for a report: a file's path or a download's port and time;
    // empty before either.
    const QString &imageSource() const { return m_imageSource; }
    // The chosen port by name: "COM1", or the detected device's path.
    QString portName() const;

    // The fixed bytes of the protocol.
    static QByteArray fetchCommand(qint16 n);
    static QByteArray serialCommand(const QByteArray &serialNumber16);

signals:
    // The image was refilled: a download ended with data, or a file was opened. Views that
    // follow the readings listen here instead of being called by the main window.
    void imageChanged();
    // After every FetchRecord of FetchAllRecords: reading n of total, and whether it arrived.
    void readingFetched(int n, int total, bool arrived);

private:
    void TTimer_Timer();
    void OTimer_Timer();
    // Runs steps 1..9 of an exchange; true when the reply to `line` was found. A data reply
    // leaves its data part in RxBuffer, an acknowledgement leaves RxBuffer as received. With
    // record > 0 the reply's index field must not name another reading.
    enum class Reply { Data, Acknowledgement };
    bool exchange(const QByteArray &line, Reply kind, int record = 0);
    void fail(ExchangeFailure failure, const QString &message);

    std::unique_ptr<CommPort> m_port;
    TorqueImage m_image;
    QByteArray m_rxBuffer;
    qint16 m_myComPort = 1;
    QString m_myPortDevice;
    QString m_imageSource;
    QTimer m_tTimer;
    QTimer m_oTimer;
    bool m_running = false;
    bool m_aborted = false;
    bool m_stopRequested = false;
    bool m_stopWaiting = false;
    ExchangeFailure m_failure = ExchangeFailure::None;
    QString m_error;
};
