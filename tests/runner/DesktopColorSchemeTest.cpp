// The desktop's light or dark preference: read from a settings portal of the test's own on a session bus of
// the test's own, followed when it changes (only from the portal itself), the platform's palette where there
// is no portal; and the window's look, charts included, switching live between light and dark.
#include "runner/window/DesktopColorScheme.h"

#include "app/core/Global.h"
#include "app/ui/charts/TemperatureLineChart.h"
#include "app/ui/components/AppStyle.h"
#include "tests/fakes/PrivateSessionBus.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QLabel>

#include <gtest/gtest.h>

#include <vector>

namespace
{

template <class Pred> bool waitFor(Pred pred)
{
    const QDeadlineTimer limit(10000);
    while (!pred() && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return pred();
}

} // namespace

// The settings portal's Read and ReadOne for one setting.
class FakeSettingsPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;
    bool hasReadOne = true;
    int reads = 0;

public slots:
    QDBusVariant ReadOne(const QString &ns, const QString &key, const QDBusMessage &message)
    {
        ++reads;
        if (!hasReadOne) {
            message.setDelayedReply(true);
            m_connection->send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no ReadOne")));
            return {};
        }
        if (ns != QLatin1String(DesktopColorScheme::kNamespace) || key != QLatin1String(DesktopColorScheme::kKey)) {
            message.setDelayedReply(true);
            m_connection->send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                        QStringLiteral("no such setting")));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(scheme));
    }
    // The older form: the value wrapped once more.
    QDBusVariant Read(const QString &, const QString &)
    {
        ++reads;
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
    }

public:
    QDBusConnection *m_connection = nullptr;
};

namespace
{

class DesktopColorSchemeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.start());
        Global::resetForTests();
    }
    void TearDown() override
    {
        AppStyle::setDark(false);
        Global::resetForTests();
    }

    QDBusConnection connect(const char *name)
    {
        QDBusConnection connection = QDBusConnection::connectToBus(m_bus.address(), QString::fromLatin1(name));
        EXPECT_TRUE(connection.isConnected());
        return connection;
    }

    // The portal under its well-known name on a connection of its own.
    QDBusConnection startPortal(FakeSettingsPortal &portal, const char *name)
    {
        QDBusConnection connection = connect(name);
        EXPECT_TRUE(connection.registerService(QString::fromLatin1(DesktopColorScheme::kService)));
        EXPECT_TRUE(connection.registerObject(QString::fromLatin1(DesktopColorScheme::kPath), &portal,
                                              QDBusConnection::ExportAllSlots));
        return connection;
    }

    static void emitChange(QDBusConnection &from, uint scheme, const char *key = DesktopColorScheme::kKey)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(QString::fromLatin1(DesktopColorScheme::kPath),
                                       QString::fromLatin1(DesktopColorScheme::kInterface),
                                       QStringLiteral("SettingChanged"));
        signal << QString::fromLatin1(DesktopColorScheme::kNamespace) << QString::fromLatin1(key)
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
        from.send(signal);
    }

    PrivateSessionBus m_bus;
    std::vector<bool> told;
};

TEST_F(DesktopColorSchemeTest, FollowsThePortalWithoutWaitingAndOnlyThePortal)
{
    FakeSettingsPortal portal;
    portal.scheme = 1;
    QDBusConnection portalBus = startPortal(portal, "portal-follows");
    portal.m_connection = &portalBus;

    DesktopColorScheme scheme(connect("app-follows"), false, [this](bool dark) { told.push_back(dark); });
    scheme.start();
    // The platform's answer at once; the portal's reply comes later, on the event loop.
    ASSERT_EQ(told, (std::vector<bool>{false}));
    ASSERT_TRUE(waitFor([&] { return told.size() == 2; }));
    EXPECT_TRUE(told.back());
    EXPECT_TRUE(scheme.dark());

    emitChange(portalBus, 2);
    ASSERT_TRUE(waitFor([&] { return told.size() == 3; }));
    EXPECT_FALSE(told.back());

    // Another program's signal of the same name changes nothing; nor does another setting.
    QDBusConnection stranger = connect("stranger");
    emitChange(stranger, 1);
    emitChange(portalBus, 1, "accent-color");
    // A marker that the bus has delivered what was sent before it: the portal's own change back to dark.
    emitChange(portalBus, 1);
    ASSERT_TRUE(waitFor([&] { return told.size() == 4; }));
    EXPECT_TRUE(told.back());
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 4u);
}

