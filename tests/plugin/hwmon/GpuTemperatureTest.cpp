/*
 * Checks the GPU temperature readers against a fake sysfs tree and a fake NVML library. The first
 * part writes hwmon folders and tests which sensors count, when the search is repeated and that a
 * sleeping GPU is left alone. The second part adds PCI devices whose power files say whether a
 * card may sleep; the readings come from the fake library, whose counters show how often it was
 * initialised and asked. Time is a number the tests advance by hand, so no test waits. The last
 * test combines both sources through HostGpuTemperature.
 */
#include "plugin/host/SystemLog.h"
#include "plugin/hwmon/HostGpuTemperature.h"
#include "plugin/hwmon/HwmonGpuTemperature.h"
#include "plugin/hwmon/NvmlGpuTemperature.h"
#include "tests/plugin/hwmon/SysfsTree.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Paths in `files` are relative to the fake sysfs root. Inputs are in thousandths of a degree and
// `expected` in degrees, so "63000" becomes 63.0; nullopt means no reading.
struct GpuCase {
    const char *name;
    Tree files;
    std::optional<double> expected;
};

class HwmonGpuTemperatureTest : public SysfsTreeTest, public ::testing::WithParamInterface<GpuCase>
{
};

TEST_P(HwmonGpuTemperatureTest, ReadsTheHottestAwakeGpu)
{
    write(GetParam().files);
    HwmonGpuTemperature source(m_root);
    EXPECT_EQ(source.read(), GetParam().expected);
}

// The memory sensor is the hottest on purpose: a reader that counted it would return 90 instead of
// 63.
const Tree kAmdgpu = {
    {"class/hwmon/hwmon3/name", "amdgpu\n"},
    {"class/hwmon/hwmon3/temp1_label", "edge\n"},
    {"class/hwmon/hwmon3/temp1_input", "55000\n"},
    {"class/hwmon/hwmon3/temp2_label", "junction\n"},
    {"class/hwmon/hwmon3/temp2_input", "63000\n"},
    {"class/hwmon/hwmon3/temp3_label", "mem\n"},
    {"class/hwmon/hwmon3/temp3_input", "90000\n"},
    {"class/hwmon/hwmon3/device/power/runtime_status", "active\n"},
};

// Has neither a label nor a runtime_status file, and must still count as an awake GPU.
const Tree kNouveau = {
    {"class/hwmon/hwmon5/name", "nouveau\n"},
    {"class/hwmon/hwmon5/temp1_input", "70000\n"},
};

// Valid temperatures of other hardware; a reader that skipped the name check would return 52.
const Tree kCpuOnly = {
    {"class/hwmon/hwmon0/name", "coretemp\n"},
    {"class/hwmon/hwmon0/temp1_label", "Package id 0\n"},
    {"class/hwmon/hwmon0/temp1_input", "52000\n"},
    {"class/hwmon/hwmon1/name", "nvme\n"},
    {"class/hwmon/hwmon1/temp1_input", "38850\n"},
};

// Takes the first tree by value, so the shared constants stay as they are. On a path present in
// both, `more` wins; that is how a case turns "active" into "suspended".
Tree join(Tree tree, const Tree &more)
{
    for (const auto &[path, content] : more)
        tree[path] = content;
    return tree;
}

