/*
 * Builds one form field whose parts take their object names from a single given name. The eye
 * button is only created here: its click is left to the owner, who answers it with setHidden().
 * That call sets the echo mode, icon and texts together, and the eye has no icon before the first
 * one.
 */
#include "app/ui/widgets/AccountFormField.h"

#include "app/i18n/MyLocalizations.h"
#include "app/ui/components/AppStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

constexpr int kEyeSize = 20;

// An eye, struck through while the characters are hidden.
QIcon eyeIcon(bool struck)
{
    // Drawn at double density: the pixmap has 40 by 40 pixels, while the coordinates below stay on
    // a 20-unit square.
    const qreal ratio = 2;
    QPixmap pixmap(QSize(kEyeSize, kEyeSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppStyle::kFieldIcon, 1.6, Qt::SolidLine, Qt::RoundCap));
    QPainterPath eye;
    eye.moveTo(2, 10);
    // The lids curve between the corners at x 2 and 18; control points at y 2 and 18 make them
    // reach y 6 and 14.
    eye.quadTo(10, 2, 18, 10);
    eye.quadTo(10, 18, 2, 10);
    painter.drawPath(eye);
    // Set after the outline is drawn, so only the pupil is filled.
    painter.setBrush(AppStyle::kFieldIcon);
    painter.drawEllipse(QPointF(10, 10), 2.6, 2.6);
    if (struck)
        painter.drawLine(QPointF(4, 16), QPointF(16, 4));
    return QIcon(pixmap);
}

} // namespace

AccountFormField::AccountFormField(const QString &name, bool password, QWidget *parent)
    : QWidget(parent), m_label(new QLabel(this)), m_edit(new QLineEdit(this)), m_error(new QLabel(this))
{
    setObjectName(name);
    m_label->setObjectName(name + QStringLiteral(".label"));
    m_label->setProperty("role", QStringLiteral("fieldLabel"));
    m_label->setBuddy(m_edit);
    m_edit->setObjectName(name + QStringLiteral(".field"));
    m_edit->setProperty("role", QStringLiteral("formField"));
    m_error->setObjectName(name + QStringLiteral(".error"));
    m_error->setProperty("role", QStringLiteral("fieldError"));
    m_error->hide();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_edit, 1);
    if (password) {
        m_eye = new QToolButton(this);
        m_eye->setObjectName(name + QStringLiteral(".eye"));
        m_eye->setCursor(Qt::PointingHandCursor);
        m_eye->setAutoRaise(true);
        m_eye->setIconSize(QSize(kEyeSize, kEyeSize));
        row->addWidget(m_eye);
    }
    column->addWidget(m_label);
    column->addLayout(row);
    column->addWidget(m_error);
}

QString AccountFormField::text() const
{
    return m_edit->text();
}

void AccountFormField::setLabel(const QString &label)
{
    m_label->setText(label);
    m_edit->setAccessibleName(label);
}

void AccountFormField::setError(const std::optional<QString> &message)
{
    // An absent message also clears the old text. A message that is present but empty still shows
    // the label.
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

QString AccountFormField::error() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

void AccountFormField::setHidden(bool hidden)
{
    m_edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    if (m_eye) {
        m_eye->setIcon(eyeIcon(hidden));
        // The text names what a click will do, not the present state: hidden characters offer
        // "显示密码".
        m_eye->setAccessibleName(i18n::qtr(hidden ? "显示密码" : "隐藏密码"));
        m_eye->setToolTip(m_eye->accessibleName());
    }
}
