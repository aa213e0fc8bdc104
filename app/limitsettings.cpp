#include "limitsettings.h"

#include <QSettings>

#include <cmath>

namespace {

// Model and unit bytes may be anything; percent-encoding keeps the settings key well formed.
QString groupName(const QByteArray &model, const QByteArray &unit)
{
    return QStringLiteral("AnalysisLimits/%1/%2")
        .arg(QString::fromLatin1(model.toPercentEncoding()),
             QString::fromLatin1(unit.toPercentEncoding()));
}

std::optional<double> readNumber(const QSettings &settings, const QString &key)
{
    if (!settings.contains(key))
        return std::nullopt;
    bool ok = false;
    const double value = settings.value(key).toString().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void writeNumber(QSettings &settings, const QString &key, const std::optional<double> &value)
{
    if (value)
        settings.setValue(key, QString::number(*value, 'g', 17));
    else
        settings.remove(key);
}

} // namespace

LimitChoice loadLimitChoice(QSettings &settings, const QByteArray &model, const QByteArray &unit)
{
    settings.beginGroup(groupName(model, unit));
    LimitChoice choice;
    const QString source = settings.value(QStringLiteral("source")).toString();
    if (source == QLatin1String("typed"))
        choice.source = LimitSource::Typed;
    else if (source == QLatin1String("gonogo"))
        choice.source = LimitSource::GoNoGo;
    choice.typed.lower = readNumber(settings, QStringLiteral("lower"));
    choice.typed.upper = readNumber(settings, QStringLiteral("upper"));
    choice.typed.nominal = readNumber(settings, QStringLiteral("nominal"));
    choice.capacity = readNumber(settings, QStringLiteral("capacity"));
    settings.endGroup();
    return choice;
}

void saveLimitChoice(QSettings &settings, const QByteArray &model, const QByteArray &unit,
                     const LimitChoice &choice)
{
    settings.beginGroup(groupName(model, unit));
    static const char *const kSources[] = {"none", "typed", "gonogo"};
    settings.setValue(QStringLiteral("source"), QString::fromLatin1(kSources[int(choice.source)]));
    writeNumber(settings, QStringLiteral("lower"), choice.typed.lower);
    writeNumber(settings, QStringLiteral("upper"), choice.typed.upper);
    writeNumber(settings, QStringLiteral("nominal"), choice.typed.nominal);
    writeNumber(settings, QStringLiteral("capacity"), choice.capacity);
    settings.endGroup();
}

ResolvedLimits rememberedLimits(QSettings &settings, const TorqueImage &image)
{
    const QByteArray unit = mainUnit(image);
    return resolveLimits(image, loadLimitChoice(settings, limitModelKey(image), unit), unit);
}
