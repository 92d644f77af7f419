/*
 * Builds a header band of fixed height, with an optional child stacked above a stretch.
 */
#include "app/ui/components/CustomAppBar.h"

#include <QVBoxLayout>

CustomAppBar::CustomAppBar(QWidget *child, int preferredHeight, QWidget *parent)
    : QWidget(parent), m_child(child), m_preferredHeight(preferredHeight)
{
    setObjectName(QStringLiteral("appBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(preferredHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_child) {
        column->addWidget(m_child);
    }
    // Takes the leftover height, so the child stays on top: blank() leaves 98 - 20 = 78 here.
    column->addStretch(1);
}

CustomAppBar *CustomAppBar::blank(QWidget *parent)
{
    // Needs no parent here: the constructor's addWidget() reparents it to the band.
    auto *empty = new QWidget;
    empty->setFixedHeight(kBlankChildHeight);
    return new CustomAppBar(empty, kBlankBandHeight, parent);
}

QSize CustomAppBar::sizeHint() const
{
    return {QWidget::sizeHint().width(), m_preferredHeight};
}
