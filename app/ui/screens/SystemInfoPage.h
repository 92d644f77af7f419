#pragma once

#include "app/core/EventBus.h"

#include <QWidget>

class QToolButton;
class SettingTile;

// The system information panel: the unit's model name by its hardware version and its firmware version.
// Opened over the home page by the advanced settings; its return button closes it.
class SystemInfoPage : public QWidget
{
    Q_OBJECT
public:
    explicit SystemInfoPage(QWidget *parent = nullptr);

    void refresh();

private:
    SettingTile *m_modelTile;
    SettingTile *m_firmwareTile;
    QToolButton *m_back;
    Subscription m_events;
};
