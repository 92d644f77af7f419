#pragma once

#include <QWidget>

class QProgressBar;
class QToolButton;
class SettingTile;

// The configuration sync panel: uploads the configuration to the account service, or replaces the one in
// memory by the copy kept there. A request under way shows a busy bar on its entry; the window stays
// responsive, and the outcome is shown in a message dialog even when the panel was closed meanwhile.
class SyncConfigPage : public QWidget
{
    Q_OBJECT
public:
    explicit SyncConfigPage(QWidget *parent = nullptr);

    void refresh();

private:
    struct Entry {
        SettingTile *tile = nullptr;
        QProgressBar *busy = nullptr;
        int inFlight = 0;
    };
    void start(Entry &entry, bool upload);
    void showBusy(Entry &entry);

    Entry m_upload;
    Entry m_download;
    QToolButton *m_back;
};
