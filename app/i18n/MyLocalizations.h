#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QString>

// The application's string tables, one per language code, keyed by the Chinese source text. One shared
// instance; lookups follow Global's configured language. Before init() every key comes back unchanged.
class MyLocalizations
{
public:
    using Table = std::unordered_map<std::string, std::string>;

    struct Asset {
        const char *languageCode;
        const char *resourcePath;
    };
    // Load order; the files are compiled in as Qt resources under their asset paths.
    static constexpr Asset kAssets[] = {
        {"zh", ":/assets/lang/zh.json"},
        {"en", ":/assets/lang/en.json"},
    };

    static MyLocalizations &instance();
    // Drops the shared instance and its tables. For tests only.
    static void resetForTests();

    // Loads every asset in order; stops at the first one that is missing or not a JSON object of texts.
    bool init(std::string *error = nullptr);

    // Stores a table under a language code (replacing an earlier one). init() uses it; tests too.
    void setTable(const std::string &languageCode, Table table);
    const Table *table(const std::string &languageCode) const;

    // The display text for key in the configured language (see tr()).
    std::string get(const std::string &key) const;

private:
    MyLocalizations();
    friend struct std::default_delete<MyLocalizations>;
    static std::unique_ptr<MyLocalizations> &slot();

    std::map<std::string, Table> m_tables;
};

// Tells which locales the application localizes; the tables themselves are filled by init().
class MyLocalizationsDelegate
{
public:
    bool isSupported(std::string_view languageCode) const
    {
        return languageCode == "en" || languageCode == "zh";
    }
    MyLocalizations &load() const { return MyLocalizations::instance(); }
    bool shouldReload() const { return false; }
};

namespace i18n
{

// The translation function: the text shown for a source text. Named apart from QObject::tr on purpose:
// call it as i18n::tr everywhere, also inside QObject subclasses.
std::string tr(std::string_view key);
QString qtr(std::string_view key);

// Replaces a deprecated language subtag by its current one ("iw" -> "he"); other codes are unchanged.
std::string normalizeLanguageCode(std::string_view code);

// Reads one asset file into a table; empty result and a reason when it is missing or malformed.
std::optional<MyLocalizations::Table> readTable(const QString &resourcePath, std::string *error = nullptr);

} // namespace i18n
