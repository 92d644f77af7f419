/*
 * Edits the three shared parameter sets in place and exchanges them with the unit. The constructor
 * builds the controls without most of their texts; refresh() then fills choices, fields and marks
 * from Global. Typing goes through the field handler into the set and ends in markFields(), while
 * a drop-down pick writes its code and refreshes the whole page. The read and switch buttons pass
 * commands to NativeMethod, and a FanDataReadEvent brings the page back to refresh(). A row's
 * index ties its widgets to its kModeRows entry and its set.
 */
#include "app/ui/screens/ManualControl.h"

#include "app/channels/NativeMethod.h"
#include "app/core/Global.h"
#include "app/i18n/MyLocalizations.h"
#include "app/ui/components/Dialogs.h"
#include "app/ui/components/MyTextField.h"
#include "app/rules/DecimalText.h"
#include "app/ui/widgets/FlowRow.h"
#include "app/ui/components/AppStyle.h"
#include "app/ui/components/Toast.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

using manualcontrol::Field;
using manualcontrol::kModeRows;

namespace
{

QString qt(std::string_view key)
{
    return i18n::qtr(key);
}

} // namespace

// The full kind map is just a starting value: refresh() at the end of the constructor replaces it
// with the one the configuration asks for.
ManualControl::ManualControl(QWidget *parent) : QWidget(parent), m_kinds(manualcontrol::kindMap(true))
{
    setObjectName(QStringLiteral("manualControl"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("manualScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 0, 12, 12);
    column->setSpacing(0);

    auto *versionLine = new QHBoxLayout;
    versionLine->addSpacing(20);
    auto *versionSpace = new QWidget(content);
    versionSpace->setFixedHeight(40);
    versionLine->addWidget(versionSpace);
    m_version = new QPushButton(content);
    m_version->setObjectName(QStringLiteral("versionButton"));
    connect(m_version, &QPushButton::clicked, this, [this] { toggleVersion(); });
    versionLine->addWidget(m_version);
    versionLine->addStretch(1);
    column->addLayout(versionLine);

    for (std::size_t i = 0; i < kModeRows.size(); ++i) {
        column->addSpacing(20);
        buildRow(i, content);
    }
    column->addStretch(1);
    scroll->setWidget(content);

    m_events = eventBus().listen([this](const Event &event) { onEvent(event); });
    // Needs all rows built, because it writes to each widget in them.
    refresh();
}

ManualControl::~ManualControl() = default;

// Resolves the row's pointer to member on Global and returns the shared object itself, not a copy.
// A write through it is at once visible to other users of that set, although this method is const.
Algorithm &ManualControl::set(std::size_t index) const
{
    return Global::instance().*(kModeRows[index].set);
}

void ManualControl::buildRow(std::size_t index, QWidget *content)
{
    Row &row = m_rows[index];
    const QString prefix = QString::fromUtf8(kModeRows[index].objectPrefix.data(),
                                             static_cast<qsizetype>(kModeRows[index].objectPrefix.size()));
    // The cast is unchecked, so the content widget must already carry a QVBoxLayout when a row is
    // built.
    auto *column = static_cast<QVBoxLayout *>(content->layout());

    row.title = new QLabel(content);
    row.title->setObjectName(prefix + QStringLiteral(".title"));
    row.title->setProperty("modeTitle", true);
    column->addWidget(row.title);

    auto *rowWidget = new QWidget(content);
    rowWidget->setObjectName(prefix);
    auto *line = new FlowRow(rowWidget, kGroupGap, 8);
    line->setContentsMargins(0, 6, 0, 0);

    // The member pointer names which int of the set the box edits, so one handler serves all three
    // boxes of a row.
    const auto comboBox = [&](QWidget *group, const QString &name, int Algorithm::*value) {
        auto *box = new QComboBox(group);
        box->setObjectName(prefix + name);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // activated fires for a user's pick and not for setCurrentIndex(), so filling the boxes in
        // refresh() does not come back as an edit.
        connect(box, &QComboBox::activated, this,
                [this, index, box, value] { pickChoice(index, box, value); });
        return box;
    };
    // A drop-down and the field or area it governs, 4 apart; the groups stand 20 apart.
    const auto group = [&](auto fill) {
        auto *widget = new QWidget(rowWidget);
        auto *pair = new QHBoxLayout(widget);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(0);
        fill(widget, pair);
        line->addWidget(widget);
    };
    group([&](QWidget *g, QHBoxLayout *pair) {
        row.controlType = comboBox(g, QStringLiteral(".controlType"), &Algorithm::controlType);
        pair->addWidget(row.controlType, 0, Qt::AlignVCenter);
        pair->addSpacing(kDropDownGap);
        row.cooling = buildField(index, Field::CoolingValue, prefix + QStringLiteral(".coolingValue"), g);
        pair->addWidget(row.cooling, 0, Qt::AlignVCenter);
    });
    group([&](QWidget *g, QHBoxLayout *pair) {
        row.waterKind = comboBox(g, QStringLiteral(".waterKind"), &Algorithm::waterKind);
        pair->addWidget(row.waterKind, 0, Qt::AlignVCenter);
        pair->addSpacing(kDropDownGap);
        row.pump = buildArea(index, true, g);
        pair->addWidget(row.pump.stack, 0, Qt::AlignVCenter);
    });
    group([&](QWidget *g, QHBoxLayout *pair) {
        row.fanKind = comboBox(g, QStringLiteral(".fanKind"), &Algorithm::fanKind);
        pair->addWidget(row.fanKind, 0, Qt::AlignVCenter);
        pair->addSpacing(kDropDownGap);
        row.fan = buildArea(index, false, g);
        pair->addWidget(row.fan.stack, 0, Qt::AlignVCenter);
    });

    row.read = new QPushButton(rowWidget);
    row.read->setObjectName(prefix + QStringLiteral(".read"));
    connect(row.read, &QPushButton::clicked, this, [this, index] { readSet(index); });
    line->addWidget(row.read);
    row.send = new QPushButton(rowWidget);
    row.send->setObjectName(prefix + QStringLiteral(".switch"));
    connect(row.send, &QPushButton::clicked, this, [this, index] { sendSet(index); });
    line->addWidget(row.send);
    column->addWidget(rowWidget);
}

// Builds both layouts of an area up front and leaves it to showArea() to switch between them. The
// single field and the middle linear one are bound to the same Field, so the value survives a
// change of kind.
ManualControl::ValueArea ManualControl::buildArea(std::size_t index, bool pump, QWidget *parent)
{
    const QString prefix = QString::fromUtf8(kModeRows[index].objectPrefix.data(),
                                             static_cast<qsizetype>(kModeRows[index].objectPrefix.size())) +
                           (pump ? QStringLiteral(".pump") : QStringLiteral(".fan"));
    ValueArea area;
    area.stack = new QWidget(parent);
    area.stack->setObjectName(prefix);
    auto *pages = new QVBoxLayout(area.stack);
    pages->setContentsMargins(0, 0, 0, 0);

    auto *singlePage = new QWidget(area.stack);
    auto *singleLine = new QVBoxLayout(singlePage);
    singleLine->setContentsMargins(0, 0, 0, 0);
    area.single = buildField(index, pump ? Field::WaterValue : Field::FanValue,
                             prefix + QStringLiteral(".value"), singlePage);
    singleLine->addWidget(area.single, 0, Qt::AlignVCenter);

    auto *linearPage = new QWidget(area.stack);
    auto *linearColumn = new QVBoxLayout(linearPage);
    linearColumn->setContentsMargins(0, 0, 0, 0);
    linearColumn->setSpacing(2);
    area.max = buildField(index, pump ? Field::WaterMax : Field::FanMax, prefix + QStringLiteral(".max"),
                          linearPage);
    area.value = buildField(index, pump ? Field::WaterValue : Field::FanValue,
                            prefix + QStringLiteral(".linearValue"), linearPage);
    area.min = buildField(index, pump ? Field::WaterMin : Field::FanMin, prefix + QStringLiteral(".min"),
                          linearPage);
    for (MyTextField *field : {area.max, area.value, area.min}) {
        linearColumn->addWidget(field, 0, Qt::AlignHCenter);
    }
    area.max->lineEdit()->setFixedWidth(kLimitFieldWidth);
    area.min->lineEdit()->setFixedWidth(kLimitFieldWidth);

    area.singlePage = singlePage;
    area.linearPage = linearPage;
    pages->addWidget(singlePage);
    pages->addWidget(linearPage);
    // Both pages sit in one vertical layout, so one must be hidden or they would show stacked.
    linearPage->hide();
    return area;
}

// The validator limits the characters, not their order: "1-2" or "." can still be typed. Whether
// the entry is acceptable is judged afterwards from the set, in markFields().
MyTextField *ManualControl::buildField(std::size_t index, Field which, const QString &objectName,
                                       QWidget *parent)
{
    auto *field = new MyTextField(parent);
    field->setObjectName(objectName);
    field->setKeyboardType(MyTextField::KeyboardType::Number);
    QFont font = field->font();
    font.setPixelSize(kTextSize);
    font.setWeight(QFont::Normal);
    field->setTextStyle(font);
    // The numeric keyboard: digits, a sign and a decimal point.
    field->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+.0-9]*")), field->lineEdit()));
    // The set takes the text before anything else, because markFields() judges the set and not the
    // widget.
    field->setOnChanged([this, index, which](const QString &text) {
        manualcontrol::enter(set(index), which, text.toStdString());
        // The single field and the middle one of kind 1 show the same value.
        const ValueArea &area = which == Field::WaterValue ? m_rows[index].pump : m_rows[index].fan;
        // For the cooling and limit fields the area chosen above has no meaning; this test keeps
        // them from touching it.
        if (which == Field::WaterValue || which == Field::FanValue) {
            for (MyTextField *twin : {area.single, area.value}) {
                // The comparison ends the mirroring: once both fields read "45", a further pass
                // finds nothing to change. The null test covers the time before buildRow() has
                // stored the finished area in the row.
                if (twin && twin->text() != text) {
                    twin->setText(text);
                }
            }
        }
        markFields(index);
    });
    return field;
}

// Keeps exactly one of the two pages on show.
void ManualControl::showArea(ValueArea &area, bool linear)
{
    area.singlePage->setVisible(!linear);
    area.linearPage->setVisible(linear);
    area.stack->setProperty("linear", linear);
}

void ManualControl::fillChoices(QComboBox *box, const manualcontrol::Choices &choices, int stored)
{
    // Clearing and refilling would otherwise emit index changes for states that exist only halfway
    // through the rebuild.
    QSignalBlocker block(box);
    box->clear();
    for (const auto &[code, name] : choices) {
        // The code travels as item data, so a position in the list need not equal the code, and a
        // shorter list for the simple version still yields correct codes.
        box->addItem(qt(name), code);
    }
    // Affects the display alone; the stored kind changes only when the user picks one. If the code
    // is not in the list, findData() gives -1 and the box shows no selection.
    box->setCurrentIndex(box->findData(manualcontrol::shownChoice(choices, stored)));
}

void ManualControl::fillField(std::size_t index, MyTextField *field, Field which)
{
    if (manualcontrol::isUnset(set(index), which)) {
        return; // keeps what the user typed (nothing, on a page built since), marked invalid
    }
    const int value = manualcontrol::fieldValue(set(index), which);
    // Compares numbers, not texts, and rewrites only on a difference. With 45 stored, a field
    // reading "45" is left alone, while one reading "40" becomes "45".
    if (readDecimalInteger(field->text().toStdString()) != value) {
        field->setText(QString::number(value));
    }
}

// Brings the look of all nine fields of a row in line with the set. Hidden fields are marked too,
// so switching between the single and linear page does not reveal an outdated border.
void ManualControl::markFields(std::size_t index)
{
    Row &row = m_rows[index];
    const Algorithm &current = set(index);
    const auto mark = [&](MyTextField *field, Field which, const QString &label, const QString &hint,
                          bool bordered) {
        const bool invalid = manualcontrol::isInvalid(current, which);
        // Skips fields whose state has not changed, as this runs on each edit. The "decorated"
        // flag forces the first pass: a missing "invalid" property reads as false, so a valid
        // field would otherwise never get its label.
        if (field->property("invalid").toBool() == invalid && field->property("decorated").toBool()) {
            return;
        }
        field->setProperty("invalid", invalid);
        field->setProperty("decorated", true);
        MyTextField::Decoration decoration;
        decoration.labelText = label;
        decoration.hintText = hint;
        // The middle linear field has no border at rest, but it still turns to the invalid colour
        // when its value is refused.
        const QColor rest = bordered ? AppStyle::kGreyButton : QColor(Qt::transparent);
        decoration.enabledBorder = invalid ? AppStyle::kInvalid : rest;
        decoration.focusedBorder = invalid ? AppStyle::kInvalid : AppStyle::kPrimary;
        decoration.disabledBorder = rest;
        field->setDecoration(decoration);
        // The middle linear field has no label, so its hint serves as the accessible name.
        field->lineEdit()->setAccessibleName(label.isEmpty() ? hint : label);
        // A field is at least as wide as its label, so no label is cut.
        QFont labelFont = field->font();
        labelFont.setPixelSize(kLabelSize);
        // The wider of base and label wins. A 90 pixel label needs 96 and widens a 72 pixel field
        // to 96; a 40 pixel label needs 46, so the field keeps its base of 72 or 58.
        const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(label) + 6;
        const int base = field == row.cooling || field == row.pump.single || field == row.fan.single
                             ? kFieldWidth
                             : kLimitFieldWidth;
        field->setFixedWidth(std::max(base, labelWidth));
    };
    mark(row.cooling, Field::CoolingValue, qt("制冷值"), QString(), true);
    mark(row.pump.single, Field::WaterValue, qt("水泵"), qt("参数"), true);
    mark(row.pump.max, Field::WaterMax, qt("水泵最大值"), QString(), true);
    mark(row.pump.value, Field::WaterValue, QString(), qt("水泵"), false);
    mark(row.pump.min, Field::WaterMin, qt("水泵最小值"), QString(), true);
    mark(row.fan.single, Field::FanValue, qt("风扇"), qt("参数"), true);
    mark(row.fan.max, Field::FanMax, qt("风扇最大值"), QString(), true);
    mark(row.fan.value, Field::FanValue, QString(), qt("风扇"), false);
    mark(row.fan.min, Field::FanMin, qt("风扇最小值"), QString(), true);
}

void ManualControl::refresh()
{
    const Global &g = Global::instance();
    // Must precede the loop, since the two kind boxes are filled from this map.
    m_kinds = manualcontrol::kindMap(g.config.manualControlIsAdvanced);
    m_version->setText(qt(g.config.manualControlIsAdvanced ? "切换至精简版" : "切换至高级版"));
    for (std::size_t i = 0; i < kModeRows.size(); ++i) {
        Row &row = m_rows[i];
        const Algorithm &current = set(i);
        row.title->setText(qt(kModeRows[i].title));
        fillChoices(row.controlType, manualcontrol::controlTypes(), current.controlType);
        fillChoices(row.waterKind, m_kinds, current.waterKind);
        fillChoices(row.fanKind, m_kinds, current.fanKind);
        // Kind 1 is the one that shows maximum, value and minimum; every other kind gets the
        // single field.
        showArea(row.pump, current.waterKind == 1);
        showArea(row.fan, current.fanKind == 1);
        fillField(i, row.cooling, Field::CoolingValue);
        fillField(i, row.pump.single, Field::WaterValue);
        fillField(i, row.pump.max, Field::WaterMax);
        fillField(i, row.pump.value, Field::WaterValue);
        fillField(i, row.pump.min, Field::WaterMin);
        fillField(i, row.fan.single, Field::FanValue);
        fillField(i, row.fan.max, Field::FanMax);
        fillField(i, row.fan.value, Field::FanValue);
        fillField(i, row.fan.min, Field::FanMin);
        // Follows the filling, so the marks are set against the values the row now shows.
        markFields(i);
        row.read->setText(qt("读取"));
        row.send->setText(qt("切换"));
    }
}

void ManualControl::onEvent(const Event &event)
{
    // A set the unit reported replaced the shared one, unset marks included: the fields show what it holds.
    if (std::holds_alternative<FanDataReadEvent>(event)) {
        refresh();
        // Any report refreshes the page, but only one that follows a press of the read button is
        // announced. Clearing the index keeps later reports from repeating the message.
        if (m_pendingRead) {
            Toast::show(this, qt("已读取%1参数").arg(qt(kModeRows[*m_pendingRead].title)));
            m_pendingRead.reset();
        }
    }
}

void ManualControl::pickChoice(std::size_t index, QComboBox *box, int Algorithm::*value)
{
    // A box without a selection has no data; leaving here keeps the stored value instead of
    // overwriting it with 0.
    const QVariant code = box->currentData();
    if (!code.isValid()) {
        return;
    }
    set(index).*value = code.toInt();
    // A full refresh, because a new kind can swap the page shown and change which values count as
    // invalid.
    refresh();
}

void ManualControl::readSet(std::size_t index)
{
    NativeMethod::instance().cmd(manualcontrol::readCommand(kModeRows[index]));
    // The answer comes as a status report: until then the page says what it asked for.
    const QString mode = qt(kModeRows[index].title);
    // The command has been handed over either way; this test decides the message. Without a
    // connection the pending row is dropped, so a report that arrives later is not announced as
    // the answer to an earlier press.
    if (Global::instance().blueConnectName.empty()) {
        m_pendingRead.reset();
        Toast::show(this, qt("未连接设备，无法读取%1参数").arg(mode));
        return;
    }
    // A single slot: pressing read on row 0 and then on row 2 before a report arrives announces
    // row 2 alone.
    m_pendingRead = index;
    Toast::show(this, qt("正在读取%1参数…").arg(mode));
}

// Sends a row's set only if no field is refused. The checks run on the shared set, which already
// holds the edits, so there is nothing to collect from the widgets first.
void ManualControl::sendSet(std::size_t index)
{
    // Names one refused field. An unset one gets the request for an integer, any other the message
    // with its label and the two ends of its range.
    if (const auto refusal = manualcontrol::refusal(set(index))) {
        markFields(index);
        // The red border alone does not say what is wrong with the value.
        alter(this, refusal->unset ? qt("请输入整数")
                                   : qt("%1超出范围（%2～%3）")
                                         .arg(qt(manualcontrol::fieldLabel(refusal->field)))
                                         .arg(refusal->range.first)
                                         .arg(refusal->range.second));
        return;
    }
    const auto command = manualcontrol::writeCommand(kModeRows[index], set(index));
    // Without a command nothing is sent, and the last mode stays as it was.
    if (!command) {
        return;
    }
    NativeMethod::instance().cmd(*command);
    // Recorded whether or not a unit is connected; the connection affects just the message below.
    Global::instance().fan.lastMode = kModeRows[index].lastMode;
    const QString mode = qt(kModeRows[index].title);
    // In the success text %1 occurs twice, and a single arg() call replaces both occurrences with
    // the mode name.
    Toast::show(this, Global::instance().blueConnectName.empty()
                          ? qt("未连接设备，%1参数未送达").arg(mode)
                          : qt("已发送%1参数并切换至%1").arg(mode));
}

// Going back to the simple version is open to everyone; the advanced one takes a signed-in user
// whose control is 1. The flag is set before refresh(), which reads it to choose the kind map and
// the button text, and the configuration is saved after that.
void ManualControl::toggleVersion()
{
    Global &g = Global::instance();
    if (g.config.manualControlIsAdvanced) {
        g.config.manualControlIsAdvanced = false;
        refresh();
        g.saveConfig();
        return;
    }
    // Comes first because the next branch dereferences the user.
    if (!g.user) {
        alterSignIn(this, i18n::qtr("请先登录！"));
    } else if (g.user->control == 1) {
        g.config.manualControlIsAdvanced = true;
        refresh();
        g.saveConfig();
    } else {
        alter(this, i18n::qtr("当前用户没有高级权限，请联系卖家！"));
    }
}
