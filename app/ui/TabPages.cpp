#include "app/ui/TabPages.h"

// Each tab's page comes from its own function below; a screen replaces the body of its function (and adds
// its include next to it), nothing else.

#include "app/ui/screens/BluetoothList2.h"
// Tab 0 "蓝牙连接": the device list.
static QWidget *createDeviceListPage(QWidget *parent)
{
    return new BluetoothList2(parent);
}

#include "app/ui/screens/ManualControl.h"
// Tab 1 "手动控制": manual control.
static QWidget *createManualControlPage(QWidget *parent)
{
    return new ManualControl(parent);
}

// Tab 2 "联机控制": the automatic-mode settings.
#include "app/ui/screens/TemperatureSetting.h"
static QWidget *createTemperatureSettingPage(QWidget *parent)
{
    return new TemperatureSetting(parent);
}

// Tab 3 "高级设置": advanced settings.
#include "app/ui/screens/AdvancedSetting.h"
static QWidget *createAdvancedSettingPage(QWidget *parent)
{
    return new AdvancedSetting(parent);
}

QWidget *createTabPage(int index, QWidget *parent)
{
    switch (index) {
    case 0:
        return createDeviceListPage(parent);
    case 1:
        return createManualControlPage(parent);
    case 2:
        return createTemperatureSettingPage(parent);
    case 3:
        return createAdvancedSettingPage(parent);
    default:
        return nullptr;
    }
}
