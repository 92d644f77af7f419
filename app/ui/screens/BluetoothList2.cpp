/*
 * Shows Bluetooth units as a scrollable list of rows and lets the user rescan, connect and
 * disconnect. Everything visible passes through refresh(), which combines Global's scan results,
 * connected name and signal limit with the page's own connecting flags and pours the outcome into
 * a pool of reusable row widgets. Presses go out through NativeMethod; scan results, connections
 * and disconnections come back as bus events that update the state and refresh again. Since an
 * answer may fail to come, connect and scan presses also start a timer through m_later that ends
 * the busy display, and generation counters keep an outdated timer from ending a newer press.
 */
#include "app/ui/screens/BluetoothList2.h"

#include "app/channels/NativeMethod.h"
#include "app/core/Global.h"
#include "app/i18n/MyLocalizations.h"
#include "app/ui/components/CustomAppBar.h"
#include "app/ui/components/LoadingButton.h"
#include "app/ui/widgets/BluetoothIcon.h"
#include "app/ui/widgets/SignalBars.h"
#include "app/models/DeviceRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace
{

constexpr int kRowLeft = 8;
constexpr int kIconGap = 12;
constexpr int kRowRight = 8;
constexpr int kNameSize = 18;
constexpr int kRssiSize = 14;

QFont sizedFont(const QWidget *widget, int pixelSize)
{
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    return font;
}

// Qt does not match style sheet rules again when a dynamic property changes, so a selector on that
// property takes effect only after this unpolish and polish.
void restyle(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

BluetoothList2::BluetoothList2(QWidget *parent, Later later) : QWidget(parent), m_later(std::move(later))
{
    setObjectName(QStringLiteral("bluetoothList"));
    // The default timer has the page as its context object, so Qt drops pending actions when the
    // page is destroyed. A Later passed in by the caller may lack that tie, which is why the
    // delayed actions below also check a QPointer.
    if (!m_later) {
        m_later = [this](int ms, std::function<void()> action) {
            QTimer::singleShot(ms, this, std::move(action));
        };
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(CustomAppBar::blank(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("deviceScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("deviceRows"));
    m_rowsLayout = new QVBoxLayout(content);
    // The bottom margin equals the floating button's height plus its margin above and below, so
    // the last row can be scrolled clear of the button.
    m_rowsLayout->setContentsMargins(0, 0, 0, kFabSize + 2 * kFabMargin);
    m_rowsLayout->setSpacing(4);
    m_empty = new QLabel(content);
    m_empty->setObjectName(QStringLiteral("noDevices"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_rowsLayout->addWidget(m_empty);
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    m_refresh = new LoadingButton(
        QStringLiteral("\u21bb"), [this] { scan(); }, this);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setFixedSize(kFabSize, kFabSize);
    m_refresh->setFont(sizedFont(m_refresh, 26));
    m_refresh->raise();

    m_events = eventBus().listen([this](const Event &event) { onEvent(event); });
    // Opened on an empty list, the page waits for the scan the radio runs (at start-up, or the supervisor's)
    // before it says that nothing was found.
    m_firstScanPending = Global::instance().scanResultList.empty();
    // The flag is cleared by whichever comes first, a scan result event or this timeout, so the
    // list cannot stay on the scanning text when no result arrives.
    if (m_firstScanPending) {
        QPointer<BluetoothList2> pending(this);
        m_later(kScanBusyMs, [pending] {
            if (pending && pending->m_firstScanPending) {
                pending->m_firstScanPending = false;
                pending->refresh();
            }
        });
    }

    QPointer<BluetoothList2> self(this);
    NativeMethod::instance().getConnectedBleName([self](channel::Result<std::optional<std::string>> result) {
        if (!result.ok()) {
            return;
        }
        // A reply without a name is stored as an empty string, while a failed call returns above
        // and leaves the stored name as it was. Global is updated even if the page has gone by
        // then; only the refresh needs the page.
        Global::instance().blueConnectName = result.value().value_or(std::string());
        if (self) {
            self->refresh();
        }
    });
    refresh();
}

BluetoothList2::~BluetoothList2() = default;

// Returns the row at `index`, first creating rows until it exists. Rows are reused for other
// devices and never removed, so nothing set up here may depend on a particular device.
BluetoothList2::Row &BluetoothList2::rowAt(std::size_t index)
{
    while (m_rows.size() <= index) {
        const std::size_t at = m_rows.size();
        Row row;
        row.widget = new QWidget(m_rowsLayout->parentWidget());
        auto *line = new QHBoxLayout(row.widget);
        line->setContentsMargins(kRowLeft, 6, kRowRight, 6);
        line->setSpacing(0);
        line->addWidget(new BluetoothIcon(kIconSize, row.widget));
        line->addSpacing(kIconGap);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        row.name = new QLabel(row.widget);
        row.name->setObjectName(QStringLiteral("name"));
        row.name->setFont(sizedFont(row.name, kNameSize));
        row.rssi = new QLabel(row.widget);
        row.rssi->setObjectName(QStringLiteral("rssi"));
        row.rssi->setFont(sizedFont(row.rssi, kRssiSize));
        texts->addWidget(row.name);
        // The strength with its bars, and what the row is doing ("连接中…").
        auto *signal = new QHBoxLayout;
        signal->setSpacing(6);
        row.bars = new SignalBars(row.widget);
        row.bars->setObjectName(QStringLiteral("bars"));
        signal->addWidget(row.bars, 0, Qt::AlignVCenter);
        signal->addWidget(row.rssi);
        row.state = new QLabel(row.widget);
        row.state->setObjectName(QStringLiteral("state"));
        row.state->setFont(sizedFont(row.state, kRssiSize));
        signal->addWidget(row.state);
        signal->addStretch(1);
        texts->addLayout(signal);
        line->addLayout(texts);
        line->addStretch(1);
        // The handler captures the position, not a name or a Row reference: the row's device
        // changes with each refresh, and the press must go to the one shown at that moment.
        row.connect = new LoadingButton(
            QString(), [this, at] { connectTo(m_rows[at].device); }, row.widget);
        row.connect->setObjectName(QStringLiteral("connect"));
        row.connect->setFixedWidth(kConnectWidth);
        row.disconnect = new QPushButton(row.widget);
        row.disconnect->setObjectName(QStringLiteral("disconnect"));
        row.disconnect->setMinimumWidth(kConnectWidth);
        connect(row.disconnect, &QPushButton::clicked, this, [this] { disconnectUnit(); });
        line->addWidget(row.connect);
        line->addWidget(row.disconnect);
        // Rows go above the empty-list line and the closing stretch.
        m_rowsLayout->insertWidget(static_cast<int>(at), row.widget);
        m_rows.push_back(row);
    }
    return m_rows[index];
}

void BluetoothList2::refresh()
{
    const Global &g = Global::instance();
    const auto rows = devicelist::inShownOrder(
        devicelist::deviceRows(g.scanResultList, g.blueConnectName, g.config.minRssi, m_connecting), m_shownOrder);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const devicelist::DeviceRow &device = rows[i];
        Row &row = rowAt(i);
        row.device = device.name;
        row.widget->setObjectName(QStringLiteral("device.") + QString::fromStdString(device.name));
        row.name->setText(QString::fromStdString(device.name));
        // An unknown strength (the connected unit the scan missed) is no reading: a dash, no bars.
        row.rssi->setText(device.rssi == devicelist::kUnknownRssi ? QStringLiteral("—")
                                                                  : QStringLiteral("%1 dBm").arg(device.rssi));
        row.bars->setStrength(device.rssi, device.weak);
        row.state->setText(device.connecting ? i18n::qtr("连接中…") : QString());
        // Scan results come every few seconds: the style sheet is matched again only when the colour changes.
        const QString signal = QString::fromLatin1(device.weak ? "weak" : "strong");
        // A new row has no such property yet, which reads as an empty string and differs from both
        // values, so its first fill is styled too.
        if (row.rssi->property("signal").toString() != signal) {
            row.rssi->setProperty("signal", signal);
            restyle(row.rssi);
        }
        row.connect->setLabel(i18n::qtr("连接"));
        row.connect->setLoading(device.connecting);
        row.connect->setVisible(!device.connected);
        row.disconnect->setText(i18n::qtr("断开"));
        row.disconnect->setVisible(device.connected);
        row.widget->setVisible(true);
    }
    // Spare rows are hidden and kept: with five rows and three devices, rows 3 and 4 are cleared.
    // The emptied device name makes connectTo() ignore them, and the emptied object name stops a
    // lookup by device from finding a stale row.
    for (std::size_t i = rows.size(); i < m_rows.size(); ++i) {
        m_rows[i].device.clear();
        m_rows[i].widget->setObjectName(QString());
        m_rows[i].widget->setVisible(false);
    }
    // While a scan may still be running (the first one after the page opened, or one asked for), an empty
    // list is no finding yet.
    m_empty->setText(m_scanning || m_firstScanPending ? i18n::qtr("正在扫描…")
                                                      : i18n::qtr("未找到设备，点击右下角的按钮重新扫描"));
    m_empty->setVisible(rows.empty());
    m_refresh->setAccessibleName(i18n::qtr("扫描设备"));
    m_refresh->setToolTip(i18n::qtr("扫描设备"));
}

// A name without an entry counts as not connecting, and looking it up adds none.
bool BluetoothList2::isConnecting(const std::string &name) const
{
    const auto flag = m_connecting.find(name);
    return flag != m_connecting.end() && flag->second;
}

void BluetoothList2::onEvent(const Event &event)
{
    if (std::holds_alternative<BleScanResultEvent>(event)) {
        // Cleared before setScanning(), which may refresh at once and would otherwise still show
        // the scanning text for an empty list.
        m_firstScanPending = false;
        setScanning(false);
        refresh();
    } else if (const auto *connected = std::get_if<BleConnectedEvent>(&event)) {
        // Only the busy flag ends here; the connected name is not written but read from Global by
        // refresh().
        m_connecting[connected->name] = false;
        refresh();
    } else if (std::holds_alternative<BleDisConnectedEvent>(event)) {
        Global::instance().blueConnectName.clear();
        refresh();
    }
}

void BluetoothList2::connectTo(const std::string &name)
{
    if (name.empty() || isConnecting(name)) {
        return;
    }
    m_connecting[name] = true;
    // Counts presses per device. If press 1 connects, the unit drops and press 2 follows, the
    // first timer finds 2 instead of its own 1 and leaves the new attempt's busy state alone.
    const int generation = ++m_pressGeneration[name];
    refresh();
    NativeMethod::instance().connect(name);
    QPointer<BluetoothList2> self(this);
    m_later(kConnectingMs, [self, name, generation] {
        if (!self || self->m_pressGeneration[name] != generation) {
            return;
        }
        self->m_connecting[name] = false;
        self->refresh();
    });
}

// Asks for the disconnect without clearing the connected name; that happens when
// BleDisConnectedEvent arrives. The last mode is reset only with auto-connect off, and kept
// otherwise.
void BluetoothList2::disconnectUnit()
{
    NativeMethod::instance().disConnect();
    Global &g = Global::instance();
    if (g.config.blueAutoConnect == false) {
        g.fan.lastMode = 0;
    }
    refresh();
}

void BluetoothList2::scan()
{
    NativeMethod::instance().scan();
    setScanning(true);
    // A result may end scan 1 early and a second press start scan 2 before the first timer fires;
    // that timer then holds 1 against 2 and does not cut the newer scan short.
    const int generation = ++m_scanGeneration;
    QPointer<BluetoothList2> self(this);
    m_later(kScanBusyMs, [self, generation] {
        if (self && self->m_scanGeneration == generation) {
            self->setScanning(false);
        }
    });
}

void BluetoothList2::setScanning(bool scanning)
{
    const bool changed = m_scanning != scanning;
    m_scanning = scanning;
    m_refresh->setLoading(scanning);
    // The empty-list text depends on m_scanning, so a change must be redrawn; an unchanged value,
    // such as a timeout after the result came, costs no refresh.
    if (changed)
        refresh();
}

void BluetoothList2::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The button belongs to no layout, so it is placed by hand in the bottom right corner at each
    // resize, and raised to stay above the scroll area.
    m_refresh->move(width() - kFabSize - kFabMargin, height() - kFabSize - kFabMargin);
    m_refresh->raise();
}