// With both GPUs awake the result is the larger of 63 and 70; once hwmon5 is suspended, 63 is
// left. Readings of 0 and -273.15 degrees are rejected, and with no other sensor there is no
// result.
INSTANTIATE_TEST_SUITE_P(
    Drivers, HwmonGpuTemperatureTest,
    ::testing::Values(
        // amdgpu: the hottest of edge and junction; its memory sensor is not the GPU.
        GpuCase{"AmdgpuEdgeAndJunction", kAmdgpu, 63.0},
        GpuCase{"AmdgpuMemoryOnly",
                {{"class/hwmon/hwmon3/name", "amdgpu\n"},
                 {"class/hwmon/hwmon3/temp3_label", "mem\n"},
                 {"class/hwmon/hwmon3/temp3_input", "90000\n"}},
                std::nullopt},
        GpuCase{"Radeon", {{"class/hwmon/hwmon2/name", "radeon\n"}, {"class/hwmon/hwmon2/temp1_input", "48000\n"}},
                48.0},
        GpuCase{"Nouveau", kNouveau, 70.0},
        // Intel: the package sensor; its memory sensor does not count.
        GpuCase{"XePackage",
                {{"class/hwmon/hwmon4/name", "xe\n"},
                 {"class/hwmon/hwmon4/temp2_label", "pkg\n"},
                 {"class/hwmon/hwmon4/temp2_input", "51000\n"},
                 {"class/hwmon/hwmon4/temp3_label", "vram\n"},
                 {"class/hwmon/hwmon4/temp3_input", "60000\n"}},
                51.0},
        GpuCase{"I915Unlabelled", {{"class/hwmon/hwmon4/name", "i915\n"}, {"class/hwmon/hwmon4/temp1_input", "44000\n"}},
                44.0},
        GpuCase{"I915WithoutTemperature", {{"class/hwmon/hwmon4/name", "i915\n"}, {"class/hwmon/hwmon4/in0_input", "950\n"}},
                std::nullopt},
        GpuCase{"TwoGpusTheHottest", join(kAmdgpu, kNouveau), 70.0},
        GpuCase{"ASleepingGpuIsSkipped",
                join(join(kAmdgpu, kNouveau), {{"class/hwmon/hwmon5/device/power/runtime_status", "suspended\n"}}),
                63.0},
        GpuCase{"AGpuGoingToSleepIsSkipped",
                join(kAmdgpu, {{"class/hwmon/hwmon3/device/power/runtime_status", "suspending\n"}}), std::nullopt},
        GpuCase{"NoGpu", kCpuOnly, std::nullopt},
        GpuCase{"ImplausibleReadings",
                {{"class/hwmon/hwmon5/name", "nouveau\n"}, {"class/hwmon/hwmon5/temp1_input", "0\n"},
                 {"class/hwmon/hwmon6/name", "radeon\n"}, {"class/hwmon/hwmon6/temp1_input", "-273150\n"}},
                std::nullopt},
        GpuCase{"NoTreeAtAll", {}, std::nullopt}),
    [](const ::testing::TestParamInfo<GpuCase> &info) { return std::string(info.param.name); });

using GpuLogTest = LoggedSysfsTreeTest;
using HwmonGpuSearchTest = GpuLogTest;

