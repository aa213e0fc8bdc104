#pragma once

// Conformance checks of hand torque tools against the permissible deviations of ISO 6789-1:2017.
// Pure computation: no storage, no drawing.

#include "torqueimage.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// ISO 6789-1: type I indicating tools (classes A to E), type II setting tools (classes A to G).
enum class ToolType { I, II };
enum class ToolClass { A, B, C, D, E, F, G };

QString toolTypeText(ToolType type);    // "I", "II"
QString toolClassText(ToolClass klass); // "A".."G"
std::optional<ToolType> toolTypeFrom(const QString &text);
std::optional<ToolClass> toolClassFrom(const QString &text);

// The tester's nine torque unit texts, exactly as it sends them, in its own order.
const QStringList &torqueUnits();
// Newton metres in one of `unit`; empty when `unit` is not one of the nine texts.
std::optional<double> newtonMetresPer(const QString &unit);
// `value` in `from` expressed in `to`; empty when either is not a torque unit.
std::optional<double> convertTorque(double value, const QString &from, const QString &to);
// Empty when `unit` is a torque unit; otherwise a message naming it and the ones accepted.
QString torqueUnitProblem(const QString &unit);

// A permissible deviation in percent (either side of the set value) and where it came from.
struct PermissibleDeviation {
    double percent = 0;
    QString source; // "ISO 6789-1:2017, 5.1.5, type II class A, maximum above 10 N·m" or typed
    bool typed = false;
    bool operator==(const PermissibleDeviation &) const = default;
};

// The permissible deviation ISO 6789-1:2017 gives for a tool's type and class; for the classes
// where the standard distinguishes them, tools up to 10 N·m maximum get the wider value.
// Empty for a class the type does not have (type I has classes A to E only).
std::optional<PermissibleDeviation> isoPermissibleDeviation(ToolType type, ToolClass klass,
                                                            double maximumNewtonMetres);

// A torque tool of the register. Values are in the tool's unit.
struct Tool {
    QString id; // the asset number
    QString description;
    ToolType type = ToolType::II;
    ToolClass toolClass = ToolClass::A;
    std::optional<double> rangeStart; // lowest value of its range; 20 % of maximum when empty
    double maximum = 0;
    QString unit = QStringLiteral("N-m");
    std::optional<double> typedTolerance; // percent; overrides the standard's value
    int intervalDays = 365;

    double effectiveRangeStart() const { return rangeStart.value_or(maximum * 0.2); }
    bool operator==(const Tool &) const = default;
};

// Empty when the tool can be registered; otherwise the first problem, naming the field.
QString toolProblem(const Tool &tool);
// The typed tolerance when there is one, otherwise the standard's. A tool that toolProblem()
// accepts always has one.
PermissibleDeviation toleranceOf(const Tool &tool);

// Where the test points come from.
struct CheckSettings {
    // Empty: range start, 60 % and 100 % of the maximum. Otherwise values in the tool's unit,
    // or percents of the maximum when `percent` is set.
    QList<double> points;
    bool percent = false;
    int perPoint = 5;
    std::optional<double> temperature; // degrees Celsius, as typed by the operator
    std::optional<double> humidity;    // relative humidity in percent
    QString operatorName;
    QDateTime checked; // date and time of the check, with its zone
};

// Reads "20,60,100%" (percents of the maximum) or "V1,V2,..." (values). Returns an empty string
// and fills `settings` on success; otherwise a message naming the item that is not a number.
[[nodiscard]] QString parsePoints(const QString &text, CheckSettings *settings);

enum class CheckVerdict { Pass, Fail, Incomplete };
QString checkVerdictText(CheckVerdict verdict); // "pass", "fail", "incomplete"

struct CheckReading {
    int number = 0;   // reading number in the image
    double value = 0; // in the tool's unit
    double raw = 0;   // as the tester gave it, in `rawUnit`
    QString rawUnit;
    double deviation = 0; // (value - set) / set x 100
    bool within = false;
};

struct CheckPoint {
    double set = 0; // in the tool's unit
    int asked = 0;  // readings the point needs
    QList<CheckReading> readings;
    std::optional<double> mean;
    std::optional<double> maxDeviation; // the deviation of largest size, with its sign
    CheckVerdict verdict = CheckVerdict::Incomplete;
};

struct CheckResult {
    Tool tool;
    PermissibleDeviation tolerance;
    QList<CheckPoint> points;
    CheckVerdict verdict = CheckVerdict::Incomplete;
    QDateTime checked;
    QDate nextDue; // date of the check + the tool's interval
    std::optional<double> temperature;
    std::optional<double> humidity;
    QString operatorName;
    QString testerModel; // trimmed, shown as Latin-1
    QString testerSerial;
    QString testerFirmware;
    QStringList notes; // readings not used, a range start above 20 % of the maximum
};

// Checks `tool` with readings 1..heldReadings() of `image`, taken in order: the first
// `perPoint` for the first point, and so on. Readings with no value are passed over and named in
// the notes. Returns an empty string and fills `result`, or a message naming what is wrong (the
// tool, a set value of zero, a reading unit that is not a torque, fewer readings than points).
[[nodiscard]] QString runCheck(const Tool &tool, const TorqueImage &image,
                               const CheckSettings &settings, CheckResult *result);

// Numbers as the register and the certificate show them: up to `decimals` places, no trailing
// zeros.
QString checkNumber(double value, int decimals = 4);

// Date and time with its UTC offset, ISO 8601: "2026-12-13T10:15:00.000+01:00".
QString zonedIsoText(const QDateTime &time);

// A tool as a JSON object: id, description, type, class, range_start (null when not given),
// maximum, unit, tolerance (null unless typed), interval. toolFromJson() reads it back; empty
// when a field is missing or of the wrong type.
QJsonObject toolJson(const Tool &tool);
std::optional<Tool> toolFromJson(const QJsonObject &object);

// A check as a JSON object: tool, tolerance, tolerance_source, unit, points (set, readings,
// reading_numbers, deviations, mean, max_deviation, verdict), verdict, checked, next_due,
// operator, temperature, humidity, tester (model, serial, firmware), notes, tool_values.
QJsonObject checkJson(const CheckResult &check);
