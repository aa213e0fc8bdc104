#pragma once

#include "torqueimage.h"

#include <QByteArray>
#include <QList>

// One reading's torque and unit texts, for readings in mixed units.
struct TestReading {
    QByteArray torque;
    QByteArray unit;
};

// `torques`, every one in `unit`.
inline QList<TestReading> inUnit(const QList<QByteArray> &torques, const QByteArray &unit = "N-m")
{
    QList<TestReading> rows;
    for (const QByteArray &torque : torques)
        rows.append({torque, unit});
    return rows;
}

// A torque image for a test, built field by field: identity, settings and readings, each reading
// in the tester's 34-byte record form (index 4, torque 8 right-aligned, unit 7, date 8, a space,
// time 6). RecordCount follows the readings added unless count() sets it.
class TestImage {
public:
    TestImage &model(QByteArrayView text) { return set(m_image.Model, text); }
    TestImage &serial(QByteArrayView text) { return set(m_image.MBSerial, text); }
    TestImage &firmware(QByteArrayView text) { return set(m_image.FirmVer, text); }
    TestImage &unit(QByteArrayView text) { return set(m_image.Unit, text); }
    TestImage &mode(QByteArrayView text) { return set(m_image.Mode, text); }
    TestImage &goNoGo(int lowerPercent, int upperPercent)
    {
        m_image.GNGLowLevel = qint16(lowerPercent);
        m_image.GNGUpLevel = qint16(upperPercent);
        return *this;
    }
    TestImage &reading(QByteArrayView torque, QByteArrayView unit = "N-m",
                       QByteArrayView date = "24/05/01", QByteArrayView time = "123001")
    {
        const int n = ++m_readings;
        m_image.storeRecord(n, QByteArray::number(n).rightJustified(4, '0') +
                                   QByteArray(torque.data(), torque.size()).rightJustified(8, ' ') +
                                   QByteArray(unit.data(), unit.size()).leftJustified(7, ' ') +
                                   QByteArray(date.data(), date.size()) + ' ' +
                                   QByteArray(time.data(), time.size()));
        if (!m_countSet)
            m_image.RecordCount = qint16(n);
        return *this;
    }
    TestImage &readings(const QList<QByteArray> &torques, QByteArrayView unit = "N-m",
                        QByteArrayView date = "24/05/01", QByteArrayView time = "123001")
    {
        for (const QByteArray &torque : torques)
            reading(torque, unit, date, time);
        return *this;
    }
    TestImage &readings(const QList<TestReading> &rows, QByteArrayView date = "24/05/01",
                        QByteArrayView time = "123001")
    {
        for (const TestReading &row : rows)
            reading(row.torque, row.unit, date, time);
        return *this;
    }
    // The tester's own count, whatever readings were added.
    TestImage &count(int recordCount)
    {
        m_image.RecordCount = qint16(recordCount);
        m_countSet = true;
        return *this;
    }

    operator TorqueImage() const { return m_image; }
    const TorqueImage &image() const { return m_image; }

private:
    template <typename Field> TestImage &set(Field &field, QByteArrayView text)
    {
        field.store(text);
        return *this;
    }

    TorqueImage m_image;
    int m_readings = 0;
    bool m_countSet = false;
};

// The tester of the tool-check suites: a TT-50, serial SN-000417, firmware 12, with the unit
// setting `unitSetting` and `rows` taken on 26/12/13 at 10:15:00.
inline TestImage toolCheckImage(const QList<TestReading> &rows, QByteArrayView unitSetting = "N-m")
{
    TestImage image;
    image.unit(unitSetting).model("TT-50").serial("SN-000417").firmware("12");
    image.readings(rows, "26/12/13", "101500");
    return image;
}

// A check of the wrench W-17 (20 to 100 N-m) at three points, five readings each: five near 20,
// five near 60 with one at 62.6, five near 100.
inline const QList<QByteArray> kW17Readings = {"20.10",  "19.90", "20.20",  "19.80",  "20.00",
                                               "60.20",  "59.70", "62.60",  "60.10",  "59.90",
                                               "100.30", "99.60", "100.00", "101.10", "99.20"};
