// `zelvora --headless` as users and the systemd unit start it: the process that runs the unit must hold no
// GUI library, and every way into the headless run must reach it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QThread>

namespace
{

struct Start {
    const char *name;
    QStringList arguments;
    bool withDisplay;
};

// The run's first status line on standard output: the loop is up and the libraries it needed are mapped.
bool waitForStatusLine(QProcess &process, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!deadline.hasExpired()) {
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(200);
        if (process.canReadLine())
            return true;
    }
    return false;
}

class HeadlessRunProcess : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_run.state() != QProcess::NotRunning) {
            m_run.terminate();
            if (!m_run.waitForFinished(10000)) {
                m_run.kill();
                m_run.waitForFinished(5000);
            }
        }
    }

    QProcess m_run;
};

class HeadlessProcessTest : public HeadlessRunProcess, public ::testing::WithParamInterface<Start>
{
};

TEST_P(HeadlessProcessTest, MapsNoGuiLibrary)
{
    const Start &start = GetParam();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(variable));
    // A display, but --headless: the run still goes without a window.
    if (start.withDisplay)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_run.setProcessEnvironment(environment);
    m_run.setReadChannel(QProcess::StandardOutput);
    m_run.start(QStringLiteral(ZELVORA_EXECUTABLE),
                start.arguments + QStringList{"--simulate", "--duration", "60"});
    ASSERT_TRUE(m_run.waitForStarted());
    ASSERT_TRUE(waitForStatusLine(m_run, 30000)) << m_run.readAllStandardError().toStdString();

    const QString proc = QStringLiteral("/proc/%1/").arg(m_run.processId());
    // The same process, now the headless program.
    EXPECT_EQ(QFileInfo(proc + QStringLiteral("exe")).symLinkTarget(),
              QFileInfo(QStringLiteral(ZELVORA_HEADLESS_EXECUTABLE)).canonicalFilePath());

    QFile maps(proc + QStringLiteral("maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    static const QRegularExpression gui(QStringLiteral(
        R"(/lib(Qt6(Gui|Widgets|Charts|OpenGL|OpenGLWidgets|XcbQpa)|X11|xcb|GL|EGL)[^/\n]*\.so)"));
    const auto found = gui.match(mapped);
    EXPECT_FALSE(found.hasMatch()) << "maps " << found.captured(0).toStdString();
    // What it does need is there (so the pattern above reads the right file).
    EXPECT_TRUE(mapped.contains(QStringLiteral("libQt6Core.so")));
}

// The HTTP library (and the TLS stack it brings) is loaded for --metrics-listen only.
struct Serving {
    const char *name;
    QStringList arguments;
    bool httpLibrary;
};

class HeadlessHttpLibraryTest : public HeadlessRunProcess, public ::testing::WithParamInterface<Serving>
{
};

TEST_P(HeadlessHttpLibraryTest, IsMappedOnlyToServeMetrics)
{
    const bool serves = GetParam().httpLibrary;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    m_run.setProcessEnvironment(environment);
    m_run.setReadChannel(QProcess::StandardOutput);
    m_run.start(QStringLiteral(ZELVORA_EXECUTABLE),
                GetParam().arguments + QStringList{"--simulate", "--duration", "60"});
    ASSERT_TRUE(m_run.waitForStarted());
    ASSERT_TRUE(waitForStatusLine(m_run, 30000)) << m_run.readAllStandardError().toStdString();

    QFile maps(QStringLiteral("/proc/%1/maps").arg(m_run.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    EXPECT_EQ(mapped.contains(QStringLiteral("/libmicrohttpd.so")), serves);
    if (!serves) {
        EXPECT_FALSE(mapped.contains(QStringLiteral("/libgnutls.so")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HeadlessHttpLibraryTest,
    ::testing::Values(Serving{"WithoutMetrics", {"--headless"}, false},
                      Serving{"ServingMetrics", {"--headless", "--metrics-listen", "127.0.0.1:0"}, true}),
    [](const ::testing::TestParamInfo<Serving> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Ways, HeadlessProcessTest,
                         ::testing::Values(Start{"HeadlessFlag", {"--headless"}, false},
                                           Start{"HeadlessFlagWithADisplay", {"--headless"}, true},
                                           Start{"NoDisplay", {}, false}),
                         [](const ::testing::TestParamInfo<Start> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
