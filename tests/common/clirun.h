#pragma once

#include <QProcess>
#include <QStringList>

#include <grp.h>
#include <unistd.h>

// One run of a command-line program, its exit code and both outputs.
struct CliRun {
    int exitCode = -1; // -1: crashed or did not finish
    QByteArray out;
    QByteArray err;
};

// Runs `program` with `arguments`, the environment changed by `environment` ("NAME=value" sets,
// a bare "NAME" removes) and `input` on its standard input. With `asNobody` a root test runs it
// as the unprivileged user nobody, so that file permissions apply to it as they do to an
// operator.
inline CliRun runCli(const QString &program, const QStringList &arguments,
                     const QStringList &environment = {}, bool asNobody = false,
                     const QByteArray &input = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &setting : environment) {
        if (setting.contains(QLatin1Char('=')))
            env.insert(setting.section(QLatin1Char('='), 0, 0),
                       setting.section(QLatin1Char('='), 1));
        else
            env.remove(setting);
    }
    process.setProcessEnvironment(env);
    if (asNobody && geteuid() == 0) {
        process.setChildProcessModifier([] {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(99);
        });
    }
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    CliRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = "the program did not finish";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
