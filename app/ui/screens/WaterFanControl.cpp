/*
 * Edits the pump and fan curves by keeping the widgets and a PowerSettingsModel in step. Input
 * from the chart, a drop-down or a value field goes into the model first, and refresh() then
 * copies the model back into all of them. A typed text the model refuses stays in its field under
 * the "invalid" property, which the save button checks before it stores anything. Leaving takes
 * one of two paths: the back button reverts the model, the save button saves it, and both then
 * close the panel.
 */
#include "app/ui/screens/WaterFanControl.h"

#include "app/i18n/MyLocalizations.h"
#include "app/ui/charts/WaterFanPowerLineChart.h"
#include "app/ui/components/MyTextField.h"
#include "app/ui/components/PopRoute.h"
#include "app/ui/components/Toast.h"
#include "app/ui/widgets/FieldMarks.h"
#include "app/ui/widgets/StepFieldRow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// A scheme without values becomes an empty list, so the chart can be given the result without a
// check.
std::vector<int> valuesOf(const SchemeRow &row)
{
    return row ? *row : std::vector<int>();
}

} // namespace

WaterFanControl::WaterFanControl(QWidget *parent) : WaterFanControl(Const::shared(), {}, parent) {}

// An empty saveConfig picks the model's constructor without one, which leaves the way of saving to
// the model itself; the constructor above passes {} for that.
WaterFanControl::WaterFanControl(Const &tables, std::function<void()> saveConfig, QWidget *parent)
    : QWidget(parent),
      m_model(saveConfig ? PowerSettingsModel(tables, std::move(saveConfig)) : PowerSettingsModel(tables))
{
    setObjectName(QStringLiteral("WaterFanControl"));
    // The order matters: build() already reads the model's rows for the chart, and refresh()
    // writes to widgets that build() creates.
    m_model.setUp();
    build();
    refresh();
}

WaterFanControl::~WaterFanControl()
{
    // A focused field reports the end of editing while the widgets go away; this panel is gone by then.
    for (Row *r : {&m_pump, &m_fan}) {
        // Both callbacks capture this, and the child widgets are deleted only in the QWidget base
        // destructor, when m_model and the rows no longer exist.
        for (MyTextField *field : r->fields) {
            field->setOnChanged({});
            field->setOnEditingFinished({});
        }
    }
}

