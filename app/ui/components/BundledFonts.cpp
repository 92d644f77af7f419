#include "app/ui/components/BundledFonts.h"

#include "app/core/LogUtil.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace BundledFonts
{

bool load()
{
    static int id = -1;
    if (id >= 0)
        return true;
    id = QFontDatabase::addApplicationFont(QString::fromLatin1(kKuaileResource));
    if (id < 0) {
        LogUtil::info(std::string("bundled font not available: ") + kKuaileResource);
        return false;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.contains(QString::fromLatin1(kKuaileFamily)))
        LogUtil::info("bundled font has an unexpected family: " + families.join(u',').toStdString());
    QFont::insertSubstitution(QString::fromLatin1(kKuaileCode), QString::fromLatin1(kKuaileFamily));
    return true;
}

QString familyFor(const std::string &fontCode)
{
    if (fontCode == kKuaileCode)
        return QString::fromLatin1(kKuaileFamily);
    return {};
}

} // namespace BundledFonts