TEST_F(DesktopColorSchemeTest, OlderPortalsAndNoPreferenceAndNoPortal)
{
    {
        // A portal without ReadOne: Read, whose value is wrapped once more.
        FakeSettingsPortal portal;
        portal.scheme = 1;
        portal.hasReadOne = false;
        QDBusConnection portalBus = startPortal(portal, "portal-old");
        portal.m_connection = &portalBus;
        DesktopColorScheme scheme(connect("app-old"), false, [this](bool dark) { told.push_back(dark); });
        scheme.start();
        ASSERT_TRUE(waitFor([&] { return scheme.dark(); }));
        EXPECT_EQ(portal.reads, 2);
        portalBus.unregisterService(QString::fromLatin1(DesktopColorScheme::kService));
    }
    {
        // "No preference": the platform's palette decides (here a dark one).
        told.clear();
        FakeSettingsPortal portal;
        portal.scheme = 0;
        QDBusConnection portalBus = startPortal(portal, "portal-none");
        portal.m_connection = &portalBus;
        DesktopColorScheme scheme(connect("app-none"), true, [this](bool dark) { told.push_back(dark); });
        scheme.start();
        ASSERT_TRUE(waitFor([&] { return portal.reads == 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(told, (std::vector<bool>{true}));
        portalBus.unregisterService(QString::fromLatin1(DesktopColorScheme::kService));
    }
    {
        // No portal at all: the platform's answer, and the failed call is not an error shown anywhere.
        told.clear();
        DesktopColorScheme scheme(connect("app-nothing"), true, [this](bool dark) { told.push_back(dark); });
        scheme.start();
        QDeadlineTimer settle(300);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(told, (std::vector<bool>{true}));
    }

    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    EXPECT_FALSE(DesktopColorScheme::paletteIsDark(light));
    EXPECT_TRUE(DesktopColorScheme::paletteIsDark(dark));
    EXPECT_EQ(DesktopColorScheme::darkFromSetting(QVariant::fromValue(7u)), std::nullopt);
    EXPECT_EQ(DesktopColorScheme::darkFromSetting(QVariant(QStringLiteral("dark"))), std::nullopt);
}

// The look switches live: the application's palette and style sheet, and a chart already on screen; back
// to light, everything is as it was.
TEST_F(DesktopColorSchemeTest, TheWindowAndItsChartsSwitchLive)
{
    auto &app = static_cast<QApplication &>(*QCoreApplication::instance());
    AppStyle::apply(app);
    const QString lightSheet = app.styleSheet();
    const QColor lightWindow = app.palette().color(QPalette::Window);
    TemperatureLineChart chart({30, 28, 26}, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
    QLabel label(QStringLiteral("x"));
    chart.show();
    label.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(chart.axis(LineChartBase::Side::Left)->labelsBrush().color(), AppStyle::lightColors().chartLabel);

    FakeSettingsPortal portal;
    portal.scheme = 1;
    QDBusConnection portalBus = startPortal(portal, "portal-live");
    portal.m_connection = &portalBus;
    DesktopColorScheme scheme(connect("app-live"), false, [](bool dark) { AppStyle::setDark(dark); });
    scheme.start();
    ASSERT_TRUE(waitFor([] { return AppStyle::isDark(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(app.palette().color(QPalette::Window), AppStyle::darkColors().window);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), AppStyle::darkColors().text);
    EXPECT_TRUE(app.styleSheet().contains(QStringLiteral("#1e1f22")));
    EXPECT_EQ(chart.axis(LineChartBase::Side::Left)->labelsBrush().color(), AppStyle::darkColors().chartLabel);
    EXPECT_EQ(chart.axis(LineChartBase::Side::Bottom)->gridLinePen().color(), AppStyle::darkColors().chartGrid);

    emitChange(portalBus, 2);
    ASSERT_TRUE(waitFor([] { return !AppStyle::isDark(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(app.styleSheet(), lightSheet);
    EXPECT_EQ(app.palette().color(QPalette::Window), lightWindow);
    EXPECT_EQ(chart.axis(LineChartBase::Side::Left)->labelsBrush().color(), AppStyle::lightColors().chartLabel);
}

} // namespace

#include "DesktopColorSchemeTest.moc"
