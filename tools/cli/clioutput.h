#pragma once

#include <QByteArray>
#include <QString>

// Exit codes of varnix-cli.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1, // nothing was written, or an output could not be; the message names what
    kExitUsage = 2,   // the command line was not understood
    kExitPartial = 3, // the torque file was written, but some readings did not arrive or
                      // stayed in the tester (more than 200)
};

// The two outputs of varnix-cli. Every write is checked: a command whose stdout or stderr could
// not take its text (a full disk, a closed pipe) ends with kExitFailure through checkedExit().

// Writes `text` (UTF-8) to stdout and flushes it. False, with a message on stderr, when it could
// not be written; the command should stop there.
[[nodiscard]] bool printOut(const QByteArray &text);
[[nodiscard]] bool printOut(const QString &text);

// One message on stderr, "varnix-cli: " first. Control characters of names and texts from
// outside (which a terminal would act on) are shown as U+FFFD; line breaks stay.
void printError(const QString &message);

// Progress text on stderr as it is, without a line end (for a line updated in place).
void printProgress(const QString &text);

// The exit code a command ends with: `code`, or kExitFailure when anything written to stdout or
// stderr during the run did not arrive.
[[nodiscard]] int checkedExit(int code);
