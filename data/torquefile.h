#pragma once

#include "torqueimage.h"

#include <QString>

#include <optional>

// The file dialog's filter, as the operator sees it.
inline constexpr char kTorqueFileFilter[] = "Torqe Files(*.trq)|*.trq";

struct TorqueFileRead {
    std::optional<TorqueImage> image; // set only when the whole record was read
    QString error;                    // names the file and what went wrong
};

// Reads a torque file into a separate image. A file that cannot be read or holds fewer than
// 26110 bytes is refused; a longer one is read as its first 26110 bytes. Only regular files are
// read (after following links): a FIFO, a device or a folder is refused at once.
TorqueFileRead readTorqueFile(const QString &path);

// Why a torque file cannot be saved at `path` ("Cannot save "x": it is a device."), or an empty
// string. Writes nothing, so it can be asked before a download starts.
[[nodiscard]] QString torqueFileTargetProblem(const QString &path);

// Writes the image as a new file and replaces `path` only when the whole write succeeded (see
// writeUserFile). Returns an empty string on success, otherwise a message naming the file and
// the reason.
[[nodiscard]] QString writeTorqueFile(const QString &path, const TorqueImage &image);

// The message when a download's final save failed: the error, and that the fetched readings are
// lost.
QString readingsNotSaved(const QString &saveError);
