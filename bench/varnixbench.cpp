// Measurements for bench/run; each mode prints one line of numbers on stdout.
//
//   varnix-bench startup          the window as main() builds it, shown, ends once it has been
//                                 painted and the event loop is idle
//   varnix-bench window DEVICE    a whole download in the window on DEVICE (COM1):
//                                 "wall_ms floor_ms readings bar_ms"
//   varnix-bench linkbytes DEVICE the exchanges of a CLI download on DEVICE, counted:
//                                 "sent_bytes received_bytes"
//   varnix-bench export N         N readings to .xlsx and to .csv, best of 5: "xlsx_ms csv_ms"
//   varnix-bench silent DEVICE    5 fetches from a silent tester on DEVICE, each from the
//                                 command to the end of the exchange: "min_ms max_ms"

#include "dialogs.h"
#include "exportsheet.h"
#include "firstpaint.h"
#include "form1.h"
#include "serialcommport.h"
#include "session.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Messages go to stderr; nothing modal may stop a measurement.
class QuietDialogs : public Dialogs {
public:
    void message(QWidget *, const QString &text, MessageStyle, const QString &) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    QString openFileName(QWidget *, const QString &) override { return {}; }
    QString saveFileName(QWidget *, const QString &) override { return {}; }
    bool choosePrinter(QWidget *, QPrinter &) override { return false; }
    bool openUrl(const QUrl &) override { return true; }
};

// The real port, with the bytes of both directions counted.
class CountingPort : public SerialCommPort {
public:
    bool output(QByteArrayView bytes) override
    {
        sent += bytes.size();
        return SerialCommPort::output(bytes);
    }
    QByteArray input() override
    {
        QByteArray bytes = SerialCommPort::input();
        received += bytes.size();
        return bytes;
    }
    qint64 sent = 0;
    qint64 received = 0;
};

// The real port, noting when the command left.
class TimedPort : public SerialCommPort {
public:
    bool output(QByteArrayView bytes) override
    {
        sentAt.start();
        return SerialCommPort::output(bytes);
    }
    QElapsedTimer sentAt;
};

int silentExchanges(const QString &device)
{
    auto port = std::make_unique<TimedPort>();
    TimedPort *timed = port.get();
    port->setDevice(device);
    Session session(std::move(port));
    double fastest = -1;
    double slowest = -1;
    for (int run = 0; run < 5; ++run) {
        if (session.FetchRecord(1) || session.lastFailure() != ExchangeFailure::NoReply) {
            std::fprintf(stderr, "varnix-bench: the tester is not silent: %s\n",
                         qPrintable(session.lastError()));
            return 1;
        }
        const double ms = double(timed->sentAt.nsecsElapsed()) / 1e6;
        fastest = fastest < 0 ? ms : std::min(fastest, ms);
        slowest = std::max(slowest, ms);
    }
    std::printf("%.2f %.2f\n", fastest, slowest);
    return 0;
}

int startup()
{
    Session session(std::make_unique<SerialCommPort>());
    SystemDialogs dialogs;
    Form1 form(session, dialogs);
    FirstPaint painted(&form);
    form.show();
    painted.wait();
    return 0;
}

int windowDownload(const QString &device)
{
    qputenv("VARNIX_COM1", device.toLocal8Bit());
    Session session(std::make_unique<SerialCommPort>());
    QuietDialogs dialogs;
    Form1 form(session, dialogs);
    form.show();
    auto *download = form.findChild<QAction *>(QStringLiteral("MnuDownLoad"));
    if (!download) {
        std::fprintf(stderr, "varnix-bench: the window has no MnuDownLoad action\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    // The bar alone: from Timer1's first step to the last; the whole download also holds the
    // system dump before it and the second fetch of reading 1 after it.
    qint64 barStart = -1;
    qint64 barEnd = -1;
    QObject::connect(form.controls().Progress1, &QProgressBar::valueChanged, [&](int value) {
        if (value == 1 && barStart < 0)
            barStart = clock.elapsed() - Session::kPollInterval;
        if (value == form.controls().Progress1->maximum() && value > 0)
            barEnd = clock.elapsed();
    });
    download->trigger(); // returns when the download has ended
    const qint64 wall = clock.elapsed();
    const int count = session.torqueImage().RecordCount;
    if (session.torqueImage().ReplyFlag != -1) {
        std::fprintf(stderr, "varnix-bench: the download did not complete\n");
        return 1;
    }
    std::printf("%lld %d %d %lld\n", wall, (count + 1) * 26 * Session::kPollInterval, count,
                barEnd - barStart);
    return 0;
}

int linkBytes(const QString &device)
{
    auto port = std::make_unique<CountingPort>();
    CountingPort *counter = port.get();
    port->setDevice(device);
    Session session(std::move(port));
    if (!session.DumpSystem()) {
        std::fprintf(stderr, "varnix-bench: %s\n", qPrintable(session.lastError()));
        return 1;
    }
    session.FetchAllRecords();
    if (session.torqueImage().RecordCount > 0)
        session.FetchRecord(1);
    std::printf("%lld %lld\n", counter->sent, counter->received);
    return 0;
}

int exportTimes(int readings)
{
    TorqueImage image;
    image.FirmVer.store("21");
    image.Model.store("VT-200 Digital");
    image.MBSerial.store("VT2024-000315");
    image.RecordCount = qint16(readings);
    for (int n = 1; n <= image.heldReadings(); ++n)
        image.storeRecord(n, QByteArray::number(n).rightJustified(4, ' ') + "  12.345N-m    " +
                                 "03/02/26 081500");
    QTemporaryDir dir;
    const auto best = [&](auto write) {
        qint64 fastest = -1;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer clock;
            clock.start();
            const QString error = write(exportCells(image));
            const qint64 ms = clock.nsecsElapsed() / 1000;
            if (!error.isEmpty()) {
                std::fprintf(stderr, "varnix-bench: %s\n", qPrintable(error));
                return qint64(-1);
            }
            fastest = fastest < 0 ? ms : std::min(fastest, ms);
        }
        return fastest;
    };
    const qint64 xlsx = best([&](const QList<SheetCell> &cells) {
        return writeWorkbook(dir.filePath(QStringLiteral("bench.xlsx")), cells);
    });
    const qint64 csv = best([&](const QList<SheetCell> &cells) {
        return writeCsv(dir.filePath(QStringLiteral("bench.csv")), cells);
    });
    if (xlsx < 0 || csv < 0)
        return 1;
    std::printf("%.3f %.3f\n", double(xlsx) / 1000.0, double(csv) / 1000.0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("startup") && args.size() == 1)
        return startup();
    if (mode == QLatin1String("window") && args.size() == 2)
        return windowDownload(args[1]);
    if (mode == QLatin1String("linkbytes") && args.size() == 2)
        return linkBytes(args[1]);
    if (mode == QLatin1String("export") && args.size() == 2)
        return exportTimes(args[1].toInt());
    if (mode == QLatin1String("silent") && args.size() == 2)
        return silentExchanges(args[1]);
    std::fprintf(stderr, "usage: varnix-bench startup | window DEVICE | linkbytes DEVICE | "
                         "export N | silent DEVICE\n");
    return 2;
}
