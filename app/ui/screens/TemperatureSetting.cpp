/*
 * Edits the automatic mode: either a table of temperature ranges or a ten-step curve drawn on a
 * chart, depending on the control type. The widgets hold little state of their own; edits go to
 * m_model, and refresh() then redraws the page from it. A value typed in a field and a point moved
 * on the chart both pass through commitCurveValue. Refused texts are the exception: they stay in
 * their fields, marked invalid, until they are corrected or another curve is shown. build() must
 * run before refresh(), which uses the widgets without checking them.
 */
#include "app/ui/screens/TemperatureSetting.h"

#include "app/core/Global.h"
#include "app/i18n/MyLocalizations.h"
#include "app/ui/charts/PowerLineChart.h"
#include "app/ui/charts/TemperatureDifferenceLineChart.h"
#include "app/ui/charts/TemperatureLineChart.h"
#include "app/ui/components/Dialogs.h"
#include "app/ui/components/MyTextField.h"
#include "app/ui/components/PopRoute.h"
#include "app/ui/components/RadioButton.h"
#include "app/ui/components/Toast.h"
#include "app/ui/widgets/FieldMarks.h"
#include "app/ui/widgets/StepFieldRow.h"
#include "app/ui/screens/WaterFanControl.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

constexpr int kRowLabelPixelSize = 18;
constexpr int kRangeFieldWidth = 76;

// Ties one row of the table to the model's indices for its three fields. The label is a
// translation key, so it goes through qtr before it is shown.
struct RangeRow {
    const char *label;
    AutoModeSettingsModel::RangeField start;
    AutoModeSettingsModel::RangeField end;
    AutoModeSettingsModel::RangeField difference;
};
constexpr RangeRow kRangeRows[] = {
    {"文档模式:", AutoModeSettingsModel::DocStart, AutoModeSettingsModel::DocEnd,
     AutoModeSettingsModel::DocDifference},
    {"娱乐模式:", AutoModeSettingsModel::EntertainmentStart, AutoModeSettingsModel::EntertainmentEnd,
     AutoModeSettingsModel::EntertainmentDifference},
    {"专家模式:", AutoModeSettingsModel::ExpertStart, AutoModeSettingsModel::ExpertEnd,
     AutoModeSettingsModel::ExpertDifference},
};

QStringList translated(const std::vector<std::string> &keys)
{
    QStringList out;
    for (const std::string &key : keys)
        out.append(i18n::qtr(key));
    return out;
}

} // namespace

TemperatureSetting::TemperatureSetting(QWidget *parent)
    : TemperatureSetting(AutoModeSettingsModel::defaultHooks(), Const::shared(), parent)
{
}

// The hooks are completed inside the initialiser because m_model takes them at construction. They
// capture this before any widget exists, and redraw leads to refresh(), so that hook is usable
// only once build() has run.
TemperatureSetting::TemperatureSetting(AutoModeSettingsModel::Hooks hooks, Const &tables, QWidget *parent)
    : QWidget(parent), m_model(
                           [&] {
                               hooks.alert = [this](const std::string &key) {
                                   // Asked to sign in, the notice offers the sign-in panel.
                                   if (key == "请先登录！")
                                       alterSignIn(this, i18n::qtr(key));
                                   else
                                       alter(this, i18n::qtr(key));
                               };
                               hooks.redraw = [this] { refresh(); };
                               return hooks;
                           }(),
                           tables)
{
    setObjectName(QStringLiteral("TemperatureSetting"));
    // Comes before build(), which already reads the control type and the range texts from the
    // model.
    m_model.setUp();
    build();
    refresh();
    m_subscription = eventBus().listen([this](const Event &event) {
        if (std::holds_alternative<DeviceVerChangeEvent>(event) ||
            std::holds_alternative<BleDisConnectedEvent>(event)) {
            m_model.versionChanged();
            refresh();
        } else if (std::holds_alternative<LangChangeEvent>(event)) {
            // retranslate() covers the fixed texts; the version button and the control type
            // options depend on the model's state and get their new language from refresh().
            retranslate();
            refresh();
        }
    });
}

