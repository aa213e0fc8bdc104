#pragma once

#include "statistics.h"
#include "torqueimage.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Where the limits in use came from.
enum class LimitSource {
    None,   // no limits: no verdicts, no Cp/Cpk
    Typed,  // typed by the operator in the readings' unit
    GoNoGo, // the tester's Go-NoGo levels applied to a capacity typed for the model
};

// What the operator chose for one model and unit, as remembered between runs.
struct LimitChoice {
    LimitSource source = LimitSource::None;
    Limits typed;                   // used when source is Typed
    std::optional<double> capacity; // used when source is GoNoGo
    bool operator==(const LimitChoice &) const = default;
};

struct ResolvedLimits {
    Limits limits;   // empty when none can be used
    QString source;  // names where the limits came from, for the window and the report
    QString problem; // why the choice gave no limits; empty when it did or none were asked
};

// Limits from the Go-NoGo levels (percent of capacity). Empty with `problem` set when the
// tester's Go-NoGo mode is not in use (both levels must be above 1, as the settings tree shows)
// or the capacity is not a number above zero.
std::optional<Limits> goNoGoLimits(const TorqueImage &image, std::optional<double> capacity,
                                   QString *problem = nullptr);

// The limits a choice gives for this image, with their source named. A non-empty `refused`
// (a field of the chosen source that could not be read) gives no limits and says so once.
ResolvedLimits resolveLimits(const TorqueImage &image, const LimitChoice &choice,
                             const QByteArray &unit, const QString &refused = {});

// Reads a limit or capacity field as typed (C or the user's locale); blank text is no value.
// Returns why the text cannot be used, naming `field` ("Lower limit"): not a number, or a value
// limitValueProblem() refuses ("inf", 1e308).
QString readLimitField(const QString &field, const QString &text, std::optional<double> *value);

// The model name as limits are filed under: the Model field trimmed of spaces and NULs.
QByteArray limitModelKey(const TorqueImage &image);
