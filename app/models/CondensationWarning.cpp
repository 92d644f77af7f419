/*
 * Turns the guard's verdict on a fan record into display text; both public functions share one
 * helper and differ only in the words placed before the dew point.
 */
#include "app/models/CondensationWarning.h"

#include "app/core/Config.h"
#include "app/i18n/MyLocalizations.h"
#include "app/protocol/CondensationGuard.h"
#include "app/unit/Fan.h"

#include <QLatin1Char>

namespace
{

// "凝露风险 <what> 16.7℃" while a plate is at risk, empty otherwise.
QString riskText(const Fan &fan, const Config &config, const QString &what)
{
    if (!CondensationGuard::plateAtRisk(fan, config)) {
        return {};
    }
    // The dew point is optional, and 0.0 stands in when there is none. One decimal is shown: 16.68
    // reads 16.7.
    const double dew = CondensationGuard::ambientDewPoint(fan, config).value_or(0.0);
    return i18n::qtr("凝露风险") + QLatin1Char(' ') + what + QString::number(dew, 'f', 1) + QStringLiteral("℃");
}

} // namespace

QString condensationWarning(const Fan &fan, const Config &config)
{
    return riskText(fan, config, i18n::qtr("露点") + QLatin1Char(' '));
}

QString condensationCellText(const Fan &fan, const Config &config)
{
    return riskText(fan, config, QString());
}