TemperatureSetting::~TemperatureSetting()
{
    // A focused field reports the end of editing while the widgets go away; this page is gone by then.
    for (MyTextField *field : m_rangeFields) {
        // The handlers capture this and use m_model, which is destroyed before QWidget's
        // destructor deletes the child fields.
        field->setOnChanged({});
        field->setOnEditingFinished({});
    }
    for (MyTextField *field : m_valueFields) {
        field->setOnChanged({});
        field->setOnEditingFinished({});
    }
}

void TemperatureSetting::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("TemperatureSetting.scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto *content = new QWidget(m_scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *topRow = new QWidget(content);
    topRow->setFixedHeight(kTopRowHeight);
    auto *top = new QHBoxLayout(topRow);
    top->setContentsMargins(20, 0, 12, 0);
    top->setSpacing(0);
    m_versionButton = new QPushButton(topRow);
    m_versionButton->setObjectName(QStringLiteral("versionButton"));
    m_versionButton->setFlat(true);
    connect(m_versionButton, &QPushButton::clicked, this, [this] { onVersionButton(); });
    top->addWidget(m_versionButton);
    top->addStretch(1);
    // Starts without options; the refresh() that follows build() supplies them in the current
    // language.
    m_controlType = new RadioButton(
        QStringList(), m_model.controlTypeIndex(),
        [this](int index) {
            m_model.selectControlType(index);
            refresh();
        },
        topRow);
    m_controlType->setObjectName(QStringLiteral("controlType"));
    top->addWidget(m_controlType);
    column->addWidget(topRow);

    buildRangeTable(column);
    buildCurveEditor(column);
    column->addStretch(1);
    m_scroll->setWidget(content);

    // "应用" floats over the list at the bottom right.
    m_apply = new QPushButton(this);
    m_apply->setObjectName(QStringLiteral("applyButton"));
    connect(m_apply, &QPushButton::clicked, this, [this] { onApply(); });
    // Needs every widget created above, so it closes the build.
    retranslate();
}

void TemperatureSetting::buildRangeTable(QVBoxLayout *into)
{
    m_rangeTable = new QWidget(into->parentWidget());
    m_rangeTable->setObjectName(QStringLiteral("rangeTable"));
    auto *table = new QVBoxLayout(m_rangeTable);
    table->setContentsMargins(20, 12, 20, 12);
    table->setSpacing(12);
    m_rangeTitle = new QLabel(m_rangeTable);
    m_rangeTitle->setObjectName(QStringLiteral("rangeTitle"));
    table->addWidget(m_rangeTitle);

    // One grid, so the fields of the three rows stand in columns whatever the width of a row's title.
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    for (std::size_t r = 0; r < std::size(kRangeRows); ++r) {
        const RangeRow &row = kRangeRows[r];
        const int gridRow = static_cast<int>(r);
        m_rowLabels[r] = new QLabel(m_rangeTable);
        QFont font = m_rowLabels[r]->font();
        font.setPixelSize(kRowLabelPixelSize);
        m_rowLabels[r]->setFont(font);
        grid->addWidget(m_rowLabels[r], gridRow, 0, Qt::AlignBottom);
        // The grid columns come out as 0 title, 1 start, 2 tilde, 3 end, 4 difference; only the
        // start field is followed by a tilde, which takes a column of its own.
        int column = 1;
        for (AutoModeSettingsModel::RangeField field : {row.start, row.end, row.difference}) {
            auto *edit = new MyTextField(
                MyTextField::Decoration{},
                [this, field](const QString &text) {
                    // Stored as typed, without parsing. Range fields have no handler for the end
                    // of editing, so a bad number is reported only when the ranges are applied.
                    m_model.rangeTexts()[field] = text.toStdString();
                    clearRefusal(m_rangeFields[field]);
                },
                {}, m_rangeTable);
            edit->setObjectName(QStringLiteral("range.%1").arg(field));
            edit->setKeyboardType(MyTextField::KeyboardType::Number);
            edit->setFixedWidth(kRangeFieldWidth);
            // Filled once, here. refresh() does not touch the range fields, so half-typed text
            // survives a redraw.
            edit->setText(QString::fromStdString(m_model.rangeTexts()[field]));
            // The end of the expert range is for display; the user cannot edit it.
            edit->setEnabled(field != AutoModeSettingsModel::ExpertEnd);
            m_rangeFields[field] = edit;
            grid->addWidget(edit, gridRow, column++, Qt::AlignLeft);
            if (field == row.start) {
                auto *tilde = new QLabel(i18n::qtr("～"), m_rangeTable);
                grid->addWidget(tilde, gridRow, column++, Qt::AlignBottom);
            }
        }
    }
    // Column 5 holds nothing and takes the spare width, which keeps the fields together at the
    // left.
    grid->setColumnStretch(5, 1);
    table->addLayout(grid);
    m_rangeRefusal = new QLabel(m_rangeTable);
    m_rangeRefusal->setObjectName(QStringLiteral("rangeTable.refusal"));
    m_rangeRefusal->setProperty("role", "refusal");
    m_rangeRefusal->hide();
    table->addWidget(m_rangeRefusal);
    into->addWidget(m_rangeTable);
}

