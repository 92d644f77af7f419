/*
 * Builds the frame of an account form and looks after its requests and its panel. The constructor
 * lays out the shared controls around an empty column that the subclass fills, and the main button
 * and the link lead to the subclass's submit() and switchForm(). A subclass sending a request
 * takes a callback from startRequest(); the answer given to it lowers the request count, then
 * closes the panel or shows the message. Password fields follow one flag, and panels are opened
 * and closed through PopRoute.
 */
#include "app/ui/screens/AccountFormPage.h"
#include "app/ui/components/CustomAppBar.h"
#include "app/ui/components/PopRoute.h"

#include "app/i18n/MyLocalizations.h"
#include "app/ui/components/Dialogs.h"
#include "app/ui/widgets/AccountFormField.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
constexpr int kSideMargin = 40;
constexpr int kRuleWidth = 40;
constexpr int kRuleHeight = 3;
constexpr int kButtonHeight = 40;
} // namespace

AccountFormPage::AccountFormPage(const QString &name, QWidget *parent)
    : QWidget(parent), m_close(new QToolButton(this)), m_title(new QLabel(this)),
      m_forgot(new QPushButton(this)), m_submit(new QPushButton(this)), m_busy(new QProgressBar(this)),
      m_linkLead(new QLabel(this)), m_link(new QPushButton(this)), m_fields(new QVBoxLayout)
{
    setObjectName(name + QStringLiteral("Page"));
    setFixedSize(kWidth, kHeight);
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setProperty("panel", true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header band with the close button at its right edge.
    m_close->setObjectName(name + QStringLiteral(".close"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setAutoRaise(true);
    m_close->setProperty(PopRoute::kEscapeProperty, true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFixedSize(kHeaderHeight, kHeaderHeight);
    connect(m_close, &QToolButton::clicked, this, [this] { closePanel(); });
    auto *closeRow = new QWidget;
    auto *closeLayout = new QHBoxLayout(closeRow);
    closeLayout->setContentsMargins(0, 0, 0, 0);
    closeLayout->addStretch(1);
    closeLayout->addWidget(m_close);
    outer->addWidget(new CustomAppBar(closeRow, kHeaderHeight, this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    // Tight enough that the registration form, its five fields and the link line under the main button
    // fit the panel without scrolling; messages under the fields may still make it scroll.
    column->setContentsMargins(kSideMargin, 0, kSideMargin, 8);
    column->setSpacing(6);
    // The content must have its layout before it is handed over, or the scroll area would not show
    // it; the column was set on it above.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    m_title->setObjectName(name + QStringLiteral(".title"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(kTitleSize);
    m_title->setFont(titleFont);
    column->addWidget(m_title);
    auto *rule = new QFrame(content);
    rule->setProperty("role", QStringLiteral("titleRule"));
    rule->setFixedSize(kRuleWidth, kRuleHeight);
    column->addWidget(rule);

    m_fields->setSpacing(4);
    // Up to here m_fields belongs to no widget. Adding it to the column gives it an owner, and
    // what a subclass puts into it later becomes a child of the scrolled content.
    column->addLayout(m_fields);

    m_forgot->setObjectName(name + QStringLiteral(".forgot"));
    m_forgot->setFlat(true);
    m_forgot->setCursor(Qt::PointingHandCursor);
    m_forgot->setProperty("role", QStringLiteral("textButton"));
    connect(m_forgot, &QPushButton::clicked, this, [this] { closePanel(); });
    column->addWidget(m_forgot, 0, Qt::AlignRight);

    m_submit->setObjectName(name + QStringLiteral(".submit"));
    m_submit->setMinimumHeight(kButtonHeight);
    m_submit->setCursor(Qt::PointingHandCursor);
    m_submit->setProperty("role", QStringLiteral("primaryButton"));
    m_submit->setDefault(true);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    column->addWidget(m_submit);

    m_busy->setObjectName(name + QStringLiteral(".busy"));
    // An empty range makes the bar a moving busy indicator without a percentage, as a request
    // reports no progress.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedHeight(4);
    // Keeps its place while hidden so nothing jumps when a request starts.
    QSizePolicy keep = m_busy->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_busy->setSizePolicy(keep);
    m_busy->hide();
    column->addWidget(m_busy);

    auto *linkLine = new QHBoxLayout;
    linkLine->setSpacing(4);
    linkLine->addStretch(1);
    m_linkLead->setObjectName(name + QStringLiteral(".linkLead"));
    linkLine->addWidget(m_linkLead);
    m_link->setObjectName(name + QStringLiteral(".link"));
    m_link->setFlat(true);
    m_link->setCursor(Qt::PointingHandCursor);
    m_link->setProperty("role", QStringLiteral("linkButton"));
    connect(m_link, &QPushButton::clicked, this, [this] { switchForm(); });
    linkLine->addWidget(m_link);
    linkLine->addStretch(1);
    column->addLayout(linkLine);
    column->addStretch(1);

    // The constructor sets no texts itself: retranslate() is still pure virtual while it runs, so
    // the first call has to come from the finished subclass.
    m_events = eventBus().listen([this](const Event &event) {
        if (std::holds_alternative<LangChangeEvent>(event))
            retranslate();
    });
}

// The eye button flips the form's flag, not the state of its own field, so the password fields
// change together. A field added later starts with the flag's current value. The list keeps plain
// pointers, so a field must not be deleted while the form can still switch them.
void AccountFormPage::addPasswordField(AccountFormField *field)
{
    m_passwordFields.push_back(field);
    connect(field->eye(), &QToolButton::clicked, this, [this] { setPasswordHidden(!m_passwordHidden); });
    field->setHidden(m_passwordHidden);
}

void AccountFormPage::setPasswordHidden(bool hidden)
{
    m_passwordHidden = hidden;
    for (AccountFormField *field : m_passwordFields)
        field->setHidden(hidden);
}

// The returned callback has to be called exactly once per request: without a call the busy bar
// stays on, and a second call would take away another request's count. With two requests under way
// the count is 2; a failure lowers it to 1 and the bar stays visible until the other answer
// arrives.
std::function<void(bool ok, const QString &message)> AccountFormPage::startRequest()
{
    addInFlight(1);
    QPointer<AccountFormPage> self(this);
    // Remembered now, because a page that is gone when the answer comes can no longer be asked for
    // its window.
    QPointer<QWidget> window(this->window());
    return [self, window](bool ok, const QString &message) {
        // The count goes down before closePanel(), since the page may not outlast its panel.
        if (self)
            self->addInFlight(-1);
        if (ok) {
            if (self)
                self->closePanel();
            return;
        }
        // A failure is still told when the page is gone, over the window it was in; if that is
        // gone too, the message is dropped. A success that comes so late needs nothing more.
        QWidget *context = self ? static_cast<QWidget *>(self.data()) : window.data();
        if (context)
            alter(context, message);
    };
}

// The four arguments differ between the forms. The texts of the other two controls are the same in
// both and are translated here, so they follow a language change as long as retranslate() calls
// this method.
void AccountFormPage::setTexts(const QString &title, const QString &submit, const QString &linkLead,
                               const QString &link)
{
    m_title->setText(title);
    m_submit->setText(submit);
    m_linkLead->setText(linkLead);
    m_link->setText(link);
    m_forgot->setText(i18n::qtr("忘记密码？"));
    m_close->setAccessibleName(i18n::qtr("关闭"));
    // Reads the accessible name back, so it has to come after the line that sets it.
    m_close->setToolTip(m_close->accessibleName());
}

void AccountFormPage::addInFlight(int delta)
{
    m_inFlight += delta;
    m_busy->setVisible(m_inFlight > 0);
    m_submit->setProperty("busy", m_inFlight > 0);
}

void AccountFormPage::closePanel()
{
    PopRoute::popFrom(this);
}

// The host is looked up before closing, while this form is still in its panel. After closePanel()
// just the local window and the other page are used, and openCentred() is static, so nothing
// depends on this form still existing.
void AccountFormPage::replaceWith(AccountFormPage *other)
{
    QWidget *window = PopRoute::hostOf(this);
    closePanel();
    openCentred(window, other);
}

void AccountFormPage::openCentred(QWidget *context, AccountFormPage *page)
{
    // The position is worked out from the size passed in: a window of 1000 × 700 puts the panel at
    // (1000 - 420) / 2 = 290 and (700 - 520) / 2 = 90. The panel does not shrink: in a window 400
    // wide x becomes -10 and it sticks out equally on both sides.
    PopRoute::push(context, page, [](const QSize &window) {
        return QRect((window.width() - kWidth) / 2, (window.height() - kHeight) / 2, kWidth, kHeight);
    });
}
