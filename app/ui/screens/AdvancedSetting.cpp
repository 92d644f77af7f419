#include "app/ui/screens/AdvancedSetting.h"
#include "app/ui/components/CustomAppBar.h"
#include "app/ui/components/Dialogs.h"
#include "app/ui/components/PopRoute.h"

#include "app/channels/NativeMethod.h"
#include "app/core/AlertPreferences.h"
#include "app/core/Autostart.h"
#include "app/core/Global.h"
#include "app/core/ProfileStore.h"
#include "app/core/SleepSettings.h"
#include "app/i18n/MyLocalizations.h"
#include "app/protocol/Commands.h"
#include "app/ui/components/BundledFonts.h"
#include "app/rules/SettingRules.h"
#include "app/ui/components/SettingTile.h"
#include "app/ui/screens/SyncConfigPage.h"
#include "app/ui/screens/SystemInfoPage.h"
#include "app/ui/components/ToggleSwitch.h"
#include "app/unit/UnitGeneration.h"
#include "app/protocol/Const.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>

namespace
{

struct Choice {
    const char *label; // shown as written, in every language
    const char *code;
};
constexpr std::array<Choice, 2> kLanguages{{{"中文", "zh"}, {"english", "en"}}};
constexpr std::array<Choice, 2> kFonts{{{"默认", ""}, {"快乐字体", BundledFonts::kKuaileCode}}};

// The alerts' entries, in the order of kAlerts: title and subtitle (translation keys).
struct AlertEntry {
    const char *title;
    const char *subtitle;
};
constexpr std::array<AlertEntry, kAlerts.size()> kAlertEntries{{
    {"断线提醒", "记住的设备断开30秒未恢复时通知"},
    {"无CPU温度提醒", "没有CPU温度读数、全力制冷时通知"},
    {"凝露提醒", "冷凝板温度在露点1°C以内时通知"},
    {"水温提醒", "水温高于提醒阈值时通知"},
    {"无响应提醒", "设备10分钟内两次无响应被断开时通知"},
    {"写入失败提醒", "连续三次连接都因写入失败而断开时通知"},
}};

// The entries that are a switch over one stored choice, in the order of AdvancedSetting::Switch; each stands
// in its own place on the page. A click stores the choice and redraws the page from what is stored; a choice
// that could not be stored is said in a message.
struct SwitchEntry {
    const char *name;     // the entry's object name; its switch's is name + ".switch"
    const char *title;    // translation key; also the switch's accessible name
    const char *subtitle; // translation key, or nullptr when refresh() writes the subtitle
    bool (*stored)();
    // Stores the choice; an error text when that failed.
    QString (*store)(bool on);
    // The choice is part of the configuration, saved once the page shows it.
    bool inConfig;
};
constexpr std::array<SwitchEntry, AdvancedSetting::kSwitches> kSwitchEntries{{
    {"blueAutoConnect", "蓝牙自动连接", nullptr,
     [] { return Global::instance().config.blueAutoConnect.value_or(false); },
     [](bool on) {
         Global::instance().config.blueAutoConnect = on;
         return QString();
     },
     true},
    {"autoModeRestart", "自动加载自动模式", "如果开启此开关，断线重连之后自动应用上次配置的自动模式",
     [] { return Global::instance().config.autoModeRestart; },
     [](bool on) {
         Global::instance().config.autoModeRestart = on;
         return QString();
     },
     true},
    {"condensationGuard", "防凝露保护", "自动模式的冷凌板目标温度保持在露点以上2°C",
     [] { return Global::instance().config.condensationGuard; },
     [](bool on) {
         Global::instance().config.condensationGuard = on;
         return QString();
     },
     true},
    // This computer's choice, kept outside the configuration.
    {"standbyOnSleep", "休眠前让设备待机", "电脑休眠前让设备进入待机，唤醒后恢复", &SleepSettings::standbyOnSleep,
     [](bool on) {
         SleepSettings::setStandbyOnSleep(on);
         return QString();
     },
     false},
    // The autostart entry is the setting.
    {"autostart", "开机自动启动", "登录后自动启动并最小化到托盘", &Autostart::isEnabled,
     [](bool on) {
         QString error;
         return Autostart::setEnabled(on, &error) ? QString() : error;
     },
     false},
}};
static_assert(kSwitchEntries.back().name != nullptr, "an entry for every switch");

// A short number field at the end of an entry, taken as it is typed.
QLineEdit *makeNumberField(const QString &objectName, Qt::InputMethodHints hints)
{
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setFixedWidth(AdvancedSetting::kMinRssiFieldWidth);
    field->setAlignment(Qt::AlignCenter);
    field->setInputMethodHints(hints);
    return field;
}

QLabel *makeTrailingText(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setProperty("role", QStringLiteral("tileValue"));
    return label;
}

AdvancedSetting::FileChooser &fileChooser()
{
    static AdvancedSetting::FileChooser chooser;
    return chooser;
}

void chooseFile(QWidget *context, bool forSaving, std::function<void(const QString &path)> chosen)
{
    if (fileChooser()) {
        fileChooser()(context, forSaving, std::move(chosen));
        return;
    }
    auto *dialog = new QFileDialog(context->window(),
                                   forSaving ? i18n::qtr("导出配置") : i18n::qtr("导入配置"), QDir::homePath(),
                                   QStringLiteral("Zelvora (*.json);;* (*)"));
    dialog->setObjectName(QStringLiteral("profileFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (forSaving) {
        dialog->setDefaultSuffix(QStringLiteral("json"));
        dialog->selectFile(QStringLiteral("zelvora-profile.json"));
    }
    // Answered once: with the file, or with nothing when the dialog closes without one.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen, answered](const QString &path) {
        *answered = true;
        chosen(path);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen, answered](int) {
        if (!*answered) {
            *answered = true;
            chosen(QString());
        }
    });
    dialog->open();
}

} // namespace

