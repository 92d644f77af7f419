#include "app/ui/components/BundledFonts.h"

#include "app/core/LogUtil.h"

#include <QFont>
#include <QFontDatabase>
#include <QResource>
#include <QStringList>

namespace BundledFonts
{

bool load()
{
    static int id = -1;
    if (id >= 0)
        return true;
    // Stored uncompressed in the program, so the font database reads it where it lies: only the pages of the
    // glyphs drawn become resident, and nothing is copied or inflated.
    const QResource file(QString::fromLatin1(kKuaileResource));
    id = file.isValid() ? QFontDatabase::addApplicationFontFromData(file.uncompressedData()) : -1;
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
