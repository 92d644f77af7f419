/*
 * A row of option buttons of which at most one is marked as selected. The options and the selected
 * index are turned into m_models, and redraw() makes the buttons match them, so a change goes into
 * the models first and is then drawn. A click goes through press(), which moves the mark and
 * reports the index. Each button draws its own text, made smaller or wrapped until it fits.
 */
#include "app/ui/components/RadioButton.h"

#include "app/ui/components/AppStyle.h"

#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace
{

// An option button whose text always shows whole: at the style's size when it fits on one line, otherwise
// at the largest smaller size that fits on one line or, broken at spaces, on two.
class OptionButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

    static constexpr int kPadding = 4;
    static constexpr int kSmallestPixelSize = 9;

    // The font and flags the text is drawn with inside `box`, starting from `font`.
    static std::pair<QFont, int> fitted(const QString &text, QFont font, const QRect &box)
    {
        // pixelSize() is -1 for a font set in points; the line height then serves as the starting
        // size.
        const int largest = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
        // At each size one line is tried before wrapping, so a text that wraps within the box at
        // 14 stays at 14 rather than shrinking to fit one line.
        for (int size = largest; size >= kSmallestPixelSize; --size) {
            font.setPixelSize(size);
            const QFontMetrics metrics(font);
            if (metrics.horizontalAdvance(text) <= box.width())
                return {font, Qt::AlignCenter | Qt::TextSingleLine};
            const int flags = Qt::AlignCenter | Qt::TextWordWrap;
            const QRect needed = metrics.boundingRect(box, flags, text);
            // The width test catches a single word longer than the box, which wrapping cannot
            // break; the height test catches too many lines.
            if (needed.width() <= box.width() && needed.height() <= box.height())
                return {font, flags};
        }
        // Nothing fitted: the text is wrapped at the last size tried, or at the given font if that
        // was already below the smallest.
        return {font, Qt::AlignCenter | Qt::TextWordWrap};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString text = option.text;
        // With the text taken out, the style draws only the button's frame and background, and the
        // fitted text goes on top.
        option.text.clear();
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
        const QRect box = rect().adjusted(kPadding, 0, -kPadding, 0);
        const auto [textFont, flags] = fitted(text, font(), box);
        painter.setFont(textFont);
        painter.setPen(option.palette.color(QPalette::ButtonText));
        painter.drawText(box, flags, text);
    }
};

} // namespace

// Index -1 matches no option, so nothing is marked.
RadioButton::RadioButton(QWidget *parent) : RadioButton({}, -1, {}, parent) {}

RadioButton::RadioButton(const QStringList &options, int selectedIndex, Callback onSelected, QWidget *parent)
    : QWidget(parent), m_options(options), m_selectedIndex(selectedIndex), m_onSelected(std::move(onSelected))
{
    setFixedSize(kWidth, kButtonHeight);
    rebuildModels();
    redraw();
}

int RadioButton::buttonWidth(int optionCount)
{
    if (optionCount <= 0) {
        return 0;
    }
    // Each button has a gap beside it and the row one more: three options give up four times kGap
    // before the rest is divided by three, rounded down.
    return (kWidth - kGap * (optionCount + 1)) / optionCount;
}

void RadioButton::setOptions(const QStringList &options)
{
    refresh(options, m_selectedIndex);
}

void RadioButton::setSelectedIndex(int index)
{
    refresh(m_options, index);
}

// Changes from the caller come through here and do not call m_onSelected; only a press does.
void RadioButton::refresh(const QStringList &options, int selectedIndex)
{
    m_options = options;
    m_selectedIndex = selectedIndex;
    rebuildModels();
    redraw();
}

QPushButton *RadioButton::button(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_buttons.size())) {
        return nullptr;
    }
    return m_buttons[static_cast<std::size_t>(index)];
}

void RadioButton::rebuildModels()
{
    m_models.clear();
    for (int i = 0; i < m_options.size(); ++i) {
        // An index outside the list leaves every model unselected.
        m_models.push_back(RadioModel{i == m_selectedIndex, m_options[i]});
    }
}

void RadioButton::redraw()
{
    const int n = static_cast<int>(m_models.size());
    // Buttons are kept and refilled; only a change in the number of options adds or removes some.
    while (static_cast<int>(m_buttons.size()) > n) {
        // Buttons go from the end only, so the index each remaining one captured for press() still
        // matches its place.
        delete m_buttons.back();
        m_buttons.pop_back();
    }
    while (static_cast<int>(m_buttons.size()) < n) {
        const int index = static_cast<int>(m_buttons.size());
        auto *button = new OptionButton(this);
        button->setObjectName(QStringLiteral("option%1").arg(index));
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QPushButton::clicked, this, [this, index] { press(index); });
        // A child added to a parent that is already on screen stays hidden until it is shown.
        button->show();
        m_buttons.push_back(button);
    }
    const int width = buttonWidth(n);
    // The buttons are spread evenly over the row: equal space around each.
    const int space = n > 0 ? (kWidth - width * n) / (n + 1) : 0;
    for (int i = 0; i < n; ++i) {
        QPushButton *button = m_buttons[static_cast<std::size_t>(i)];
        const RadioModel &model = m_models[static_cast<std::size_t>(i)];
        button->setText(model.buttonText);
        button->setGeometry(space + i * (width + space), 0, width, kButtonHeight);
        // A style sheet does not re-evaluate property selectors by itself, so the button is
        // polished again, but only when its mark really changed.
        if (button->property(AppStyle::kSelectedProperty).toBool() != model.isSelected) {
            button->setProperty(AppStyle::kSelectedProperty, model.isSelected);
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
    }
}

QFont RadioButton::textFont(int index) const
{
    const QPushButton *b = button(index);
    if (!b)
        return {};
    // Uses the same box as paintEvent(), so the result is the font the text is drawn with; the two
    // must change together.
    return OptionButton::fitted(b->text(), b->font(),
                                b->rect().adjusted(OptionButton::kPadding, 0, -OptionButton::kPadding, 0))
        .first;
}

// Moves the mark in the models only; m_selectedIndex keeps the value the caller last gave, and
// refresh() rebuilds the models from that.
void RadioButton::press(int index)
{
    if (index < 0 || index >= static_cast<int>(m_models.size())) {
        return;
    }
    for (auto &model : m_models) {
        model.isSelected = false;
    }
    m_models[static_cast<std::size_t>(index)].isSelected = true;
    // The row is up to date before the callback runs, so the callback may itself set options or
    // the index. Pressing the option already marked reports it again.
    redraw();
    if (m_onSelected) {
        m_onSelected(index);
    }
}
