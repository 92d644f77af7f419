#include "app/models/CondensationWarning.h"

#include "app/core/Config.h"
#include "app/i18n/MyLocalizations.h"
#include "app/protocol/CondensationGuard.h"
#include "app/unit/Fan.h"

#include <QLatin1Char>

QString condensationWarning(const Fan &fan, const Config &config)
{
    if (!CondensationGuard::plateAtRisk(fan, config)) {
        return {};
    }
    const double dew = CondensationGuard::ambientDewPoint(fan, config).value_or(0.0);
    return i18n::qtr("凝露风险") + QLatin1Char(' ') + i18n::qtr("露点") + QLatin1Char(' ') +
           QString::number(dew, 'f', 1) + QStringLiteral("℃");
}
