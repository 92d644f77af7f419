/*
 * Offers two rows that start an upload or a download of the configuration through the same start()
 * path. Each row's Entry counts its unanswered requests, and showBusy() derives the bar from that
 * count. The answer arrives in a callback that may outlive the page, so it reaches the page and
 * the window through guarded pointers.
 */
#include "app/ui/screens/SyncConfigPage.h"
#include "app/ui/components/Dialogs.h"
#include "app/ui/components/ReturnButton.h"

#include "app/account/Account.h"
#include "app/i18n/MyLocalizations.h"
#include "app/ui/components/SettingTile.h"

#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
constexpr int kBusyWidth = 80;
}

SyncConfigPage::SyncConfigPage(QWidget *parent) : QWidget(parent), m_back(new ReturnButton(this))
{
    setObjectName(QStringLiteral("syncConfigPage"));
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 8, 0, 0);
    rows->setSpacing(0);
    // Pointers to the members let one loop build both rows; the names become object names, such as
    // "upload" and "upload.busy".
    const std::pair<Entry *, const char *> entries[] = {{&m_upload, "upload"}, {&m_download, "download"}};
    for (const auto &[entry, name] : entries) {
        entry->tile = new SettingTile(this);
        entry->tile->setObjectName(QString::fromLatin1(name));
        entry->busy = new QProgressBar;
        entry->busy->setObjectName(QString::fromLatin1(name) + QStringLiteral(".busy"));
        entry->busy->setRange(0, 0); // no figure to show: a moving bar
        entry->busy->setTextVisible(false);
        entry->busy->setFixedWidth(kBusyWidth);
        entry->busy->hide();
        entry->tile->setTrailing(entry->busy);
        rows->addWidget(entry->tile);
    }
    rows->addStretch(1);
    m_upload.tile->setAction([this] { start(m_upload, true); });
    m_download.tile->setAction([this] { start(m_download, false); });
    m_back->setObjectName(QStringLiteral("syncConfigPage.return"));
    refresh();
}

void SyncConfigPage::refresh()
{
    m_upload.tile->setTitle(i18n::qtr("上传配置"));
    m_upload.tile->setSubtitle(i18n::qtr("注意：会覆盖云端配置"));
    m_download.tile->setTitle(i18n::qtr("下载配置"));
    m_download.tile->setSubtitle(i18n::qtr("注意：下载配置会覆盖已有设置"));
    m_back->setAccessibleName(i18n::qtr("返回"));
}

void SyncConfigPage::showBusy(Entry &entry)
{
    // A count rather than a flag, since a row can be started again while busy. After two starts
    // the first answer brings it from 2 to 1 and the bar stays; the second brings it to 0 and
    // hides it.
    entry.busy->setVisible(entry.inFlight > 0);
    entry.tile->setProperty("busy", entry.inFlight > 0);
}

void SyncConfigPage::start(Entry &entry, bool upload)
{
    ++entry.inFlight;
    showBusy(entry);
    // The request is not cancelled when the panel closes: its outcome is then shown over the window.
    QPointer<SyncConfigPage> self(this);
    // Taken now, because a destroyed page can no longer be asked for its window. If the window is
    // gone too, the message is dropped.
    QPointer<QWidget> window(this->window());
    // Points into the page itself, so it may be followed only while self is not null.
    Entry *entryPtr = &entry;
    // The success flag is ignored: the message is shown for either outcome.
    auto done = [self, window, entryPtr](bool, const QString &message) {
        if (self) {
            --entryPtr->inFlight;
            self->showBusy(*entryPtr);
        }
        QWidget *context = self ? static_cast<QWidget *>(self.data()) : window.data();
        if (context)
            alter(context, message);
    };
    if (upload)
        Account::uploadConfig(done);
    else
        Account::downloadConfig(done);
}
