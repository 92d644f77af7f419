// The bundled "kuaile" font: present, reachable by its configuration name, and able to draw every text of
// the interface in both languages.
#include "app/ui/components/BundledFonts.h"

#include "app/core/Global.h"
#include "app/ui/components/AppStyle.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRawFont>

#include <gtest/gtest.h>

namespace
{

TEST(BundledFonts, KuaileIsBundledAndResolvesByItsConfigurationName)
{
    ASSERT_TRUE(QFile::exists(QString::fromLatin1(BundledFonts::kKuaileResource)))
        << "the font is built by scripts/fonts.sh";
    ASSERT_TRUE(BundledFonts::load());
    ASSERT_TRUE(BundledFonts::load());
    EXPECT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(BundledFonts::kKuaileFamily)));

    EXPECT_EQ(BundledFonts::familyFor("kuaile"), QStringLiteral("ZCOOL KuaiLe"));
    EXPECT_TRUE(BundledFonts::familyFor("").isEmpty());
    EXPECT_TRUE(BundledFonts::familyFor("comic").isEmpty());

    // What a screen does with the configured name.
    const QFont byName(QStringLiteral("kuaile"));
    EXPECT_EQ(QFontInfo(byName).family(), QStringLiteral("ZCOOL KuaiLe"));
}

// The style adds the bundled file when the configuration names its family, at start-up or later (a choice in
// the settings, a configuration from the account), and not before.
TEST(BundledFonts, LoadedWhenTheConfigurationFirstNamesIt)
{
    const QString kuaile = QString::fromLatin1(BundledFonts::kKuaileFamily);
    Global::instance().config.fontCode = std::string();
    AppStyle::apply(*qApp);
    EXPECT_FALSE(QFontDatabase::families().contains(kuaile)) << "a start with the default font leaves it out";

    Global::instance().config.fontCode = std::string(BundledFonts::kKuaileCode);
    AppStyle::applyConfiguredFont();
    EXPECT_TRUE(QFontDatabase::families().contains(kuaile));
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), kuaile);
    Global::resetForTests();
}

TEST(BundledFonts, KuaileDrawsEveryTextOfBothStringTables)
{
    QFile file(QString::fromLatin1(BundledFonts::kKuaileResource));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QRawFont font(file.readAll(), 16);
    ASSERT_TRUE(font.isValid());

    for (const char *table : {":/assets/lang/zh.json", ":/assets/lang/en.json"}) {
        QFile lang(QString::fromLatin1(table));
        ASSERT_TRUE(lang.open(QIODevice::ReadOnly)) << table;
        const QJsonObject texts = QJsonDocument::fromJson(lang.readAll()).object();
        ASSERT_FALSE(texts.isEmpty()) << table;
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            for (const QString &text : {it.key(), it.value().toString()}) {
                for (const QChar c : text) {
                    if (c.isSpace())
                        continue;
                    EXPECT_TRUE(font.supportsCharacter(c))
                        << table << ": " << text.toStdString() << " needs U+" << std::hex << int(c.unicode());
                }
            }
        }
    }
    // The texts of the settings page that are shown as they stand.
    for (const char *text :
         {"如果开启此开关，断线重连之后自动应用上次配置的自动模式", "如果蓝牙的信号强度低于这个值不自动重连",
          "你确认恢复出厂设置?", "请输入正确的邮箱地址", "中文", "english", "快乐字体", "build:"}) {
        for (const QChar c : QString::fromUtf8(text))
            EXPECT_TRUE(font.supportsCharacter(c)) << text;
    }
}

} // namespace
