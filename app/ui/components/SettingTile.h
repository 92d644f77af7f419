#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QHBoxLayout;

// One entry of a settings list: a title, an optional grey subtitle under it and an optional widget at the
// right end. A tile given an action is pressable by mouse or keyboard (Return, Enter, Space) and runs it.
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

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QWidget *trailing() const { return m_trailing; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_trailing = nullptr;
    QLabel *m_arrow;
    QHBoxLayout *m_row;
    std::function<void()> m_action;
};