void WaterFanControl::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The chart is created before the rows because buildRow() makes each line of fields follow it.
    m_chart =
        new WaterFanPowerLineChart(valuesOf(m_model.row(Curve::Pump)), valuesOf(m_model.row(Curve::Fan)),
                                   LineChartBase::stepPositions(), this);
    column->addWidget(m_chart);
    // A point dragged or keyed on the chart is entered as if typed into its field.
    connect(m_chart, &LineChartBase::pointEdited, this, [this](int curve, int step, int value) {
        // Curve 0 is the pump and 1 the fan, the numbering refresh() uses for setCurveEditable().
        // The number is turned into text so that it passes the same check as a typed one.
        if (m_model.commitValue(curve == 0 ? Curve::Pump : Curve::Fan, step, std::to_string(value)))
            refresh();
    });
    buildRow(Curve::Pump, "pump", column);
    column->addSpacing(12);
    buildRow(Curve::Fan, "fan", column);
    column->addStretch(1);

    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(kButtonMargin, kButtonMargin, kButtonMargin, kButtonMargin);
    buttons->setSpacing(0);
    buttons->addStretch(1);
    m_back = new QPushButton(i18n::qtr("返回"), this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setProperty(PopRoute::kEscapeProperty, true);
    // Leaving without saving undoes what was tried here: the unit runs, and the settings hold, what they did.
    connect(m_back, &QPushButton::clicked, this, [this] {
        m_model.revert();
        closePanel();
    });
    buttons->addWidget(m_back);
    buttons->addSpacing(20);
    m_save = new QPushButton(i18n::qtr("保存"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    connect(m_save, &QPushButton::clicked, this, [this] {
        // A refused value is not saved as the old one behind the user's back: the panel stays, its field
        // saying why, until it holds a whole number.
        for (Row *r : {&m_pump, &m_fan}) {
            for (MyTextField *field : r->fields) {
                // The pump's fields are searched before the fan's, from step 0 up, so the focus
                // goes to the first refused one. That field can take it, since refresh() clears
                // the mark on a field it disables.
                if (field->lineEdit()->property("invalid").toBool()) {
                    field->lineEdit()->setFocus();
                    return;
                }
            }
        }
        m_model.save();
        Toast::show(this, i18n::qtr("已保存"));
        closePanel();
    });
    buttons->addWidget(m_save);
    column->addLayout(buttons);
}

// Fills the Row of one curve. The name only prefixes object names: "pump" gives "pump.scheme",
// "pump.value.0" and "pump.refusal".
void WaterFanControl::buildRow(Curve curve, const char *name, QVBoxLayout *into)
{
    Row &r = row(curve);
    // The title and the scheme drop-down, then the ten fields under the chart's steps.
    auto *head = new QHBoxLayout();
    head->setContentsMargins(8, 0, 0, 4);
    head->setSpacing(12);
    r.title = new QLabel(i18n::qtr(curve == Curve::Pump ? "水泵功率" : "风扇功率"), this);
    r.title->setMinimumHeight(kLabelRowHeight);
    head->addWidget(r.title);
    r.scheme = new QComboBox(this);
    r.scheme->setObjectName(QStringLiteral("%1.scheme").arg(QLatin1String(name)));
    for (std::string_view scheme : Const::schemeNames)
        r.scheme->addItem(i18n::qtr(scheme));
    // activated is emitted for a choice by the user only, so setCurrentIndex() in refresh() does
    // not come back here as a new pick.
    connect(r.scheme, &QComboBox::activated, this, [this, curve](int index) {
        m_model.pickScheme(curve, index);
        refresh();
    });
    head->addWidget(r.scheme);
    head->addStretch(1);
    into->addLayout(head);

    auto *line = new StepFieldRow(this);
    line->setObjectName(QStringLiteral("%1.values").arg(QLatin1String(name)));
    QFont font = this->font();
    font.setPixelSize(kFieldPixelSize);
    font.setWeight(QFont::Normal);
    std::vector<QWidget *> fields;
    for (int step = 0; step < PowerSettingsModel::kStepCount; ++step) {
        auto *field = new MyTextField(
            MyTextField::Decoration{},
            [this, curve, step](const QString &) {
                Row &r = row(curve);
                // This field's own mark goes first, or the search below would still find it. The
                // label is shared by the row and therefore not passed: with steps 2 and 5 refused,
                // a new text in step 2 leaves the message standing for step 5.
                FieldMarks::refuse(r.fields[step], nullptr, QString());
                if (std::none_of(r.fields.begin(), r.fields.end(), [](MyTextField *f) {
                        return f->lineEdit()->property("invalid").toBool();
                    }))
                    r.refusal->hide();
            },
            [this, curve, step](const QString &text) {
                // The end of editing can also be reported by a field whose scheme is read-only;
                // its text must not reach the model.
                if (!m_model.editable(curve))
                    return;
                // An accepted text is replaced by the model's number in the redraw; a refused one
                // stays as typed, with the reason in the row's label.
                if (m_model.commitValue(curve, step, text.toStdString()))
                    refresh();
                else
                    FieldMarks::refuse(row(curve).fields[step], row(curve).refusal,
                                       FieldMarks::notIntegerReason(text));
            },
            line);
        field->setObjectName(QStringLiteral("%1.value.%2").arg(QLatin1String(name)).arg(step));
        field->setKeyboardType(MyTextField::KeyboardType::Number);
        field->setTextStyle(font);
        field->setFixedWidth(kFieldWidth);
        r.fields[step] = field;
        fields.push_back(field);
    }
    line->setFields(fields);
    line->follow(m_chart, LineChartBase::stepPositions());
    into->addWidget(line);
    r.refusal = new QLabel(this);
    r.refusal->setObjectName(QStringLiteral("%1.refusal").arg(QLatin1String(name)));
    r.refusal->setProperty("role", "refusal");
    r.refusal->setAlignment(Qt::AlignCenter);
    r.refusal->hide();
    into->addWidget(r.refusal);
}

// Runs after each accepted edit and scheme pick, and redraws both curves even if one changed,
// which is why refused texts need the exception below.
void WaterFanControl::refresh()
{
    m_chart->setValues(valuesOf(m_model.row(Curve::Pump)), valuesOf(m_model.row(Curve::Fan)));
    m_chart->setCurveEditable(0, m_model.editable(Curve::Pump), 0, PowerSettingsModel::kCap);
    m_chart->setCurveEditable(1, m_model.editable(Curve::Fan), 0, PowerSettingsModel::kCap);
    for (Curve curve : {Curve::Pump, Curve::Fan}) {
        Row &r = row(curve);
        const int scheme = m_model.scheme(curve);
        // An index the list does not have becomes -1, which leaves the drop-down without a
        // selection.
        r.scheme->setCurrentIndex(scheme >= 0 && scheme < r.scheme->count() ? scheme : -1);
        const SchemeRow values = m_model.row(curve);
        const bool editable = m_model.editable(curve);
        // A refused text stays as typed while the same scheme is shown (a redraw for another field's
        // edit does not put the old value back).
        const bool sameScheme = scheme == r.shownScheme;
        bool refusedKept = false;
        for (int step = 0; step < PowerSettingsModel::kStepCount; ++step) {
            MyTextField *field = r.fields[step];
            field->setEnabled(editable);
            // Picking another scheme, or one that cannot be edited, fails this test, and the
            // refused text gives way to the value of the scheme now shown.
            if (sameScheme && editable && field->lineEdit()->property("invalid").toBool()) {
                refusedKept = true;
                continue;
            }
            // A missing or short row leaves fields blank: with 8 values, steps 0 to 7 are filled
            // and the rest are emptied.
            const bool has = values && step < static_cast<int>(values->size());
            field->setText(has ? QString::number((*values)[static_cast<std::size_t>(step)]) : QString());
            FieldMarks::refuse(field, nullptr, QString());
        }
        // Only the visibility changes here; the label still holds the reason from the last
        // refusal.
        r.refusal->setVisible(refusedKept);
        // Stored after the comparison above, which needs the scheme of the previous redraw.
        r.shownScheme = scheme;
    }
}

void WaterFanControl::closePanel()
{
    PopRoute::popFrom(this);
}
