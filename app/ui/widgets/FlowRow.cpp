/*
 * Wraps items into lines with one routine, place(), that serves both measuring and arranging.
 * heightForWidth() runs it without moving anything and setGeometry() runs it for real, so the
 * height asked for matches the lines made.
 */
#include "app/ui/widgets/FlowRow.h"

#include <QWidget>

#include <algorithm>

FlowRow::FlowRow(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontal(horizontalSpacing), m_vertical(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items. takeAt() removes each one and returns null once the list is empty,
// which ends the loop.
FlowRow::~FlowRow()
{
    while (QLayoutItem *item = takeAt(0)) {
        delete item;
    }
}

void FlowRow::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowRow::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowRow::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

QSize FlowRow::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items) {
        // The largest single item is enough, because a narrow row can put each item on its own
        // line.
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowRow::sizeHint() const
{
    // One line when there is room for it.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        // Spacing goes between items only: widths 50 and 30 with a spacing of 4 give 84.
        width += (width > 0 ? m_horizontal : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowRow::place(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    int lines = 0;
    QList<QLayoutItem *> line;
    int lineWidth = 0;
    int lineHeight = 0;
    const auto flush = [&] {
        if (line.isEmpty()) {
            return;
        }
        if (apply) {
            int x = area.x();
            for (QLayoutItem *item : line) {
                const QSize hint = item->sizeHint();
                // Centres the item on its line: a height of 20 in a line of 30 starts 5 lower.
                item->setGeometry(QRect(QPoint(x, y + (lineHeight - hint.height()) / 2), hint));
                x += hint.width() + m_horizontal;
            }
        }
        y += lineHeight + m_vertical;
        ++lines;
        line.clear();
        lineWidth = 0;
        lineHeight = 0;
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        const int needed = lineWidth + (line.isEmpty() ? 0 : m_horizontal) + hint.width();
        // An item wider than the area still gets placed, alone on its line; without the first test
        // an empty line would be flushed.
        if (!line.isEmpty() && needed > area.width()) {
            flush();
        }
        lineWidth += (line.isEmpty() ? 0 : m_horizontal) + hint.width();
        lineHeight = std::max(lineHeight, hint.height());
        line.append(item);
    }
    // The last line has no successor to trigger its flush.
    flush();
    m_lines = lines;
    const QMargins m = contentsMargins();
    // Each flush adds a spacing, so the one after the last line is taken off: two lines of 20 with
    // spacing 2 and no margins give 44 - 2 = 42. The top margin is already in y.
    return (lines > 0 ? y - m_vertical - rect.y() : 0) + m.bottom();
}