void TemperatureSetting::buildCurveEditor(QVBoxLayout *into)
{
    m_curveEditor = new QWidget(into->parentWidget());
    m_curveEditor->setObjectName(QStringLiteral("curveEditor"));
    auto *editor = new QVBoxLayout(m_curveEditor);
    editor->setContentsMargins(0, 0, 0, 12);
    editor->setSpacing(0);
    m_chartSlot = new QVBoxLayout();
    m_chartSlot->setContentsMargins(0, 0, 0, 0);
    editor->addLayout(m_chartSlot);

    // The ten fields stand under the chart's steps; the scheme drop-down opens the row below them.
    m_fieldRow = new StepFieldRow(m_curveEditor);
    m_fieldRow->setObjectName(QStringLiteral("valueFields"));
    // Kept in step order, so that the position of a field in the row is also its index in the
    // curve.
    std::vector<QWidget *> fields;
    for (int step = 0; step < AutoModeSettingsModel::kStepCount; ++step) {
        auto *field = new MyTextField(
            MyTextField::Decoration{},
            [this, step](const QString &text) {
                // "应用" reads what the field shows, so a text that is not an integer refuses it.
                m_model.curveTexts()[step] = text.toStdString();
                clearRefusal(m_valueFields[step]);
            },
            [this, step](const QString &text) {
                // The end of editing can be reported for a curve that is read-only by then; such a
                // text is not committed.
                if (!m_model.curveEditable())
                    return;
                // An accepted value redraws the page, which carries it to the chart. A refused one
                // skips the redraw and leaves the text in place with its reason below.
                if (m_model.commitCurveValue(step, text.toStdString()))
                    refresh();
                else
                    FieldMarks::refuse(m_valueFields[step], m_curveRefusal, FieldMarks::notIntegerReason(text));
            },
            m_fieldRow);
        field->setObjectName(QStringLiteral("value.%1").arg(step));
        field->setKeyboardType(MyTextField::KeyboardType::Number);
        field->setFixedWidth(kValueFieldWidth);
        m_valueFields[step] = field;
        fields.push_back(field);
    }
    m_fieldRow->setFields(fields);
    editor->addWidget(m_fieldRow);
    // Why a value is refused, right under the fields.
    m_curveRefusal = new QLabel(m_curveEditor);
    m_curveRefusal->setObjectName(QStringLiteral("valueFields.refusal"));
    m_curveRefusal->setProperty("role", "refusal");
    m_curveRefusal->setAlignment(Qt::AlignCenter);
    m_curveRefusal->hide();
    editor->addWidget(m_curveRefusal);
    editor->addSpacing(12);

    m_scheme = new QComboBox(m_curveEditor);
    m_scheme->setObjectName(QStringLiteral("scheme"));
    // Only the number of items matters here, as retranslate() writes their texts. An item's
    // position is the scheme index given to the model.
    for (std::size_t i = 0; i < Const::schemeNames.size(); ++i)
        m_scheme->addItem(QString());
    // activated is emitted for a user's choice and not for setCurrentIndex, so refresh() can set
    // the selection without coming back here.
    connect(m_scheme, &QComboBox::activated, this, [this](int index) {
        m_model.selectScheme(index);
        refresh();
    });
    m_powerLink = new QPushButton(m_curveEditor);
    m_powerLink->setObjectName(QStringLiteral("powerSettingsLink"));
    m_powerLink->setFlat(true);
    connect(m_powerLink, &QPushButton::clicked, this, [this] { Util::push(this, new WaterFanControl()); });
    auto *linkRow = new QHBoxLayout();
    linkRow->setContentsMargins(4, 0, 0, 0);
    linkRow->setSpacing(16);
    linkRow->addWidget(m_scheme);
    linkRow->addWidget(m_powerLink);
    linkRow->addStretch(1);
    editor->addLayout(linkRow);
    into->addWidget(m_curveEditor);
}