TEST_F(HwmonGpuSearchTest, ASleepingGpuIsNotTouchedAtAll)
{
    write(join(kAmdgpu, {{"class/hwmon/hwmon3/device/power/runtime_status", "suspended\n"}}));
    HwmonGpuTemperature source(m_root);
    // This read has to come before the watches, so that the search's own file accesses are not
    // counted.
    source.read(); // the search lists the folder and reads the labels, which a sleeping GPU allows

    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watches need existing files, and IN_OPEN reports an open even if nothing is read after
    // it.
    for (const char *input : {"temp1_input", "temp2_input"})
        ASSERT_GE(inotify_add_watch(watch, (m_root / "class/hwmon/hwmon3" / input).c_str(), IN_OPEN | IN_ACCESS), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(source.read(), std::nullopt);
    char events[256];
    // The descriptor is non-blocking, so read() fails when no event is queued: a negative result
    // is the passing one.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "a sleeping GPU's sensor was opened";
    close(watch);

    // The sensors found by the first read are used as soon as the GPU is awake.
    write({{"class/hwmon/hwmon3/device/power/runtime_status", "active\n"}});
    EXPECT_EQ(source.read(), 63.0);
}

TEST_F(HwmonGpuSearchTest, LogsTheGpusFoundOnceAndFindsAGpuAddedLater)
{
    write(kCpuOnly);
    HwmonGpuTemperature source(m_root);
    EXPECT_EQ(source.read(), std::nullopt);
    EXPECT_EQ(m_log, std::vector<std::string>{"no GPU temperature sensor found"});

    write(kNouveau); // an external GPU plugged in, or its driver loaded
    // Not searched for on every read: found at the next search.
    for (int i = 0; i < HwmonGpuTemperature::kRescanEvery - 1; ++i)
        EXPECT_EQ(source.read(), std::nullopt);
    // The first read searched and the loop made kRescanEvery - 1 reads without a search, so this
    // is the read that searches again.
    EXPECT_EQ(source.read(), 70.0);
    EXPECT_EQ(source.read(), 70.0);
    // The second successful read adds no line: finding the sensor is logged, not reading it.
    EXPECT_EQ(m_log, (std::vector<std::string>{"no GPU temperature sensor found", "GPU temperature from nouveau"}));
}

TEST_F(HwmonGpuSearchTest, AGpuThatStopsAnsweringIsSearchedForAgain)
{
    write(join(kAmdgpu, kNouveau));
    HwmonGpuTemperature source(m_root);
    EXPECT_EQ(source.read(), 70.0);
    // Both known GPUs vanish at once. The next read must notice and search straight away instead
    // of waiting for the regular rescan, or it would have no reading.
    fs::remove_all(m_root / "class/hwmon/hwmon3");
    fs::remove_all(m_root / "class/hwmon/hwmon5");
    write({{"class/hwmon/hwmon7/name", "radeon\n"}, {"class/hwmon/hwmon7/temp1_input", "41000\n"}});
    EXPECT_EQ(source.read(), 41.0);
    EXPECT_EQ(m_log.back(), "GPU temperature from radeon");
}

// The stand-in management library, loaded in place of NVIDIA's; the reader under test opens the same copy.
class FakeNvml
{
public:
    // Opening the same library again gives the copy already loaded, so the reader under test
    // shares its globals. Holding this handle also keeps the counters alive when the reader closes
    // its own.
    FakeNvml() : m_handle(dlopen(ZELVORA_FAKE_NVML, RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_handle)
            return;
        // dlsym returns an untyped pointer, so each cast must match the signature in the fake
        // library; the compiler cannot check it.
        m_reset = reinterpret_cast<void (*)()>(dlsym(m_handle, "fakeNvmlReset"));
        m_set = reinterpret_cast<void (*)(const unsigned int *, int)>(dlsym(m_handle, "fakeNvmlSetTemperatures"));
        m_failInit = reinterpret_cast<void (*)(bool)>(dlsym(m_handle, "fakeNvmlSetFailInit"));
        m_inits = reinterpret_cast<int (*)()>(dlsym(m_handle, "fakeNvmlInits"));
        m_sessions = reinterpret_cast<int (*)()>(dlsym(m_handle, "fakeNvmlOpenSessions"));
        m_queries = reinterpret_cast<int (*)()>(dlsym(m_handle, "fakeNvmlTemperatureQueries"));
        // Starts each test from zero counters, in case the library stayed loaded since an earlier
        // one.
        m_reset();
    }
    ~FakeNvml()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    // The other members call through these pointers without a check, so SetUp asserts this before
    // a test uses them.
    bool loaded() const { return m_handle && m_reset && m_set && m_failInit && m_inits && m_sessions && m_queries; }
    // The library copies the values, so the vector may be gone after the call.
    void setTemperatures(std::vector<unsigned int> values) { m_set(values.data(), static_cast<int>(values.size())); }
    void failInit(bool fail) { m_failInit(fail); }
    int inits() const { return m_inits(); }
    int openSessions() const { return m_sessions(); }
    int queries() const { return m_queries(); }

private:
    void *m_handle;
    void (*m_reset)() = nullptr;
    void (*m_set)(const unsigned int *, int) = nullptr;
    void (*m_failInit)(bool) = nullptr;
    int (*m_inits)() = nullptr;
    int (*m_sessions)() = nullptr;
    int (*m_queries)() = nullptr;
};

class NvmlGpuTemperatureTest : public GpuLogTest
{
protected:
    void SetUp() override
    {
        GpuLogTest::SetUp();
        ASSERT_TRUE(m_nvml.loaded()) << dlerror();
        // The targets of the `driver` links that addDevice makes; the link names the driver bound
        // to a device.
        fs::create_directories(m_root / "bus/pci/drivers/nvidia");
        fs::create_directories(m_root / "bus/pci/drivers/nouveau");
        fs::create_directories(m_root / "bus/pci/drivers/snd_hda_intel");
    }

    // A PCI function of an NVIDIA card: `control` "auto" lets it sleep, "on" keeps it awake.
    void addDevice(const std::string &address, const std::string &pciClass, const std::string &driver,
                   const std::string &control = "on", const std::string &status = "active",
                   const std::string &delayMs = "5000")
    {
        const std::string dir = "bus/pci/devices/" + address + "/";
        write({{dir + "vendor", "0x10de\n"},
               {dir + "class", pciClass + "\n"},
               {dir + "power/control", control + "\n"},
               {dir + "power/runtime_status", status + "\n"},
               {dir + "power/autosuspend_delay_ms", delayMs + "\n"}});
        // A relative target is resolved from the link's own folder: from
        // bus/pci/devices/<address>/ two steps up is bus/pci, and so drivers/<driver> is reached.
        // Creating a link that exists throws, so an address can be added once per test.
        fs::create_symlink("../../drivers/" + driver, m_root / dir / "driver");
    }
    void setStatus(const std::string &address, const std::string &status)
    {
        write({{"bus/pci/devices/" + address + "/power/runtime_status", status + "\n"}});
    }

    // The clock reads m_now at each call, so a test moves the reader's time by changing m_now. The
    // lambda holds `this`, so a reader must not outlive the fixture.
    NvmlGpuTemperature reader() { return NvmlGpuTemperature(m_root, ZELVORA_FAKE_NVML, [this] { return m_now; }); }

    FakeNvml m_nvml;
    // Milliseconds, the unit of the autosuspend delay it is measured against.
    std::int64_t m_now = 1000;
};

TEST_F(NvmlGpuTemperatureTest, AGpuThatNeverSleepsIsReadOnEveryCallInOneSession)
{
    addDevice("0000:01:00.0", "0x030000", "nvidia");
    // Same vendor and card as the line above, but an audio class and driver; it must not be
    // counted as a second GPU.
    addDevice("0000:01:00.1", "0x040300", "snd_hda_intel");
    m_nvml.setTemperatures({65, 72});
    auto nvml = reader();
    EXPECT_EQ(nvml.read(), 72.0);
    m_nvml.setTemperatures({80});
    m_now += 1500;
    EXPECT_EQ(nvml.read(), 80.0);
    // With power control "on" there is no sleep to prevent, so the session stays open and both
    // reads share one initialisation.
    EXPECT_EQ(m_nvml.inits(), 1);
    EXPECT_EQ(m_nvml.openSessions(), 1);
    ASSERT_EQ(nvml.gpus().size(), 1u) << "the card's audio function is no GPU";
}

TEST_F(NvmlGpuTemperatureTest, AGpuThatMaySleepIsSampledLessOftenThanItFallsAsleepAndLeftAlone)
{
    addDevice("0000:01:00.0", "0x030200", "nvidia", "auto", "active", "20000");
    m_nvml.setTemperatures({65});
    auto nvml = reader();
    EXPECT_EQ(nvml.read(), 65.0);
    EXPECT_EQ(m_nvml.openSessions(), 0) << "nothing of the library may stay open between samples";

    // Within the sampling period (its 20 s autosuspend delay and a margin) the last sample stands.
    m_nvml.setTemperatures({80});
    const int queries = m_nvml.queries();
    // The sample was taken at 1000. At 22000 it is 21 s old and still returned; at 23000 it is 22
    // s old and a new one is taken.
    m_now += 21000;
    EXPECT_EQ(nvml.read(), 65.0);
    EXPECT_EQ(m_nvml.queries(), queries);
    m_now += 1000;
    EXPECT_EQ(nvml.read(), 80.0);
    // Each of the two samples opened and closed a session of its own.
    EXPECT_EQ(m_nvml.inits(), 2);
    EXPECT_EQ(m_nvml.openSessions(), 0);
}

TEST_F(NvmlGpuTemperatureTest, ASleepingGpuIsNeverAskedAbout)
{
    addDevice("0000:01:00.0", "0x030000", "nvidia", "auto", "suspended");
    m_nvml.setTemperatures({65});
    auto nvml = reader();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(nvml.read(), std::nullopt);
        // A minute is well past the sampling period for the 5 s delay used here, so it is the
        // sleep state that holds the reader back, not a recent sample.
        m_now += 60000;
    }
    // Even initialising the library is avoided, not just the temperature query.
    EXPECT_EQ(m_nvml.inits(), 0);
    EXPECT_EQ(m_nvml.queries(), 0);

    setStatus("0000:01:00.0", "active"); // something else woke it: now a reading costs nothing
    EXPECT_EQ(nvml.read(), 65.0);
    setStatus("0000:01:00.0", "suspended");
    m_now += 60000;
    // The 65 read a moment ago must not be returned for a GPU that is asleep.
    EXPECT_EQ(nvml.read(), std::nullopt) << "no stale sample once it sleeps again";
    EXPECT_EQ(m_nvml.inits(), 1);
}

