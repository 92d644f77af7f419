/*
 * Looks up display texts by source text in per-language tables read from JSON resources. The first
 * use of the shared instance creates it and installs it as the core's translation function; init()
 * then fills the tables. The configured language is read afresh on each lookup, so a language
 * change takes effect with the next call and needs no reload.
 */
#include "app/i18n/MyLocalizations.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include "app/core/Global.h"
#include "app/core/LogUtil.h"
#include "app/core/Translation.h"

std::unique_ptr<MyLocalizations> &MyLocalizations::slot()
{
    // Held by pointer so that a reset can drop the instance; the next instance() call then builds
    // a new one with no tables.
    static std::unique_ptr<MyLocalizations> instance;
    return instance;
}

MyLocalizations &MyLocalizations::instance()
{
    auto &s = slot();
    if (!s)
        s.reset(new MyLocalizations());
    return *s;
}

void MyLocalizations::resetForTests()
{
    slot().reset();
}

// The installed function asks for the instance on each call instead of capturing this, so it still
// works after the instance was dropped and rebuilt.
MyLocalizations::MyLocalizations()
{
    // Records in the core (the status-menu map of Fan) translate through this.
    Translation::setTranslator([](const std::string &key) { return MyLocalizations::instance().get(key); });
}

bool MyLocalizations::init(std::string *error)
{
    for (const auto &asset : kAssets) {
        auto table = i18n::readTable(QString::fromLatin1(asset.resourcePath), error);
        // Tables stored before the failing asset stay in place, so a failure on "en" leaves "zh"
        // usable.
        if (!table)
            return false;
        setTable(asset.languageCode, std::move(*table));
    }
    return true;
}

void MyLocalizations::setTable(const std::string &languageCode, Table table)
{
    m_tables[languageCode] = std::move(table);
}

// The pointer refers into the map: adding other languages leaves it valid, but it ends with the
// instance.
const MyLocalizations::Table *MyLocalizations::table(const std::string &languageCode) const
{
    auto it = m_tables.find(languageCode);
    return it == m_tables.end() ? nullptr : &it->second;
}

std::string MyLocalizations::get(const std::string &key) const
{
    // An unset code, or one shorter than two characters, counts as "zh".
    const auto &configured = Global::instance().config.langCode;
    const std::string language =
        i18n::normalizeLanguageCode(configured && configured->size() >= 2 ? *configured : std::string("zh"));
    const Table *selected = table(language);
    // There is no fallback to another language: a code without a table returns the key, which is
    // the Chinese source text.
    if (!selected)
        return key;
    if (auto it = selected->find(key); it != selected->end())
        return it->second;
    LogUtil::v("not find " + key);
    return key;
}

std::string i18n::tr(std::string_view key)
{
    return MyLocalizations::instance().get(std::string(key));
}

QString i18n::qtr(std::string_view key)
{
    return QString::fromStdString(tr(key));
}

std::string i18n::normalizeLanguageCode(std::string_view code)
{
    // Deprecated ISO 639 codes that still turn up in locale settings.
    static constexpr std::pair<std::string_view, std::string_view> kReplaced[] = {
        {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
    };
    for (const auto &[old, current] : kReplaced) {
        if (code == old)
            return std::string(current);
    }
    return std::string(code);
}

std::optional<MyLocalizations::Table> i18n::readTable(const QString &resourcePath, std::string *error)
{
    auto fail = [&](const std::string &why) -> std::optional<MyLocalizations::Table> {
        if (error)
            *error = resourcePath.toStdString() + ": " + why;
        return std::nullopt;
    };
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail("cannot be opened");
    const QByteArray bytes = file.readAll();
    auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return fail("is not a JSON object");
    MyLocalizations::Table table;
    for (const auto &[key, value] : json.items()) {
        // One value that is not a text rejects the whole file, so the caller gets a complete table
        // or none.
        if (!value.is_string())
            return fail("the value of \"" + key + "\" is not a text");
        table.emplace(key, value.get<std::string>());
    }
    return table;
}
