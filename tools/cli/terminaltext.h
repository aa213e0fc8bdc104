#pragma once

#include "torqueimage.h"

#include <QString>

// A byte text as a terminal shows it: Latin-1, with control characters (C0, DEL, C1), which a
// terminal would act on instead of showing, replaced by U+FFFD.
QString terminalText(QByteArrayView bytes);

// A text from outside (an environment variable, a device's descriptor) for a terminal: control
// characters (C0, DEL, C1) written as \xHH, so that the reader sees what is there.
QString escapedText(const QString &text);

// What `show` prints: the identity, the ten settings lines as the window's tree shows them and
// the readings table (readings 1..min(RecordCount, 200)), ending in a newline.
QString imageText(const TorqueImage &image);
