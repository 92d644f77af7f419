#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;

// One option of a RadioButton.
struct RadioModel {
    bool isSelected = false;
    QString buttonText;
};

// A segmented selector: one button per option in a row 400 wide. The owner passes the options and the
// selected index (outside the list, e.g. -1: nothing selected) and stores the index the user picks; what
// the selector finally shows is always the owner's index, rebuilt on every refresh.
class RadioButton : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kButtonHeight = 34;
    static constexpr int kGap = 4;

    using Callback = std::function<void(int index)>;

    explicit RadioButton(QWidget *parent = nullptr);
    RadioButton(const QStringList &options, int selectedIndex, Callback onSelected,
                QWidget *parent = nullptr);

    // Inputs; each rebuilds the models and redraws.
    void setOptions(const QStringList &options);
    void setSelectedIndex(int index);
    void setCallback(Callback onSelected) { m_onSelected = std::move(onSelected); }
    // Options and index together, as an owner does on its own redraw.
    void refresh(const QStringList &options, int selectedIndex);

    int selectedIndex() const { return m_selectedIndex; }
    const std::vector<RadioModel> &models() const { return m_models; }
    // The button of option i; its object name is "option<i>".
    QPushButton *button(int index) const;
    // The font option i's text is drawn in: the style's, made smaller where the text would not fit the
    // button otherwise (a long translation then also breaks onto two lines).
    QFont textFont(int index) const;

    // Width of each button for n options: (400 - 4 * (n + 1)) / n.
    static int buttonWidth(int optionCount);

private:
    void rebuildModels();
    void redraw();
    void press(int index);

    QStringList m_options;
    int m_selectedIndex = -1;
    Callback m_onSelected;
    std::vector<RadioModel> m_models;
    std::vector<QPushButton *> m_buttons;
};