void TemperatureSetting::retranslate()
{
    m_rangeTitle->setText(i18n::qtr("根据CPU温度自动切换模式"));
    for (std::size_t r = 0; r < std::size(kRangeRows); ++r) {
        m_rowLabels[r]->setText(i18n::qtr(kRangeRows[r].label));
        const RangeRow &row = kRangeRows[r];
        for (auto field : {row.start, row.end})
            m_rangeFields[field]->setDecoration({i18n::qtr("温度"), {}, {}, {}, {}});
        m_rangeFields[row.difference]->setDecoration({i18n::qtr("温差"), {}, {}, {}, {}});
        // A field is at least as wide as its label, so a longer translation shows whole.
        for (auto field : {row.start, row.end, row.difference}) {
            MyTextField *edit = m_rangeFields[field];
            // The style must be applied before measuring, or the size hint would come from the
            // unstyled font. The decoration is set earlier for the same reason: the label has to
            // hold its new text. A hint of 90 widens the field to 90, while one of 40 leaves it at
            // 76.
            edit->ensurePolished();
            const auto *label = edit->findChild<QLabel *>(QStringLiteral("label"));
            edit->setFixedWidth(std::max(kRangeFieldWidth, label ? label->sizeHint().width() : 0));
        }
    }
    for (std::size_t i = 0; i < Const::schemeNames.size(); ++i)
        m_scheme->setItemText(static_cast<int>(i), i18n::qtr(Const::schemeNames[i]));
    m_powerLink->setText(i18n::qtr("水泵风扇功率详细设置>>"));
    m_apply->setText(i18n::qtr("应用"));
    // The new text changes the button's size hint, so its place at the bottom right has to be
    // worked out again.
    placeApplyButton();
}

