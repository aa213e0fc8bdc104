// Measurements of the readings analysis for bench/run; bench/run times whole runs of it.
//
//   varnix-bench-analysis window   the analysis window on 200 readings, shown, ends when idle
//   varnix-bench-analysis report   the PDF report of 200 readings written, with a QGuiApplication

#include "analysisreport.h"
#include "analysiswindow.h"
#include "dialogs.h"
#include "serialcommport.h"
#include "session.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// 200 readings around 25 N-m, as a tester stores them.
TorqueImage benchImage()
{
    TorqueImage image;
    image.FirmVer.store("12");
    image.Model.store("BENCH-50");
    image.MBSerial.store("SN-BENCH");
    image.Unit.store("N-m");
    image.GNGLowLevel = 40;
    image.GNGUpLevel = 60;
    image.RecordCount = TorqueImage::kMaxReadings;
    for (int n = 1; n <= TorqueImage::kMaxReadings; ++n)
        image.storeRecord(
            n, QByteArray::number(n).rightJustified(4, '0') +
                   QByteArray::number(25 + 3 * std::sin(n * 0.7), 'f', 3).rightJustified(8, ' ') +
                   "N-m    24/05/01 123001");
    return image;
}

int window()
{
    Session session(std::make_unique<SerialCommPort>());
    session.replaceImage(benchImage());
    SystemDialogs dialogs;
    AnalysisWindow analysis(session, dialogs);
    analysis.show();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return qApp->exec();
}

int report()
{
    QTemporaryDir dir;
    ReportContent content;
    content.image = benchImage();
    content.limits = Limits{23.0, 27.0, 25.0};
    content.limitSource = QStringLiteral("Typed by the operator (N-m)");
    content.created = QDateTime::currentDateTime();
    const QString error = writeReportPdf(dir.filePath(QStringLiteral("bench.pdf")), content);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "varnix-bench-analysis: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "report") == 0) {
        QGuiApplication app(argc, argv);
        return report();
    }
    if (std::strcmp(mode, "window") == 0) {
        QApplication app(argc, argv);
        return window();
    }
    std::fprintf(stderr, "usage: varnix-bench-analysis window|report\n");
    return 2;
}
