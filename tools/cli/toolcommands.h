#pragma once

#include <QStringList>

#include <optional>

// Exit codes of `check` beyond the common ones: 0 pass, 3 incomplete, 4 fail.
inline constexpr int kExitCheckIncomplete = 3;
inline constexpr int kExitCheckFailed = 4;

// Help lines of `tool` and `check` for varnix-cli --help.
extern const char *const kToolCommandsHelp;

// Runs `tool ...` or `check ...` when the command line (the program's whole argument list) is
// one of them, with options of their own; nothing when it is another command.
std::optional<int> runToolCommands(const QStringList &arguments);
