/*
 * A line edit with a label above it, which passes the user's typing to one callback and the end of
 * editing to another. Typing arrives through textEdited; the end of editing arrives through the
 * inner Edit class, which overrides the focus-out event. Return takes the same path, because it
 * only clears the focus. Look and keyboard hints are passed on to the inner edit, which also holds
 * the text.
 */
#include "app/ui/components/MyTextField.h"

#include <QFocusEvent>
#include <QLabel>
#include <QVBoxLayout>

// QLineEdit::editingFinished fires on a loss of focus only after a change; the field must report every
// loss of focus, so it watches focus itself.
class MyTextField::Edit : public QLineEdit
{
public:
    Edit(MyTextField *owner) : QLineEdit(owner), m_owner(owner) {}

protected:
    void focusOutEvent(QFocusEvent *event) override
    {
        // The line edit finishes its own focus handling first, so the callback runs with the field
        // already settled.
        QLineEdit::focusOutEvent(event);
        // A context menu of the field itself is not leaving it.
        if (event->reason() != Qt::PopupFocusReason && m_owner->m_onEditingFinished) {
            m_owner->m_onEditingFinished(text());
        }
    }

private:
    MyTextField *m_owner;
};

MyTextField::MyTextField(QWidget *parent) : MyTextField(Decoration{}, {}, {}, parent) {}

MyTextField::MyTextField(const Decoration &decoration, TextCallback onChanged, TextCallback onEditingFinished,
                         QWidget *parent)
    : QWidget(parent), m_onChanged(std::move(onChanged)), m_onEditingFinished(std::move(onEditingFinished))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_edit = new Edit(this);
    m_edit->setObjectName(QStringLiteral("edit"));
    m_edit->setAlignment(Qt::AlignCenter);
    m_label->setBuddy(m_edit);
    column->addWidget(m_label);
    column->addWidget(m_edit);
    // Focus given to the outer widget lands in the edit, so callers can treat the whole as one
    // field.
    setFocusProxy(m_edit);

    // textEdited is emitted for the user's changes only, so setText() does not call m_onChanged.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_onChanged) {
            m_onChanged(text);
        }
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { m_edit->clearFocus(); });
    setDecoration(decoration);
}

void MyTextField::setDecoration(const Decoration &decoration)
{
    m_label->setText(decoration.labelText);
    m_label->setVisible(!decoration.labelText.isEmpty());
    m_edit->setPlaceholderText(decoration.hintText);
    // A screen reader gets the hint as the name when there is no label.
    m_edit->setAccessibleName(decoration.labelText.isEmpty() ? decoration.hintText : decoration.labelText);

    // The border colours come from the caller, so they are the one part of the look set here.
    QString sheet;
    // Adds one rule for each colour that is set. Opaque red with ":focus" gives "QLineEdit:focus {
    // border: 1px solid #ffff0000; border-radius: 4px; }"; HexArgb keeps the alpha.
    auto border = [&sheet](const char *state, const std::optional<QColor> &color) {
        if (color) {
            sheet += QStringLiteral("QLineEdit%1 { border: 1px solid %2; border-radius: 4px; }\n")
                         .arg(QLatin1String(state), color->name(QColor::HexArgb));
        }
    };
    // This rule names no state, so it also covers a focused or disabled field unless one of the
    // next two, being more specific, overrides it.
    border("", decoration.enabledBorder);
    border(":focus", decoration.focusedBorder);
    border(":disabled", decoration.disabledBorder);
    // The sheet is replaced as a whole: with no colours set it is empty and takes away the borders
    // of an earlier decoration.
    m_edit->setStyleSheet(sheet);
}

void MyTextField::setKeyboardType(KeyboardType type)
{
    // These are hints to an input method, not a validator; text() can still hold other characters.
    switch (type) {
    case KeyboardType::Text:
        m_edit->setInputMethodHints(Qt::ImhNone);
        break;
    case KeyboardType::Number:
        m_edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        break;
    case KeyboardType::Email:
        m_edit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        break;
    case KeyboardType::Phone:
        m_edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        break;
    }
}

void MyTextField::setTextStyle(const QFont &font)
{
    m_edit->setFont(font);
}

QString MyTextField::text() const
{
    return m_edit->text();
}

void MyTextField::setText(const QString &text)
{
    m_edit->setText(text);
}