void AdvancedSetting::setFileChooserForTests(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

AdvancedSetting::AdvancedSetting(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("advancedSetting"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(CustomAppBar::blank(this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("advancedSetting.list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, kListEndGap);
    rows->setSpacing(0);
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);

    // 1. Automatic connection to the unit connected last.
    addSwitch(rows, Switch::AutoConnect);

    // 2. Re-applying the automatic mode after a reconnection.
    addSwitch(rows, Switch::AutoModeRestart);

    // 3. Weakest signal at which the unit is reconnected and kept. Taken when editing ends (Return, focus
    // leaving), not per keystroke: on the way to -70 the field reads -7, which would drop a healthy unit.
    m_minRssiTile = new SettingTile(list);
    m_minRssiTile->setObjectName(QStringLiteral("minRssi"));
    m_minRssiField = makeNumberField(QStringLiteral("minRssi.field"), Qt::ImhFormattedNumbersOnly);
    m_minRssiTile->setTrailing(m_minRssiField);
    connect(m_minRssiField, &QLineEdit::editingFinished, this, [this] { takeMinRssi(); });
    rows->addWidget(m_minRssiTile);

    // 4. Language.
    m_languageTile = new SettingTile(list);
    m_languageTile->setObjectName(QStringLiteral("language"));
    auto *languageText = makeTrailingText(m_languageTile);
    languageText->setObjectName(QStringLiteral("language.value"));
    m_languageTile->setTrailing(languageText);
    m_languageBody = new QWidget(list);
    m_languageBody->setObjectName(QStringLiteral("language.choices"));
    auto *languageRows = new QVBoxLayout(m_languageBody);
    languageRows->setContentsMargins(32, 0, 16, 8);
    for (int i = 0; i < int(kLanguages.size()); ++i) {
        auto *choice = new QRadioButton(QString::fromUtf8(kLanguages[i].label), m_languageBody);
        choice->setObjectName(QStringLiteral("language.choice%1").arg(i));
        choice->setAutoExclusive(false);
        // Toggled, not clicked: a screen reader's toggle action and the keyboard choose as a click does.
        // Unchecking the chosen one chooses nothing else: it is checked again.
        connect(choice, &QAbstractButton::toggled, this, [this, i](bool on) {
            if (!on)
                refresh();
            else if (Global::instance().config.langCode.value_or("") != kLanguages[i].code)
                pickLanguage(i);
        });
        languageRows->addWidget(choice);
        m_languageChoices[i] = choice;
    }
    buildExpander(m_languageTile, m_languageBody);
    rows->addWidget(m_languageTile);
    rows->addWidget(m_languageBody);

    // 5. Font; each choice is drawn in its own family.
    m_fontTile = new SettingTile(list);
    m_fontTile->setObjectName(QStringLiteral("font"));
    auto *fontText = makeTrailingText(m_fontTile);
    fontText->setObjectName(QStringLiteral("font.value"));
    m_fontTile->setTrailing(fontText);
    m_fontBody = new QWidget(list);
    m_fontBody->setObjectName(QStringLiteral("font.choices"));
    auto *fontRows = new QVBoxLayout(m_fontBody);
    fontRows->setContentsMargins(32, 0, 16, 8);
    for (int i = 0; i < int(kFonts.size()); ++i) {
        auto *choice = new QRadioButton(QString::fromUtf8(kFonts[i].label), m_fontBody);
        choice->setObjectName(QStringLiteral("font.choice%1").arg(i));
        choice->setAutoExclusive(false);
        QFont face = choice->font();
        const QString family = BundledFonts::familyFor(kFonts[i].code);
        if (!family.isEmpty()) {
            BundledFonts::load(); // each choice is shown in its own face
        }
        face.setFamily(family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()
                                        : family);
        choice->setFont(face);
        connect(choice, &QAbstractButton::toggled, this, [this, i](bool on) {
            if (!on)
                refresh();
            else if (Global::instance().config.fontCode.value_or("") != kFonts[i].code)
                pickFont(i);
        });
        fontRows->addWidget(choice);
        m_fontChoices[i] = choice;
    }
    buildExpander(m_fontTile, m_fontBody);
    rows->addWidget(m_fontTile);
    rows->addWidget(m_fontBody);

    // 6. Configuration sync.
    m_syncTile = new SettingTile(list);
    m_syncTile->setObjectName(QStringLiteral("syncConfig"));
    m_syncTile->setForwardArrow(true);
    m_syncTile->setAction([this] { Util::push(this, new SyncConfigPage); });
    rows->addWidget(m_syncTile);

    // 7. Factory reset, only for a unit that has reported a hardware version.
    m_factoryResetTile = new SettingTile(list);
    m_factoryResetTile->setObjectName(QStringLiteral("factoryReset"));
    m_factoryResetTile->setForwardArrow(true);
    m_factoryResetTile->setAction([this] { confirmFactoryReset(); });
    rows->addWidget(m_factoryResetTile);

    // 8. System information.
    m_systemInfoTile = new SettingTile(list);
    m_systemInfoTile->setObjectName(QStringLiteral("systemInfo"));
    m_systemInfoTile->setForwardArrow(true);
    m_systemInfoTile->setAction([this] { Util::push(this, new SystemInfoPage); });
    rows->addWidget(m_systemInfoTile);

    // 9. Software version; the version text can be selected and copied, the entry does nothing.
    m_versionTile = new SettingTile(list);
    m_versionTile->setObjectName(QStringLiteral("softVersion"));
    m_versionText = makeTrailingText(m_versionTile);
    m_versionText->setObjectName(QStringLiteral("softVersion.value"));
    m_versionText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_versionText->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_versionText, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(m_versionText);
        QAction *copy = menu.addAction(QStringLiteral("Copy"), [this] {
            const QString text =
                m_versionText->hasSelectedText() ? m_versionText->selectedText() : m_versionText->text();
            QApplication::clipboard()->setText(text);
        });
        copy->setShortcut(QKeySequence::Copy);
        QAction *all = menu.addAction(QStringLiteral("Select All"), [this] {
            m_versionText->setSelection(0, int(m_versionText->text().size()));
        });
        all->setShortcut(QKeySequence::SelectAll);
        menu.exec(m_versionText->mapToGlobal(at));
    });
    m_versionTile->setTrailing(m_versionText);
    rows->addWidget(m_versionTile);

    // The room's relative humidity, for the dew point of the cold plates; taken on every keystroke.
    m_humidityTile = new SettingTile(list);
    m_humidityTile->setObjectName(QStringLiteral("indoorHumidity"));
    m_humidityField = makeNumberField(QStringLiteral("indoorHumidity.field"), Qt::ImhDigitsOnly);
    m_humidityTile->setTrailing(m_humidityField);
    connect(m_humidityField, &QLineEdit::textEdited, this, [](const QString &text) {
        if (const std::optional<int> value = SettingRules::humidityFromText(text))
            Global::instance().config.indoorHumidity = *value;
        Global::instance().saveConfig();
    });
    rows->addWidget(m_humidityTile);

    // Keeping the automatic mode's plate targets above the dew point.
    addSwitch(rows, Switch::CondensationGuard);

    // The alerts, each with its own switch (this computer's choice, kept outside the configuration); the
    // water alert's threshold right under its switch, taken on every keystroke.
    for (const Alert alert : kAlerts) {
        const QString name = QStringLiteral("alert.") + QString::fromLatin1(alertName(alert));
        auto [tile, toggle] = makeSwitchTile(list, name);
        // On every change of state, not only a click: a screen reader's toggle action changes the state
        // without clicking. refresh() setting the stored state changes nothing.
        connect(toggle, &QAbstractButton::toggled, this, [alert](bool on) {
            if (on != AlertPreferences::enabled(alert))
                AlertPreferences::setEnabled(alert, on);
        });
        rows->addWidget(tile);
        m_alertTiles[alertIndex(alert)] = tile;
        m_alertSwitches[alertIndex(alert)] = toggle;
        if (alert == Alert::WaterHot) {
            m_waterThresholdTile = new SettingTile(list);
            m_waterThresholdTile->setObjectName(QStringLiteral("alertWaterThreshold"));
            m_waterThresholdField =
                makeNumberField(QStringLiteral("alertWaterThreshold.field"), Qt::ImhDigitsOnly);
            m_waterThresholdTile->setTrailing(m_waterThresholdField);
            // Any change of the text, so a value a screen reader sets through the accessibility tree counts
            // as much as one typed; refresh() writing the stored value back changes nothing.
            connect(m_waterThresholdField, &QLineEdit::textChanged, this, [](const QString &text) {
                const std::optional<int> value = SettingRules::waterThresholdFromText(text);
                if (value && *value != AlertPreferences::waterThreshold())
                    AlertPreferences::setWaterThreshold(*value);
            });
            rows->addWidget(m_waterThresholdTile);
        }
    }
    // Standby while the computer sleeps.
    addSwitch(rows, Switch::StandbyOnSleep);

    // Start with the session, last.
    addSwitch(rows, Switch::Autostart);

    // The whole configuration to a file and back (this computer's preferences included).
    m_exportTile = new SettingTile(list);
    m_exportTile->setObjectName(QStringLiteral("exportProfile"));
    m_exportTile->setForwardArrow(true);
    m_exportTile->setAction([this] { exportProfile(); });
    rows->addWidget(m_exportTile);
    m_importTile = new SettingTile(list);
    m_importTile->setObjectName(QStringLiteral("importProfile"));
    m_importTile->setForwardArrow(true);
    m_importTile->setAction([this] { importProfile(); });
    rows->addWidget(m_importTile);
    rows->addStretch(1);

    m_events = eventBus().listen([this](const Event &event) {
        if (std::holds_alternative<LangChangeEvent>(event))
            retranslate();
        else if (std::holds_alternative<DeviceVerChangeEvent>(event) ||
                 std::holds_alternative<BleDisConnectedEvent>(event))
            refresh(); // the factory reset entry follows the unit's version, which a disconnection clears
    });
    retranslate();
    refresh();
}

std::pair<SettingTile *, ToggleSwitch *> AdvancedSetting::makeSwitchTile(QWidget *list, const QString &name)
{
    auto *tile = new SettingTile(list);
    tile->setObjectName(name);
    auto *toggle = new ToggleSwitch;
    toggle->setObjectName(name + QStringLiteral(".switch"));
    tile->setTrailing(toggle);
    return {tile, toggle};
}

void AdvancedSetting::addSwitch(QVBoxLayout *rows, Switch which)
{
    const std::size_t index = std::size_t(which);
    const SwitchEntry &entry = kSwitchEntries[index];
    auto [tile, toggle] = makeSwitchTile(rows->parentWidget(), QString::fromLatin1(entry.name));
    connect(toggle, &QAbstractButton::clicked, this, [this, &entry](bool on) {
        const QString error = entry.store(on);
        refresh();
        if (entry.inConfig)
            Global::instance().saveConfig();
        if (!error.isEmpty())
            alter(this, error);
    });
    rows->addWidget(tile);
    m_switchTiles[index] = tile;
    m_switches[index] = toggle;
}

void AdvancedSetting::buildExpander(SettingTile *header, QWidget *body)
{
    body->hide();
    header->setForwardArrow(false);
    auto *arrow = new QLabel(QStringLiteral("▾"), header);
    arrow->setProperty("role", QStringLiteral("tileArrow"));
    // The trailing text stays; the arrow goes after it.
    header->layout()->addWidget(arrow);
    header->setAction([header, body, arrow] {
        body->setVisible(!body->isVisible());
        arrow->setText(body->isVisible() ? QStringLiteral("▴") : QStringLiteral("▾"));
        header->setProperty("expanded", body->isVisible());
    });
}

void AdvancedSetting::retranslate()
{
    for (std::size_t i = 0; i < kSwitchEntries.size(); ++i) {
        const SwitchEntry &entry = kSwitchEntries[i];
        m_switchTiles[i]->setTitle(i18n::qtr(entry.title));
        if (entry.subtitle)
            m_switchTiles[i]->setSubtitle(i18n::qtr(entry.subtitle));
        m_switches[i]->setAccessibleName(i18n::qtr(entry.title));
    }
    m_minRssiTile->setTitle(i18n::qtr("蓝牙信号最小强度"));
    m_minRssiTile->setSubtitle(i18n::qtr("如果蓝牙的信号强度低于这个值不自动重连"));
    m_minRssiField->setAccessibleName(i18n::qtr("蓝牙信号最小强度"));
    m_languageTile->setTitle(i18n::qtr("多语言"));
    // The name of the language in use ("中文" in Chinese).
    static_cast<QLabel *>(m_languageTile->trailing())->setText(i18n::qtr("中文"));
    m_fontTile->setTitle(i18n::qtr("字体"));
    static_cast<QLabel *>(m_fontTile->trailing())->setText(i18n::qtr("默认"));
    // The font choices are named in the language in use too (each still drawn in its own face).
    for (int i = 0; i < int(kFonts.size()); ++i)
        m_fontChoices[i]->setText(i18n::qtr(kFonts[i].label));
    m_syncTile->setTitle(i18n::qtr("同步配置"));
    m_factoryResetTile->setTitle(i18n::qtr("恢复出厂设置"));
    m_systemInfoTile->setTitle(i18n::qtr("系统信息"));
    m_versionTile->setTitle(i18n::qtr("软件版本"));
    m_humidityTile->setTitle(i18n::qtr("室内相对湿度"));
    m_humidityTile->setSubtitle(i18n::qtr("用于计算冷凌板的露点 (%)"));
    m_humidityField->setAccessibleName(i18n::qtr("室内相对湿度"));
    for (const Alert alert : kAlerts) {
        const AlertEntry &entry = kAlertEntries[std::size_t(alertIndex(alert))];
        m_alertTiles[alertIndex(alert)]->setTitle(i18n::qtr(entry.title));
        m_alertTiles[alertIndex(alert)]->setSubtitle(i18n::qtr(entry.subtitle));
        m_alertSwitches[alertIndex(alert)]->setAccessibleName(i18n::qtr(entry.title));
    }
    m_waterThresholdTile->setTitle(i18n::qtr("水温提醒阈值 (°C)"));
    m_waterThresholdTile->setSubtitle(i18n::qtr("低于阈值2°C后解除"));
    m_waterThresholdField->setAccessibleName(i18n::qtr("水温提醒阈值 (°C)"));
    m_exportTile->setTitle(i18n::qtr("导出配置"));
    m_exportTile->setSubtitle(i18n::qtr("把全部配置和本机偏好保存到文件"));
    m_importTile->setTitle(i18n::qtr("导入配置"));
    m_importTile->setSubtitle(i18n::qtr("注意：导入会覆盖已有设置，之前的配置保留为备份"));
}

void AdvancedSetting::exportProfile()
{
    chooseFile(this, true, [page = QPointer<AdvancedSetting>(this)](const QString &path) {
        if (!page || path.isEmpty())
            return;
        std::string why;
        if (ProfileStore().exportTo(path, &why))
            alter(page, i18n::qtr("导出成功"));
        else
            alter(page, i18n::qtr("导出失败：%1").arg(QString::fromStdString(why)));
    });
}

void AdvancedSetting::importProfile()
{
    chooseFile(this, false, [page = QPointer<AdvancedSetting>(this)](const QString &path) {
        if (!page || path.isEmpty())
            return;
        std::string why;
        const std::optional<Profile> profile = ProfileStore::readFile(path, &why);
        if (!profile) {
            alter(page, i18n::qtr("导入失败，未做任何更改：%1").arg(QString::fromStdString(why)));
            return;
        }
        const bool saved = ProfileStore().adopt(*profile, &why);
        // The controller's tables hold the custom rows themselves.
        Const::shared().installCustomRows(Global::instance().config);
        page->refresh();
        if (saved)
            alter(page, i18n::qtr("导入成功"));
        else
            alter(page, i18n::qtr("已导入，但设置无法保存：%1").arg(QString::fromStdString(why)));
    });
}

void AdvancedSetting::refresh()
{
    const Global &global = Global::instance();
    const Config &config = global.config;
    for (std::size_t i = 0; i < kSwitchEntries.size(); ++i)
        m_switches[i]->setChecked(kSwitchEntries[i].stored());
    // The unit the automatic connection is for, named under its switch.
    m_switchTiles[std::size_t(Switch::AutoConnect)]->setSubtitle(
        QString::fromStdString(config.blueAutoConnectName.value_or("")));
    // While the user types, the field keeps what was typed (a lone "-" is not a value yet).
    if (!m_minRssiField->hasFocus())
        m_minRssiField->setText(QString::number(config.minRssi));
    const std::string langCode = config.langCode.value_or("");
    for (int i = 0; i < int(kLanguages.size()); ++i)
        m_languageChoices[i]->setChecked(langCode == kLanguages[i].code);
    const std::string fontCode = config.fontCode.value_or("");
    for (int i = 0; i < int(kFonts.size()); ++i)
        m_fontChoices[i]->setChecked(fontCode == kFonts[i].code);
    m_factoryResetTile->setVisible(speaksNewProtocol(global.fan));
    m_versionTile->setSubtitle(QStringLiteral("build:") +
                               QString::fromStdString(global.softBuildVersion.value_or("")));
    m_versionText->setText(QString::fromStdString(global.softVersion.value_or("")));
    if (!m_humidityField->hasFocus())
        m_humidityField->setText(QString::number(config.indoorHumidity));
    for (const Alert alert : kAlerts)
        m_alertSwitches[alertIndex(alert)]->setChecked(AlertPreferences::enabled(alert));
    if (!m_waterThresholdField->hasFocus())
        m_waterThresholdField->setText(QString::number(AlertPreferences::waterThreshold()));
}

void AdvancedSetting::pickLanguage(int index)
{
    Global::instance().config.langCode = kLanguages[index].code;
    retranslate();
    refresh();
    // The home page redraws on the event and may replace this page; nothing of it is used afterwards.
    eventBus().fire(LangChangeEvent{});
    Global::instance().saveConfig();
}

void AdvancedSetting::pickFont(int index)
{
    Global::instance().config.fontCode = kFonts[index].code;
    refresh();
    QPointer<QWidget> self(this);
    QPointer<QWidget> window(this->window());
    eventBus().fire(FontChangeEvent{});
    Global::instance().saveConfig();
    QWidget *context = self ? self.data() : window.data();
    if (context)
        alter(context, i18n::qtr("重启软件生效"));
}

void AdvancedSetting::takeMinRssi()
{
    Config &config = Global::instance().config;
    const std::optional<int> value = SettingRules::minRssiFromText(m_minRssiField->text().trimmed());
    if (value && *value == config.minRssi)
        return;
    if (!value || !Config::minRssiInRange(*value)) {
        // The field shows the value in force again before the message takes the focus (which ends the
        // editing once more, with nothing left to take).
        m_minRssiField->setText(QString::number(config.minRssi));
        alter(this, !value ? i18n::qtr("请输入整数")
                           : i18n::qtr("%1超出范围（%2～%3）")
                                 .arg(i18n::qtr("蓝牙信号最小强度"))
                                 .arg(Config::kWeakestMinRssi)
                                 .arg(Config::kStrongestMinRssi));
        return;
    }
    config.minRssi = *value;
    m_minRssiField->setText(QString::number(config.minRssi));
    Global::instance().saveConfig();
}

void AdvancedSetting::confirmFactoryReset()
{
    alterConfirm(this, [] { NativeMethod::instance().cmd(Commands::factoryResetCommand()); });
}