TEST_F(NvmlGpuTemperatureTest, WithoutAGpuOfNvidiasDriverTheLibraryIsNotUsed)
{
    addDevice("0000:01:00.0", "0x030000", "nouveau");
    addDevice("0000:01:00.1", "0x040300", "snd_hda_intel");
    m_nvml.setTemperatures({65});
    auto nvml = reader();
    // One read more than kRescanEvery, so a repeated search is covered as well as the first.
    for (int i = 0; i < NvmlGpuTemperature::kRescanEvery + 1; ++i)
        EXPECT_EQ(nvml.read(), std::nullopt);
    EXPECT_EQ(m_nvml.inits(), 0);
    EXPECT_TRUE(m_log.empty());
}

TEST_F(NvmlGpuTemperatureTest, AMissingOrFailingLibraryGivesNoReadingAndOneLogLine)
{
    addDevice("0000:01:00.0", "0x030000", "nvidia");
    // No file is written at this path, so loading the library fails.
    NvmlGpuTemperature missing(m_root, (m_root / "libnvidia-ml.so.1").string(), [this] { return m_now; });
    EXPECT_EQ(missing.read(), std::nullopt);
    EXPECT_EQ(missing.read(), std::nullopt);
    // Two failed reads and one line: the failure is logged once, not at every read. This is
    // checked before the second reader runs, so its lines do not count.
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_TRUE(m_log[0].starts_with("NVIDIA GPU without its management library")) << m_log[0];

    m_nvml.failInit(true); // the library is there but its kernel driver is not loaded
    m_nvml.setTemperatures({65});
    auto failing = reader();
    EXPECT_EQ(failing.read(), std::nullopt);
    m_nvml.failInit(false);
    // The clock has not moved, so a failed initialisation must be tried again at the next read.
    EXPECT_EQ(failing.read(), 65.0);
}

TEST_F(NvmlGpuTemperatureTest, TheHostReadsTheHottestOfTheKernelsGpusAndNvidias)
{
    write(kAmdgpu);
    addDevice("0000:01:00.0", "0x030000", "nvidia");
    m_nvml.setTemperatures({72});
    HostGpuTemperature host(m_root, ZELVORA_FAKE_NVML, [this] { return m_now; });
    // The kernel's GPU gives 63 (junction) and the library 72, so 72 wins; at 40 the kernel's 63
    // does.
    EXPECT_EQ(host.read(), 72.0);
    m_nvml.setTemperatures({40});
    EXPECT_EQ(host.read(), 63.0);
    // The library now reports no devices; a source without a reading must not hide the other
    // one's.
    m_nvml.setTemperatures({});
    EXPECT_EQ(host.read(), 63.0);
}

} // namespace
