#pragma once

#include "app/core/Alert.h"
#include "app/core/EventBus.h"

#include <array>
#include <cstddef>
#include <functional>
#include <utility>

#include <QWidget>

class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;
class SettingTile;
class ToggleSwitch;

// The fourth tab, "高级设置": the application's settings. Every change is stored in Global's configuration
// and saved at once; the page keeps no state of its own and refills its controls from Global in refresh().
class AdvancedSetting : public QWidget
{
    Q_OBJECT
public:
    explicit AdvancedSetting(QWidget *parent = nullptr);

    // Copies the configuration, the unit's hardware version and the version texts into the controls.
    void refresh();

    // The entries that are a switch over one stored choice (in the order of the table in the source).
    enum class Switch { AutoConnect, AutoModeRestart, CondensationGuard, StandbyOnSleep, Autostart };
    static constexpr std::size_t kSwitches = 5;

    static constexpr int kMinRssiFieldWidth = 80;
    // Room under the last entry: scrolled to its end, the list's last entry stands clear of the status
    // strip below the tabs instead of ending flush against it.
    static constexpr int kListEndGap = 24;

    // Asks the user for a profile file (`forSaving` for the export) and answers through `chosen` on the event
    // loop, with an empty path when the user cancels. The default opens a window-modal file dialog that
    // returns at once; tests put their own in place (an empty chooser restores the dialog).
    using FileChooser =
        std::function<void(QWidget *context, bool forSaving, std::function<void(const QString &path)> chosen)>;
    static void setFileChooserForTests(FileChooser chooser);

private:
    // An entry named `name` with a switch at its end ("<name>.switch").
    static std::pair<SettingTile *, ToggleSwitch *> makeSwitchTile(QWidget *list, const QString &name);
    // Adds the switch entry `which` to the list, wired to store its choice.
    void addSwitch(QVBoxLayout *rows, Switch which);
    void buildExpander(SettingTile *header, QWidget *body);
    void pickLanguage(int index);
    void pickFont(int index);
    void confirmFactoryReset();
    void takeMinRssi();
    void exportProfile();
    void importProfile();
    void retranslate();

    // The switch entries, in the order of Switch.
    std::array<SettingTile *, kSwitches> m_switchTiles{};
    std::array<ToggleSwitch *, kSwitches> m_switches{};
    QLineEdit *m_minRssiField;
    SettingTile *m_minRssiTile;
    SettingTile *m_languageTile;
    QWidget *m_languageBody;
    QRadioButton *m_languageChoices[2];
    SettingTile *m_fontTile;
    QWidget *m_fontBody;
    QRadioButton *m_fontChoices[2];
    SettingTile *m_syncTile;
    SettingTile *m_factoryResetTile;
    SettingTile *m_systemInfoTile;
    SettingTile *m_versionTile;
    QLabel *m_versionText;
    SettingTile *m_humidityTile;
    QLineEdit *m_humidityField;
    // One switch per alert, in the order of kAlerts, and the water alert's threshold.
    std::array<SettingTile *, kAlerts.size()> m_alertTiles;
    std::array<ToggleSwitch *, kAlerts.size()> m_alertSwitches;
    SettingTile *m_waterThresholdTile;
    QLineEdit *m_waterThresholdField;
    SettingTile *m_exportTile;
    SettingTile *m_importTile;
    Subscription m_events;
};