// Brings the page in line with the model and can be called again at any time after build(). The
// curve is loaded first, then the chart is updated, and the fields are filled last.
void TemperatureSetting::refresh()
{
    m_versionButton->setText(i18n::qtr(m_model.isAdvanced() ? "切换至精简版" : "切换至高级版"));
    m_controlType->refresh(translated(m_model.controlTypeOptions()), m_model.controlTypeIndex());
    // Has to precede the field loop, which reads curveTexts().
    m_model.loadCurve();

    const int type = m_model.controlTypeIndex();
    // The table and the curve editor exclude each other: kNone shows the ranges, types 0 to 2 show
    // the curve.
    m_rangeTable->setVisible(type == AutoModeSettingsModel::kNone);
    m_curveEditor->setVisible(type >= 0 && type <= 2);
    // This may replace or remove the chart, so the drag limits are set after it.
    refreshChart();
    refreshChartEditing();
    const int scheme = m_model.schemeIndex();
    // An index outside the list selects nothing: with four schemes, 4 becomes -1 and the box is
    // blank.
    m_scheme->setCurrentIndex(scheme >= 0 && scheme < m_scheme->count() ? scheme : -1);
    const bool editable = m_model.curveEditable();
    // A refused text stays as typed, still refusing "应用", while the same curve is shown: a redraw for
    // another field's edit does not put the old value back behind the user's back.
    const bool sameCurve = type == m_shownType && scheme == m_shownScheme;
    bool refusedKept = false;
    for (int step = 0; step < AutoModeSettingsModel::kStepCount; ++step) {
        MyTextField *field = m_valueFields[step];
        field->setEnabled(editable);
        if (sameCurve && editable && field->lineEdit()->property("invalid").toBool()) {
            // The model's text was loaded anew above, so the refused one is put back; otherwise
            // applying would use a value that differs from what the field shows.
            m_model.curveTexts()[step] = field->text().toStdString();
            refusedKept = true;
            continue;
        }
        field->setText(QString::fromStdString(m_model.curveTexts()[step]));
        // Removes the mark of this field alone. The message label is shared by all ten, so its
        // fate is decided after the loop.
        FieldMarks::refuse(field, nullptr, QString());
    }
    m_curveRefusal->setVisible(refusedKept);
    // Recorded after the loop, which compares against the values of the previous redraw.
    m_shownType = type;
    m_shownScheme = scheme;
}

// Keeps the existing chart when the type is unchanged and passes it the new values; its signal
// connection and its link with the field row then stay as they are. Another type means a new chart
// object.
void TemperatureSetting::refreshChart()
{
    const int type = m_model.controlTypeIndex();
    const SchemeRow row = m_model.currentCurve();
    // A missing curve is drawn as an empty list of values.
    std::vector<int> values = row ? *row : std::vector<int>();
    if (m_chart && m_chartType == type) {
        if (auto *difference = qobject_cast<TemperatureDifferenceLineChart *>(m_chart))
            difference->setValues(std::move(values));
        else if (auto *temperature = qobject_cast<TemperatureLineChart *>(m_chart))
            temperature->setValues(std::move(values));
        else if (auto *power = qobject_cast<PowerLineChart *>(m_chart))
            power->setValues(std::move(values));
        return;
    }
    if (m_chart) {
        // A chart of another kind goes; its subscription ends with it.
        m_chart->hide();
        m_chartSlot->removeWidget(m_chart);
        // Deferred, so that a chart still handling an event is not destroyed under it.
        m_chart->deleteLater();
        m_chart = nullptr;
        // The field row must let go of the old chart before it is deleted. It also stays detached
        // if the new type has no chart.
        m_fieldRow->follow(nullptr, {});
    }
    m_chartType = type;
    switch (type) {
    case 0:
        m_chart = new TemperatureDifferenceLineChart(std::move(values), LineChartBase::stepPositions(),
                                                     m_curveEditor);
        break;
    case 1:
        m_chart = new TemperatureLineChart(std::move(values), LineChartBase::stepPositions(), m_curveEditor);
        break;
    case 2:
        m_chart = new PowerLineChart(std::move(values), LineChartBase::stepPositions(), m_curveEditor);
        break;
    // Types without a chart leave m_chart null, which refreshChartEditing() tests for.
    default:
        return;
    }
    m_chartSlot->addWidget(m_chart);
    // A point dragged or keyed on the chart is entered as if typed into its field.
    connect(m_chart, &LineChartBase::pointEdited, this, [this](int, int step, int value) {
        // Takes the same route as typed text, so both are judged alike. When the commit fails
        // nothing is redrawn here.
        if (m_model.commitCurveValue(step, std::to_string(value)))
            refresh();
    });
    // Lines the fields up with the same step positions the chart was built with.
    m_fieldRow->follow(m_chart, LineChartBase::stepPositions());
}

