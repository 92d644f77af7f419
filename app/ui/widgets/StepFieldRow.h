#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class LineChartBase;

// A row of fields, one per step of a scheme chart, each centred under its step's position on the chart's
// x axis. The plot area moves with the axis titles (which are longer in some languages), so the row
// follows the chart rather than a fixed spacing. Without a chart the fields are spread evenly.
class StepFieldRow : public QWidget
{
public:
    explicit StepFieldRow(QWidget *parent = nullptr);

    // The fields, in step order; they become children of the row.
    void setFields(const std::vector<QWidget *> &fields);
    // Lines the fields up under the x values `positions` of `chart` (nullptr: spread evenly).
    void follow(LineChartBase *chart, std::vector<int> positions);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    // Places now and once more when the events already queued have been handled.
    void placeSoon();

    std::vector<QWidget *> m_fields;
    // Held as a plain object: while the chart is being destroyed it is no longer a LineChartBase, and the
    // row still hears of it (qobject_cast then gives null).
    QPointer<QObject> m_chart;
    QMetaObject::Connection m_plotConnection;
    std::vector<int> m_positions;
    bool m_placePending = false;
};
