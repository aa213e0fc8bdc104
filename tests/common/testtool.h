#pragma once

#include "toolcheck.h"

#include <optional>

// The wrench of the tool-check suites: W-17, a type II class A wrench in N-m checked yearly,
// from `rangeStart` to `maximum` with the typed tolerance `tolerance` (percent).
inline Tool wrenchW17(double maximum = 100, std::optional<double> rangeStart = 20,
                      std::optional<double> tolerance = 4)
{
    Tool tool;
    tool.id = QStringLiteral("W-17");
    tool.type = ToolType::II;
    tool.toolClass = ToolClass::A;
    tool.maximum = maximum;
    tool.rangeStart = rangeStart;
    tool.unit = QStringLiteral("N-m");
    tool.typedTolerance = tolerance;
    tool.intervalDays = 365;
    return tool;
}
