// Measurements of the readings analysis for bench/run, from inside the running program, as the
// operator waits for them: the main window is up and idle with 200 readings opened from a file.
//
//   varnix-bench-analysis window   from "Analysis and Report..." until the analysis window has
//                                  been painted and the event loop is idle: "ms"
//   varnix-bench-analysis report   "Save Report..." once the analysis window is up: from the
//                                  file name to the PDF written: "ms"

#include "analysiswindow.h"
#include "dialogs.h"
#include "firstpaint.h"
#include "form1.h"
#include "form1controls.h"
#include "serialcommport.h"
#include "session.h"
#include "torquefile.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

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

int run(bool report)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.trq"));
    const QString problem = writeTorqueFile(file, benchImage());
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "varnix-bench-analysis: %s\n", qPrintable(problem));
        return 1;
    }
    Session session(std::make_unique<SerialCommPort>());
    SystemDialogs dialogs;
    Form1 form(session, dialogs);
    FirstPaint shown(&form);
    form.show();
    form.openTorqueFile(file);
    shown.wait();
    if (!form.controls().MnuAnalysis->isEnabled()) {
        std::fprintf(stderr, "varnix-bench-analysis: the readings did not open\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    form.controls().MnuAnalysis->trigger();
    auto *analysis = form.findChild<AnalysisWindow *>();
    if (!analysis || !analysis->isVisible()) {
        std::fprintf(stderr, "varnix-bench-analysis: the analysis window did not open\n");
        return 1;
    }
    FirstPaint painted(analysis);
    painted.wait();
    qint64 elapsed = clock.nsecsElapsed();
    if (report) {
        clock.restart();
        if (!analysis->saveReport(dir.filePath(QStringLiteral("bench.pdf"))))
            return 1;
        elapsed = clock.nsecsElapsed();
    }
    std::printf("%.3f\n", double(elapsed) / 1e6);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "window") != 0 && std::strcmp(mode, "report") != 0) {
        std::fprintf(stderr, "usage: varnix-bench-analysis window|report\n");
        return 2;
    }
    QApplication app(argc, argv);
    return run(std::strcmp(mode, "report") == 0);
}
