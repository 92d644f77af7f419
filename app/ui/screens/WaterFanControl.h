#pragma once

#include "app/models/PowerSettingsModel.h"

#include <QWidget>

#include <array>

class MyTextField;
class QComboBox;
class QLabel;
class QPushButton;
class WaterFanPowerLineChart;

// The pump and fan power panel, opened over the window from the automatic-mode settings: the two curves
// in one chart, a scheme drop-down and ten value fields for each, "返回" and "保存".
class WaterFanControl : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFieldWidth = 48;
    static constexpr int kFieldPixelSize = 14;
    static constexpr int kLabelRowHeight = 20;
    static constexpr int kButtonMargin = 20;

    explicit WaterFanControl(QWidget *parent = nullptr);
    // On given tables and save function (tests).
    WaterFanControl(Const &tables, std::function<void()> saveConfig, QWidget *parent = nullptr);
    ~WaterFanControl() override;

    PowerSettingsModel &model() { return m_model; }
    WaterFanPowerLineChart *chart() const { return m_chart; }

    void refresh();

private:
    using Curve = PowerSettingsModel::Curve;
    struct Row {
        QLabel *title = nullptr;
        QComboBox *scheme = nullptr;
        std::array<MyTextField *, PowerSettingsModel::kStepCount> fields{};
        QLabel *refusal = nullptr; // why a field of the row is refused
        int shownScheme = -1;      // the scheme the fields showed at the last redraw
    };

    void build();
    void buildRow(Curve curve, const char *name, class QVBoxLayout *into);
    Row &row(Curve curve) { return curve == Curve::Pump ? m_pump : m_fan; }
    void closePanel();

    PowerSettingsModel m_model;
    WaterFanPowerLineChart *m_chart = nullptr;
    Row m_pump;
    Row m_fan;
    QPushButton *m_back = nullptr;
    QPushButton *m_save = nullptr;
};
