#pragma once

#include "app/core/EventBus.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class CustomAppBar;
class LoadingButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SignalBars;

// The first tab of the home page: the units the last scan found (Global's shared scan list), each with its
// signal strength against the configured minimum, "连接" for the others and "断开" for the connected one,
// and a floating button that starts a scan. The page keeps no list of its own; it redraws from Global on
// the bus's scan, connection and disconnection events.
class BluetoothList2 : public QWidget
{
    Q_OBJECT
public:
    // Runs `action` after `ms` unless the page is gone by then; tests pass one that a manual clock drives.
    using Later = std::function<void(int ms, std::function<void()> action)>;

    static constexpr int kConnectingMs = 3000;
    // The app is not told when a scan ends; a scan that reports nothing frees the refresh button after this.
    static constexpr int kScanBusyMs = 10000;
    static constexpr int kHeaderHeight = 98;
    static constexpr int kIconSize = 46;
    static constexpr int kConnectWidth = 95;
    static constexpr int kFabSize = 56;
    static constexpr int kFabMargin = 16;

    explicit BluetoothList2(QWidget *parent = nullptr, Later later = {});
    ~BluetoothList2() override;

    // Copies the shared scan list, the connected name and the connecting flags into the rows.
    void refresh();

    bool isConnecting(const std::string &name) const;
    bool isScanning() const { return m_scanning; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Row {
        QWidget *widget = nullptr;
        QLabel *name = nullptr;
        QLabel *rssi = nullptr;
        SignalBars *bars = nullptr;
        QLabel *state = nullptr;
        LoadingButton *connect = nullptr;
        QPushButton *disconnect = nullptr;
        std::string device;
    };

    Row &rowAt(std::size_t index);
    void onEvent(const Event &event);
    void connectTo(const std::string &name);
    void disconnectUnit();
    void scan();
    void setScanning(bool scanning);

    Later m_later;
    std::map<std::string, bool> m_connecting;
    // The names in the order the rows stand on the screen.
    std::vector<std::string> m_shownOrder;
    // Bumped on every press, so a wait that outlived a newer press leaves the newer flag alone.
    std::map<std::string, int> m_pressGeneration;
    int m_scanGeneration = 0;
    bool m_scanning = false;
    // Opened on an empty list: no scan result has arrived yet (for at most kScanBusyMs).
    bool m_firstScanPending = false;

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QLabel *m_empty = nullptr;
    LoadingButton *m_refresh = nullptr;
    std::vector<Row> m_rows;
    Subscription m_events;
};
