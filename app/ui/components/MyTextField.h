#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// A centred text field that reports every edit and, on every loss of focus (also when nothing changed),
// the end of editing: screens commit a value only when the user leaves the field. Enter ends editing too,
// by giving the focus up.
class MyTextField : public QWidget
{
    Q_OBJECT
public:
    using TextCallback = std::function<void(const QString &text)>;

    enum class KeyboardType { Text, Number, Email, Phone };

    // What the field looks like: a label above it, a hint inside it while empty, and the border colour in
    // each state (unset: the style's own border).
    struct Decoration {
        QString labelText;
        QString hintText;
        std::optional<QColor> enabledBorder;
        std::optional<QColor> focusedBorder;
        std::optional<QColor> disabledBorder;
    };

    explicit MyTextField(QWidget *parent = nullptr);
    MyTextField(const Decoration &decoration, TextCallback onChanged, TextCallback onEditingFinished,
                QWidget *parent = nullptr);

    void setDecoration(const Decoration &decoration);
    void setKeyboardType(KeyboardType type);
    void setTextStyle(const QFont &font);
    void setOnChanged(TextCallback callback) { m_onChanged = std::move(callback); }
    void setOnEditingFinished(TextCallback callback) { m_onEditingFinished = std::move(callback); }

    // The text the field holds (what Flutter calls the controller).
    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }

private:
    class Edit;

    QLabel *m_label = nullptr;
    QLineEdit *m_edit = nullptr;
    TextCallback m_onChanged;
    TextCallback m_onEditingFinished;
};
