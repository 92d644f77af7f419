#pragma once

#include "app/unit/Algorithm.h"
#include "app/core/EventBus.h"
#include "app/models/ManualControlModel.h"

#include <QWidget>

#include <array>
#include <optional>

class MyTextField;
class QComboBox;
class QLabel;
class QPushButton;

// The second tab of the home page: one row per working mode (document, entertainment, expert) bound in
// place to Global's three parameter sets, with "读取" asking the unit for the mode's stored set and "切换"
// sending the edited set and switching to the mode. The simple version offers power control alone for pump
// and fan; the advanced one, for accounts with the advanced right, all four kinds.
class ManualControl : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLimitFieldWidth = 58;
    static constexpr int kFieldWidth = 72;
    static constexpr int kTextSize = 14;
    static constexpr int kLabelSize = 12; // the field labels of the application style
    static constexpr int kDropDownGap = 4;
    static constexpr int kGroupGap = 20;

    explicit ManualControl(QWidget *parent = nullptr);
    ~ManualControl() override;

    // Rebuilds the kind map from the configuration and refills every control from the shared sets.
    void refresh();

private:
    // A pump or fan value area: one field for most kinds, maximum, value and minimum for kind 1.
    struct ValueArea {
        QWidget *stack = nullptr; // property "linear": the three fields of kind 1 show
        QWidget *singlePage = nullptr;
        QWidget *linearPage = nullptr;
        MyTextField *single = nullptr;
        MyTextField *max = nullptr;
        MyTextField *value = nullptr;
        MyTextField *min = nullptr;
    };
    struct Row {
        QLabel *title = nullptr;
        QComboBox *controlType = nullptr;
        MyTextField *cooling = nullptr;
        QComboBox *waterKind = nullptr;
        ValueArea pump;
        QComboBox *fanKind = nullptr;
        ValueArea fan;
        QPushButton *read = nullptr;
        QPushButton *send = nullptr;
    };

    void buildRow(std::size_t index, QWidget *content);
    ValueArea buildArea(std::size_t index, bool pump, QWidget *parent);
    MyTextField *buildField(std::size_t index, manualcontrol::Field field, const QString &objectName,
                            QWidget *parent);
    void showArea(ValueArea &area, bool linear);
    void fillChoices(QComboBox *box, const manualcontrol::Choices &choices, int stored);
    void fillField(std::size_t index, MyTextField *field, manualcontrol::Field which);
    void markFields(std::size_t index);
    void onEvent(const Event &event);
    void pickChoice(std::size_t index, QComboBox *box, int Algorithm::*value);
    void readSet(std::size_t index);
    void sendSet(std::size_t index);
    void toggleVersion();
    Algorithm &set(std::size_t index) const;

    QPushButton *m_version = nullptr;
    manualcontrol::Choices m_kinds;
    std::array<Row, manualcontrol::kModeRows.size()> m_rows;
    // The row whose "读取" waits for the unit's answer.
    std::optional<std::size_t> m_pendingRead;
    Subscription m_events;
};
