#pragma once

#include "torqueimage.h"

#include <QByteArray>
#include <QList>

// A torque image of `count` readings for the archive suites: reading n holds 10 + n / 10 in N-m
// (reading 0 of `blank` is left empty, as a reading that did not arrive).
inline TorqueImage archiveTestImage(const QByteArray &serial, const QByteArray &model,
                                    int count = 5, int blank = 0)
{
    TorqueImage image;
    image.SysDump.store("SYS " + serial);
    image.FirmVer.store("V2");
    image.Mode.store("PEAK");
    image.Unit.store("N-m");
    image.AutoMemory.store("ON");
    image.ARLevel = 5;
    image.GNGUpLevel = 120;
    image.GNGLowLevel = -3;
    image.GNGSound.store("BEEP");
    image.DecimalPlace.store("2");
    image.RecordCount = qint16(count);
    image.MBSerial.store(serial);
    image.Model.store(model);
    for (int n = 1; n <= std::min(count, int(TorqueImage::kMaxReadings)); ++n) {
        if (n == blank)
            continue;
        const QByteArray value = QByteArray::number(10 + n / 10.0, 'f', 2).rightJustified(8);
        image.storeRecord(n, QByteArray::number(n).rightJustified(4, '0') + value +
                                 "N-m    24/05/01 1230" +
                                 QByteArray::number(n % 60).rightJustified(2, '0'));
    }
    return image;
}
