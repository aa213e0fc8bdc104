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

// The values a limit may take: what the tester's eight-character torque column can show.
inline constexpr double kLowestLimit = -9999999;
inline constexpr double kHighestLimit = 99999999;

// Empty when `value` can be a limit (finite, kLowestLimit..kHighestLimit); otherwise says why,
// naming `field` ("Lower limit").
QString limitValueProblem(const QString &field, double value);
// Empty when the limits can be used; otherwise says why not (a value refused by
// limitValueProblem(), lower above upper).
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

// How the figures of one unit are written, chosen from its readings (see figureFormat()). Every
// face (window, report, `stats`, the workbook's number formats) writes them through it.
struct FigureFormat {
    int decimals = 0;       // readings, minimum, maximum, range, mean and limits
    int spreadDecimals = 0; // the standard deviation: as many, and at least two significant digits
    bool operator==(const FigureFormat &) const = default;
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
    FigureFormat format;         // how these figures are written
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

// The unit that most readable readings carry (the first one on a tie); when no reading is
// readable, the unit most readings carry; the tester's unit setting trimmed when no reading has a
// unit.
QByteArray mainUnit(const TorqueImage &image);

// Analyses readings 1..heldReadings() of the image. `limits` apply to the group whose unit is
// `limitUnit` (the main unit when empty); the other groups get no limits. Limits that
// limitsProblem() refuses are not applied.
Analysis analyse(const TorqueImage &image, const Limits &limits = {},
                 const QByteArray &limitUnit = {});

// Figures of a list of values, judged against limits (exposed for tests and other sources).
// `ownDecimals` is the most decimals any of the values was written with; -1 takes them from the
// shortest form of each value.
void computeFigures(const QList<double> &values, const Limits &limits, UnitStatistics &out,
                    int ownDecimals = -1);

// Digits after the decimal point of a torque column ("15.10" -> 2, "12" -> 0).
int writtenDecimals(QByteArrayView torque);

// Decimals for the figures of `figures` (its values and limits already worked out): at least
// `ownDecimals` and the limits' own decimals, at least four significant digits of the largest
// magnitude, and more (up to 12) while the mean would read as the minimum or maximum it differs
// from. Readings 0.0012, 0.0012, 0.0013 give 6: mean 0.001233.
FigureFormat figureFormat(const UnitStatistics &figures, int ownDecimals);

// "LOW", "OK", "HIGH" or "" for Verdict::None.
QString verdictText(Verdict verdict);

// The one way a figure is written: exactly `decimals` places (C locale, no exponent, "-0" as
// "0"); "not defined" when empty. Use the unit's FigureFormat for values in the unit.
QString figureText(const std::optional<double> &figure, int decimals);
// The coefficient of variation (a fraction) in percent: at least two decimals and three
// significant digits, then " %"; "not defined" when empty.
QString percentText(const std::optional<double> &fraction);
// Cp and Cpk: two decimals.
constexpr int kIndexDecimals = 2;
QString indexText(const std::optional<double> &index);
// A number as typed back into a field or named in a message: its shortest exact form.
QString plainNumber(double value);
// The spreadsheet number format that shows `decimals` places ("0", "0.000"), matching
// figureText(); percentNumberFormat() matches percentText() for a fraction cell.
QString numberFormat(int decimals);
QString percentNumberFormat(const std::optional<double> &fraction);

// The figure rows every face shows, in order, with their texts for one unit. `limitRow` marks the
// rows that say something only when limits are in use (limits, counts against them, Cp, Cpk).
struct FigureRow {
    QString label;
    QString text;
    bool limitRow = false;
};
QList<FigureRow> figureRows(const UnitStatistics &figures);
// Unit bytes for display (Latin-1); "(no unit)" when empty.
QString unitText(const QByteArray &unit);

// Values of one group, in reading order, with their reading numbers.
struct GroupValues {
    QList<int> numbers;
    QList<double> values;
};
GroupValues groupValues(const Analysis &analysis, int group);

// The smallest round step (1, 2 or 5 times a power of ten) not below `rough` (> 0).
double roundStep(double rough);
// Decimals that write every multiple of a round step exactly (0.05 -> 2, 20 -> 0).
int stepDecimals(double step);

// Equal bins 1 or 5 times a power of ten wide, edges at multiples of the width, so that every
// round axis step is a whole number of bins and the labels fall on edges: about sqrt(n) of them,
// at most 20. All values equal give one bin around them.
// Empty for no values.
struct Histogram {
    double from = 0;
    double width = 0;
    QList<int> counts;
};
Histogram histogramOf(const QList<double> &values);
