#include "analysislimits.h"

#include "displaytext.h"

#include <QLocale>

#include <cmath>

std::optional<Limits> goNoGoLimits(const TorqueImage &image, std::optional<double> capacity,
                                   QString *problem)
{
    const auto refuse = [&](const QString &why) {
        if (problem)
            *problem = why;
        return std::optional<Limits>();
    };
    if (!(image.GNGLowLevel > 1 && image.GNGUpLevel > 1))
        return refuse(QStringLiteral("The tester's Go-NoGo mode is unused: no limits can be "
                                     "derived from its levels."));
    if (!capacity || !std::isfinite(*capacity) || *capacity <= 0)
        return refuse(QStringLiteral("Type the capacity of this model (a number above 0) to "
                                     "derive limits from the Go-NoGo levels."));
    if (const QString why = limitValueProblem(QStringLiteral("The capacity"), *capacity);
        !why.isEmpty())
        return refuse(why);
    Limits limits;
    limits.lower = *capacity * image.GNGLowLevel / 100.0;
    limits.upper = *capacity * image.GNGUpLevel / 100.0;
    if (image.GNGLowLevel > image.GNGUpLevel)
        return refuse(QStringLiteral("The tester's Go-NoGo lower level (%1%) is above its upper "
                                     "level (%2%): no limits can be derived from them.")
                          .arg(image.GNGLowLevel)
                          .arg(image.GNGUpLevel));
    if (const QString why = limitsProblem(limits); !why.isEmpty())
        return refuse(why);
    return limits;
}

QString readLimitField(const QString &field, const QString &text, std::optional<double> *value)
{
    value->reset();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    bool ok = false;
    double number = trimmed.toDouble(&ok);
    if (!ok)
        number = QLocale().toDouble(trimmed, &ok);
    if (!ok)
        return QStringLiteral("%1 \"%2\" is not a number.").arg(field, trimmed);
    if (QString why = limitValueProblem(field, number); !why.isEmpty())
        return why;
    *value = number;
    return {};
}

ResolvedLimits resolveLimits(const TorqueImage &image, const LimitChoice &choice,
                             const QByteArray &unit, const QString &refused)
{
    ResolvedLimits resolved;
    switch (choice.source) {
    case LimitSource::None:
        resolved.source = QStringLiteral("No limits");
        break;
    case LimitSource::Typed:
        resolved.source = QStringLiteral("Typed by the operator (%1)").arg(unitText(unit));
        resolved.problem = limitsProblem(choice.typed);
        if (resolved.problem.isEmpty() && !choice.typed.any())
            resolved.problem = QStringLiteral("No lower or upper limit was typed.");
        if (resolved.problem.isEmpty())
            resolved.limits = choice.typed;
        break;
    case LimitSource::GoNoGo:
        if (const auto limits = goNoGoLimits(image, choice.capacity, &resolved.problem)) {
            resolved.limits = *limits;
            resolved.source = QStringLiteral("Tester's Go-NoGo levels: %1% and %2% of a capacity "
                                             "of %3 %4")
                                  .arg(image.GNGLowLevel)
                                  .arg(image.GNGUpLevel)
                                  .arg(plainNumber(*choice.capacity), unitText(unit));
        } else {
            resolved.source = QStringLiteral("Tester's Go-NoGo levels");
        }
        break;
    }
    if (!refused.isEmpty()) {
        resolved.limits = {};
        resolved.problem = refused;
        if (choice.source == LimitSource::GoNoGo)
            resolved.source = QStringLiteral("Tester's Go-NoGo levels");
    }
    if (!resolved.problem.isEmpty())
        resolved.source += QStringLiteral(" - not used: ") + resolved.problem;
    return resolved;
}

QByteArray limitModelKey(const TorqueImage &image)
{
    QByteArray model = image.Model.read();
    while (!model.isEmpty() && (model.back() == ' ' || model.back() == '\0'))
        model.chop(1);
    while (!model.isEmpty() && (model.front() == ' ' || model.front() == '\0'))
        model.remove(0, 1);
    return model;
}
