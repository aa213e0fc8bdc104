#include "dialogs.h"
#include "downloadarchiver.h"
#include "form1.h"
#include "serialcommport.h"
#include "session.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt's start-up notice that it chose a runtime folder itself; nothing the operator can act on.
bool isRuntimeFolderNotice(const QString &message)
{
    return message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

QtMessageHandler g_qtHandler = nullptr;
QStringList g_startMessages; // what Qt said while it looked for the window system

void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!isRuntimeFolderNotice(message))
        g_qtHandler(type, context, message);
}

// While the window system starts: Qt's fatal error when no display can be reached becomes one
// plain message and exit code 1, instead of an abort and advice to reinstall.
void startHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isRuntimeFolderNotice(message))
        return;
    if (type != QtFatalMsg) {
        g_startMessages << message;
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    QString why = display.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                      ? QStringLiteral("DISPLAY is not set")
                      : QStringLiteral("the display %1 cannot be reached")
                            .arg(QString::fromLocal8Bit(
                                display.isEmpty() ? qgetenv("WAYLAND_DISPLAY") : display));
    std::fprintf(stderr,
                 "varnix: cannot open the window: %s. Start it on a desktop, or use "
                 "varnix-cli, which does the same jobs without a window.\n",
                 qPrintable(why));
    Q_UNUSED(context);
    std::fflush(stderr);
    std::_Exit(1);
}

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

    g_qtHandler = qInstallMessageHandler(startHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    for (const QString &message : std::as_const(g_startMessages))
        g_qtHandler(QtWarningMsg, QMessageLogContext(), message);
    QCommandLineParser parser;
    setUpParser(parser);
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return tooManyFiles();

    Session session(std::make_unique<SerialCommPort>());
    SystemDialogs dialogs;
    DownloadArchiver archiver; // outlives the window, so an entry being stored is finished
    Form1 form(session, dialogs);
    form.setArchiver(&archiver);
    form.show();
    if (!files.isEmpty()) {
        // Opened as "&Open" opens a chosen file, once the window is up to carry any message.
        const QString path = QFileInfo(files.first()).absoluteFilePath();
        QTimer::singleShot(0, &form, [&form, path] { form.openTorqueFile(path); });
    }
    return app.exec();
}