void TemperatureSetting::refreshChartEditing()
{
    if (!m_chart)
        return;
    // The points move in whole values within what the field takes and the chart shows.
    int low = 0;
    // The upper limit depends on the type: power curves stop at kPowerDragMax, the others at kCap.
    int high = m_chartType == 2 ? kPowerDragMax : AutoModeSettingsModel::kCap;
    // This chart limits a value to between ambient minus kYMax and ambient. Both ends are rounded
    // inwards, so a whole number never falls outside: with an ambient of 25.5 and a kYMax of 20,
    // say, the limits 5.5 and 25.5 become 6 and 25. The lower one never goes below 0, nor the
    // upper one above the cap.
    if (auto *difference = qobject_cast<TemperatureDifferenceLineChart *>(m_chart)) {
        const double ambient = difference->ambient();
        low = std::max(0, static_cast<int>(std::ceil(ambient - TemperatureDifferenceLineChart::kYMax)));
        high = std::min(high, static_cast<int>(std::floor(ambient)));
    }
    m_chart->setCurveEditable(0, m_model.curveEditable(), low, high);
}

void TemperatureSetting::onVersionButton()
{
    // No refresh() follows here, unlike in the other handlers; the model has the redraw hook for
    // when the version has changed.
    if (m_model.isAdvanced())
        m_model.switchToSimple();
    else
        m_model.switchToAdvanced();
}

void TemperatureSetting::onApply()
{
    // A failure comes in two forms: lists of fields whose text is not an integer, or no such field
    // and a message key for a dialog.
    const AutoModeSettingsModel::ApplyResult result = m_model.apply();
    if (result.ok) {
        Toast::show(this, i18n::qtr("已应用"));
        return;
    }
    // Each refused field says why where it is; the first one takes the focus.
    MyTextField *first = nullptr;
    const auto refuse = [&](MyTextField *field, QLabel *message) {
        FieldMarks::refuse(field, message, FieldMarks::notIntegerReason(field->text()));
        if (!first)
            first = field;
    };
    // Curve steps are handled before range fields, so the focus goes to a curve field if both
    // lists have entries.
    for (int step : result.invalidCurveSteps)
        refuse(m_valueFields[static_cast<std::size_t>(step)], m_curveRefusal);
    for (int field : result.invalidRangeFields)
        refuse(m_rangeFields[static_cast<std::size_t>(field)], m_rangeRefusal);
    if (first)
        first->lineEdit()->setFocus();
    else
        alter(this, i18n::qtr(result.messageKey));
}

// Removes the mark of one field, then hides a shared message once no field of its group is marked.
// With steps 2 and 5 refused, editing step 2 leaves the message up and editing step 5 hides it.
// The "invalid" property on the line edit is the mark that is counted, so it has to be cleared
// first.
void TemperatureSetting::clearRefusal(MyTextField *field)
{
    FieldMarks::refuse(field, nullptr, QString());
    const auto anyRefused = [](const auto &fields) {
        return std::any_of(fields.begin(), fields.end(),
                           [](MyTextField *f) { return f->lineEdit()->property("invalid").toBool(); });
    };
    if (!anyRefused(m_rangeFields))
        m_rangeRefusal->hide();
    if (!anyRefused(m_valueFields))
        m_curveRefusal->hide();
}

void TemperatureSetting::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize can arrive before build() has made the button.
    if (m_apply)
        placeApplyButton();
}

void TemperatureSetting::placeApplyButton()
{
    // Measured back from the bottom right corner: on a page 400 wide, with a margin of 16 and a
    // button 80 wide, the left edge would be at 304.
    const QSize size = m_apply->sizeHint();
    m_apply->setGeometry(width() - kApplyMargin - size.width(), height() - kApplyMargin - size.height(),
                         size.width(), size.height());
    // The scroll area is a sibling that fills the page, so the button has to be stacked above it
    // to be seen and clicked.
    m_apply->raise();
}
