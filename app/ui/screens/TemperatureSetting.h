#pragma once

#include "app/core/EventBus.h"
#include "app/models/AutoModeSettingsModel.h"

#include <QWidget>

#include <array>

class LineChartBase;
class MyTextField;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class RadioButton;
class StepFieldRow;

// The "联机控制" tab: the automatic mode's settings and its start. The simple version is a table of three
// CPU-temperature ranges; the advanced version picks a control type and a scheme, shows the scheme's curve
// and edits the custom one. "应用" stores the settings and runs the automatic controller at once.
class TemperatureSetting : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTopRowHeight = 38;
    static constexpr int kValueFieldWidth = 42;
    static constexpr int kApplyMargin = 20;
    // Dragging a point of the power curve goes no higher than the chart's 100.
    static constexpr int kPowerDragMax = 100;

    explicit TemperatureSetting(QWidget *parent = nullptr);
    // Builds the page on given hooks and tables (tests).
    TemperatureSetting(AutoModeSettingsModel::Hooks hooks, Const &tables, QWidget *parent = nullptr);
    ~TemperatureSetting() override;

    AutoModeSettingsModel &model() { return m_model; }
    // The chart shown now (null for the simple version).
    LineChartBase *chart() const { return m_chart; }

    // Copies the page state into the widgets (the "redraw").
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void buildRangeTable(QVBoxLayout *into);
    void buildCurveEditor(QVBoxLayout *into);
    void retranslate();
    void placeApplyButton();
    void refreshChart();
    void refreshChartEditing();
    void onVersionButton();
    void onApply();
    void clearRefusal(MyTextField *field);

    AutoModeSettingsModel m_model;
    QPushButton *m_versionButton = nullptr;
    RadioButton *m_controlType = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_rangeTable = nullptr;
    QLabel *m_rangeTitle = nullptr;
    std::array<QLabel *, 3> m_rowLabels{};
    std::array<MyTextField *, AutoModeSettingsModel::RangeFieldCount> m_rangeFields{};
    QWidget *m_curveEditor = nullptr;
    QVBoxLayout *m_chartSlot = nullptr;
    LineChartBase *m_chart = nullptr;
    int m_chartType = AutoModeSettingsModel::kNone;
    QComboBox *m_scheme = nullptr;
    StepFieldRow *m_fieldRow = nullptr;
    std::array<MyTextField *, AutoModeSettingsModel::kStepCount> m_valueFields{};
    QPushButton *m_powerLink = nullptr;
    QPushButton *m_apply = nullptr;
    QLabel *m_rangeRefusal = nullptr;
    QLabel *m_curveRefusal = nullptr;
    // The curve the value fields showed at the last redraw.
    int m_shownType = AutoModeSettingsModel::kNone - 1;
    int m_shownScheme = -1;
    Subscription m_subscription;
};
