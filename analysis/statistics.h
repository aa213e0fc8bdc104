#pragma once

#include "torqueimage.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Tolerance limits in the readings' unit. Either side may be absent; the nominal is shown only.
struct Limits {
    std::optional<double> lower;
    std::optional<double> upper;
    std::optional<double> nominal;

    bool any() const { return lower.has_value() || upper.has_value(); }
    bool operator==(const Limits &) const = default;
};

// Empty when the limits can be used; otherwise says why not (lower above upper, not finite).
QString limitsProblem(const Limits &limits);

// How one reading slot reads as a number.
enum class ReadingState {
    Value,      // the torque column is a decimal number
    Missing,    // the torque column is blank (spaces or never written)
    Unreadable, // something is there, but it is not a number; it is never guessed
};

// Where a value lies against the limits; None when there are no limits or no value.
enum class Verdict { None, Low, Within, High };

struct Reading {
    int number = 0;    // reading number, 1..200
    QByteArray torque; // torque column as stored (positions 5-12), untrimmed
    QByteArray unit;   // unit column (positions 13-19), trimmed of spaces and NULs
    QByteArray date;   // positions 20-28, untrimmed
    QByteArray time;   // positions 29-34, untrimmed
    ReadingState state = ReadingState::Missing;
    double value = 0; // meaningful only when state is Value
};

// Figures of the readings of one unit. A figure that is not defined for these readings (no
// values, one value, no limits, a zero deviation) is empty, never NaN or a stand-in number.
struct UnitStatistics {
    QByteArray unit; // trimmed bytes as in the readings; shown as Latin-1
    int count = 0;   // readings with a value
    int missing = 0;
    int unreadable = 0;
    QList<int> missingReadings;    // reading numbers
    QList<int> unreadableReadings; // reading numbers
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> range;
    std::optional<double> mean;
    std::optional<double> stdev; // sample standard deviation (n - 1), needs two values
    std::optional<double> cv;    // stdev / |mean|, a fraction; needs a stdev and a mean != 0
    Limits limits;               // the limits these figures were judged against
    std::optional<int> below;    // values under the lower limit; needs a lower limit
    std::optional<int> within;   // values inside every given limit; needs a limit
    std::optional<int> above;    // values over the upper limit; needs an upper limit
    std::optional<double> cp;    // (U - L) / 6s; needs both limits and s > 0
    std::optional<double> cpk;   // min(U - mean, mean - L) / 3s; same conditions
};

// The analysis of an image: its readings and one set of figures per unit. Readings in different
// units are never mixed. Readings whose unit column is blank belong to the only unit when there is
// exactly one, otherwise to a group of their own with an empty unit. An image without any
// readings in a unit gets one group named after the tester's unit setting.
struct Analysis {
    QList<Reading> readings;     // readings 1..heldReadings(), in order
    QList<UnitStatistics> units; // in order of the first reading of each unit
    QByteArray limitUnit;        // unit the limits apply to; empty when no group has limits

    // Index into `units` of a reading's group; -1 when not found.
    int groupOf(const Reading &reading) const;
    Verdict verdict(const Reading &reading) const;
};

// Reads a torque column: spaces (and NULs) before and after are allowed; the rest must be an
// optional sign and decimal digits with at most one point. Blank -> Missing.
ReadingState parseTorque(QByteArrayView column, double *value);

// The unit that most readings carry (the first one on a tie); the tester's unit setting trimmed
// when no reading has a unit.
QByteArray mainUnit(const TorqueImage &image);

// Analyses readings 1..heldReadings() of the image. `limits` apply to the group whose unit is
// `limitUnit` (the main unit when empty); the other groups get no limits. Limits that
// limitsProblem() refuses are not applied.
Analysis analyse(const TorqueImage &image, const Limits &limits = {},
                 const QByteArray &limitUnit = {});

// Figures of a list of values, judged against limits (exposed for tests and other sources).
void computeFigures(const QList<double> &values, const Limits &limits, UnitStatistics &out);

// "LOW", "OK", "HIGH" or "" for Verdict::None.
QString verdictText(Verdict verdict);

// A figure for display: up to `decimals` places, trailing zeros removed; "not defined" when empty.
QString figureText(const std::optional<double> &figure, int decimals = 4);
// Unit bytes for display (Latin-1); "(no unit)" when empty.
QString unitText(const QByteArray &unit);

// Values of one group, in reading order, with their reading numbers.
struct GroupValues {
    QList<int> numbers;
    QList<double> values;
};
GroupValues groupValues(const Analysis &analysis, int group);

// Equal-width bins over [min, max] of the values: about sqrt(n) of them, 1 to 20. All values
// equal give one bin of width 0. Empty for no values.
struct Histogram {
    double from = 0;
    double width = 0;
    QList<int> counts;
};
Histogram histogramOf(const QList<double> &values);
