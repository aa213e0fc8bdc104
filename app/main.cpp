#include "dialogs.h"
#include "form1.h"
#include "serialcommport.h"
#include "session.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

void setUpParser(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Downloads, shows, keeps and exports the readings of a digital torque "
                       "tester."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A torque file to open once the window is up."),
                                 QStringLiteral("[FILE.trq]"));
}

int tooManyFiles()
{
    std::fputs("varnix: one torque file at most\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Varnix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNIX_VERSION));
    {
        // --help and --version print and end without a window, so without a display. Qt's own
        // options (-platform ...) are known only to QApplication: a command line that does not
        // parse here is left to the parse below.
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QCommandLineParser parser;
        setUpParser(parser);
        if (parser.parse(arguments)) {
            if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
                parser.isSet(QStringLiteral("version"))) {
                QCoreApplication app(argc, argv);
                parser.process(app); // prints and ends the program
            }
            if (parser.positionalArguments().size() > 1)
                return tooManyFiles();
        }
    }

    QApplication app(argc, argv);
    QCommandLineParser parser;
    setUpParser(parser);
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return tooManyFiles();

    Session session(std::make_unique<SerialCommPort>());
    SystemDialogs dialogs;
    Form1 form(session, dialogs);
    form.show();
    if (!files.isEmpty()) {
        // Opened as "&Open" opens a chosen file, once the window is up to carry any message.
        const QString path = QFileInfo(files.first()).absoluteFilePath();
        QTimer::singleShot(0, &form, [&form, path] { form.openTorqueFile(path); });
    }
    return app.exec();
}
