#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// Files the operator names: what may be read, what may be replaced, and how.
//
// Reading takes regular files only, after following links; a FIFO, a device, a folder or a socket
// is refused at once and nothing ever waits on a path. Writing follows links too: the file a link
// leads to is written and the link stays. An existing target that is not a regular file, or that
// the user may not write, is refused and left untouched.

// `path` as a message shows it: native separators, control characters (which a terminal would act
// on) replaced by U+FFFD.
QString shownPath(const QString &path);

// Opens `path` read-only when it is a regular file. Never blocks, even when the path is replaced
// by a FIFO between the check and the open. Returns an empty string on success, otherwise why not
// ("it is a FIFO", "No such file or directory").
[[nodiscard]] QString openRegularFile(QFile &file, const QString &path);

// Why `path` cannot be written (replaced, or created), or an empty string. Checks the target
// only; writes nothing.
[[nodiscard]] QString writeTargetProblem(const QString &path);

// Writes `bytes` as the whole new content of `path`. The old file is replaced only once all bytes
// were written, so a failure keeps it intact; its permissions are kept. Where the folder is
// read-only but the file is writable, the file is rewritten in place. Returns an empty string on
// success, otherwise the reason in the system's words ("No space left on device").
[[nodiscard]] QString writeUserFile(const QString &path, const QByteArray &bytes);
