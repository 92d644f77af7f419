/*
 * Shows the hardware model and the firmware version of the fan record held in Global. The
 * constructor builds two tiles with empty value labels, and refresh() fills in titles and values
 * together. The same refresh() answers the device and language events, so the page keeps no copy
 * of the data.
 */
#include "app/ui/screens/SystemInfoPage.h"
#include "app/ui/components/ReturnButton.h"

#include "app/core/Global.h"
#include "app/core/Util.h"
#include "app/i18n/MyLocalizations.h"
#include "app/rules/SettingRules.h"
#include "app/ui/components/SettingTile.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

SystemInfoPage::SystemInfoPage(QWidget *parent)
    : QWidget(parent), m_modelTile(new SettingTile(this)), m_firmwareTile(new SettingTile(this)),
      m_back(new ReturnButton(this))
{
    setObjectName(QStringLiteral("systemInfoPage"));
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 8, 0, 0);
    rows->setSpacing(0);
    m_modelTile->setObjectName(QStringLiteral("hardwareVersion"));
    m_firmwareTile->setObjectName(QStringLiteral("firmwareVersion"));
    // refresh() gets these labels back through trailing() with an unchecked cast, so a tile's
    // trailing widget has to remain a QLabel.
    for (SettingTile *tile : {m_modelTile, m_firmwareTile}) {
        auto *value = new QLabel;
        value->setObjectName(tile->objectName() + QStringLiteral(".value"));
        value->setProperty("role", QStringLiteral("tileValue"));
        tile->setTrailing(value);
        rows->addWidget(tile);
    }
    rows->addStretch(1);
    m_back->setObjectName(QStringLiteral("systemInfoPage.return"));

    // The subscription is held in a member because the handler captures this and must not be
    // called after the page is gone.
    m_events = eventBus().listen([this](const Event &event) {
        if (std::holds_alternative<DeviceVerChangeEvent>(event) ||
            std::holds_alternative<BleDisConnectedEvent>(event) ||
            std::holds_alternative<FanDataReadEvent>(event) || std::holds_alternative<LangChangeEvent>(event))
            refresh();
    });
    refresh();
}

void SystemInfoPage::refresh()
{
    // Read afresh on each call, so a change in the record appears at the next event.
    const Fan &fan = Global::instance().fan;
    m_modelTile->setTitle(i18n::qtr("硬件版本"));
    m_firmwareTile->setTitle(i18n::qtr("当前固件版本"));
    static_cast<QLabel *>(m_modelTile->trailing())
        ->setText(i18n::qtr(SettingRules::hardwareModelName(fan.version)));
    static_cast<QLabel *>(m_firmwareTile->trailing())->setText(QString::fromStdString(Util::getVersion(fan)));
    m_back->setAccessibleName(i18n::qtr("返回"));
}
