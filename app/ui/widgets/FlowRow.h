#pragma once

#include <QLayout>
#include <QList>

// Lays its widgets out left to right and carries on in a new line where the next one does not fit, each
// line's widgets centred on the line. The manual control rows use it so a language with long labels wraps
// a row instead of cutting its texts.
class FlowRow : public QLayout
{
public:
    FlowRow(QWidget *parent, int horizontalSpacing, int verticalSpacing);
    ~FlowRow() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

    // Lines the last layout used.
    int lineCount() const { return m_lines; }

private:
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_horizontal;
    int m_vertical;
    mutable int m_lines = 0;
};
