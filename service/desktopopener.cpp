#include "desktopopener.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace {

QString openerProgram()
{
    const QString configured = qEnvironmentVariable("VARNIX_OPENER");
    if (!configured.isEmpty())
        return configured;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return QStringLiteral("xdg-open");
#else
    return {};
#endif
}

} // namespace

void openOnDesktop(const QUrl &url, QObject *context, std::function<void(const QString &)> failed)
{
    const bool guarded = context != nullptr;
    const QPointer<QObject> guard(context);
    auto report = [guarded, guard, failed](const QString &why) {
        if (!guarded || guard)
            failed(why);
    };

    const QString program = openerProgram();
    if (program.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            QTimer::singleShot(
                0, [report] { report(QStringLiteral("no application is registered to open it")); });
        return;
    }

    // Not a child of `context`: closing a window must not kill the browser being started.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(
        process, &QProcess::errorOccurred, process,
        [process, program, report](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            report(
                QStringLiteral("%1 cannot be started (%2)").arg(program, process->errorString()));
            process->deleteLater();
        });
    QObject::connect(
        process, &QProcess::finished, process,
        [process, program, report](int exitCode, QProcess::ExitStatus status) {
            if (status == QProcess::CrashExit)
                report(QStringLiteral("%1 crashed").arg(program));
            else if (exitCode != 0)
                report(QStringLiteral("%1 exited with code %2").arg(program).arg(exitCode));
            process->deleteLater();
        });
    process->start();
}
