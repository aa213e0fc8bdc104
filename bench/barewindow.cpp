// A bare Qt main window: shown, then ends once it has been painted and the event loop is idle.
// Measured from outside exactly like `varnix-bench startup`.
//
//   varnix-bench-bare          nothing in it
//   varnix-bench-bare --text   one menu title and a status line: the least text a main window
//                              shows, so it pays Qt's font set-up (fontconfig reading its
//                              configuration, the first font loaded) as every window with a
//                              menu does; the empty window never draws a character

#include "firstpaint.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    if (QCoreApplication::arguments().contains(QStringLiteral("--text"))) {
        window.menuBar()->addMenu(QStringLiteral("&File"));
        window.statusBar()->showMessage(QStringLiteral("STATUS"));
    }
    FirstPaint painted(&window);
    window.show();
    painted.wait();
    return 0;
}
