#pragma once

#include <QWidget>

// The header band of a page: as high as its preferred height, as wide as the page, showing its child.
class CustomAppBar : public QWidget
{
    Q_OBJECT
public:
    // The device list and advanced settings leave a blank band of 98 with an empty child 20 high; the login
    // and registration panels put a close row in a band of 30.
    static constexpr int kBlankBandHeight = 98;
    static constexpr int kBlankChildHeight = 20;
    static constexpr int kCloseRowHeight = 30;

    // Takes ownership of child (may be null: an empty band).
    CustomAppBar(QWidget *child, int preferredHeight, QWidget *parent = nullptr);

    // The blank band of the device list and advanced settings pages.
    static CustomAppBar *blank(QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    int preferredHeight() const { return m_preferredHeight; }
    QSize sizeHint() const override;

private:
    QWidget *m_child;
    int m_preferredHeight;
};
