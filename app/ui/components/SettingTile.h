#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QHBoxLayout;

// One entry of a settings list: a title, an optional grey subtitle under it and an optional widget at the
// right end. A tile given an action is pressable by mouse or keyboard (Return, Enter, Space; a held key does
// not press again), is a Tab stop, and is a button with a press action for assistive technology. When the
// tile or its trailing widget takes the focus, the scroll area holding the tile brings it fully into view.
class SettingTile : public QFrame
{
    Q_OBJECT
public:
    explicit SettingTile(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle); // "" hides the subtitle
    // The tile takes ownership; a previous trailing widget is deleted.
    void setTrailing(QWidget *widget);
    // Adds the forward arrow of entries that open another panel.
    void setForwardArrow(bool on);
    void setAction(std::function<void()> action);
    bool isPressable() const { return static_cast<bool>(m_action); }
    // Runs the action as a click would; does nothing for a tile without one.
    void press();

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QWidget *trailing() const { return m_trailing; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void revealInScrollArea();

    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_trailing = nullptr;
    QLabel *m_arrow;
    QHBoxLayout *m_row;
    std::function<void()> m_action;
};
