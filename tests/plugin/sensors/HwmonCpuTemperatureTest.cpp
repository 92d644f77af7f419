/*
 * Builds small sysfs trees in a temporary folder and checks which CPU temperature is read from
 * them. Each machine is a map from relative path to file content that is written to disk before
 * HwmonCpuTemperature is pointed at the folder. The cases fix the order of preference among hwmon
 * drivers, labels and thermal zones, and what happens when nothing suitable exists. A further test
 * runs the same kind of tree through HwmonEventSystem and the ThermalHid readers, where every
 * numbered temperature input is listed instead of one being chosen.
 */
#include "plugin/sensors/HwmonCpuTemperature.h"
#include "plugin/sensors/HwmonEventSystem.h"
#include "plugin/sensors/ThermalHid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace
{

using Tree = std::map<std::string, std::string>; // path under the sysfs root -> file content

// The files hold thousandths of a degree and the expected value is in degrees Celsius, so
// "52000\n" stands for 52.0. An empty expectation means that no reading is found, which is kept
// apart from a real 0.0.
struct HwmonCase {
    const char *name;
    Tree files;
    std::optional<double> expected;
};

// A sysfs tree in a temporary folder, removed afterwards.
class SysfsTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zelvora-sysfs-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so it needs a writable
        // buffer, and the path may be copied into m_root only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Paths must be relative: joining an absolute path with / would replace the root and write
    // outside the temporary folder. Missing parent folders are created on the way.
    void write(const Tree &files)
    {
        for (const auto &[path, content] : files) {
            const fs::path file = m_root / path;
            fs::create_directories(file.parent_path());
            // The unnamed stream is closed at the end of this statement, so the content is on file
            // before any reader opens it.
            std::ofstream(file) << content;
        }
    }

    fs::path m_root;
};

class HwmonCpuTemperatureTest : public SysfsTreeTest, public ::testing::WithParamInterface<HwmonCase>
{
};

using HwmonEventSystemTest = SysfsTreeTest;

TEST_P(HwmonCpuTemperatureTest, ReadsTheCpuPackageSensor)
{
    // The tree has to exist before the source is built, so the result does not depend on whether
    // files are read in the constructor or later.
    write(GetParam().files);
    HwmonCpuTemperature source(m_root);
    EXPECT_EQ(source.read(), GetParam().expected);
    // The plain number cannot express a missing reading, so it falls back to 0.0 where read()
    // returns an empty optional.
    EXPECT_DOUBLE_EQ(source.readCelsius(), GetParam().expected.value_or(0.0));
}

// The acpitz and nvme sensors have lower device numbers than coretemp and must be passed over. The
// package input (52), the core input (61) and the package zone (70) all differ, so the result
// tells which one was taken.
const Tree kIntelLaptop = {
    {"class/hwmon/hwmon0/name", "acpitz\n"},
    {"class/hwmon/hwmon0/temp1_input", "27800\n"},
    {"class/hwmon/hwmon1/name", "nvme\n"},
    {"class/hwmon/hwmon1/temp1_label", "Composite\n"},
    {"class/hwmon/hwmon1/temp1_input", "38850\n"},
    {"class/hwmon/hwmon4/name", "coretemp\n"},
    {"class/hwmon/hwmon4/temp2_label", "Core 0\n"},
    {"class/hwmon/hwmon4/temp2_input", "61000\n"},
    {"class/hwmon/hwmon4/temp1_label", "Package id 0\n"},
    {"class/hwmon/hwmon4/temp1_input", "52000\n"},
    {"class/thermal/thermal_zone0/type", "x86_pkg_temp\n"},
    {"class/thermal/thermal_zone0/temp", "70000\n"},
};

// Works on its own copy, so the shared base tree stays unchanged for the other cases.
Tree with(Tree tree, const Tree &changes)
{
    // Assigning through the index replaces the content of an existing path and adds a new one,
    // whereas insert would keep the old content.
    for (const auto &[path, content] : changes)
        tree[path] = content;
    return tree;
}

// A coretemp package input comes first, even at hwmon12 behind a cpu_thermal at hwmon0, and
// negative values count: "-5000" gives -5.0. For k10temp the Tdie label beats Tctl, so 55.25 is
// taken and not 65.25. Devices go by number, so hwmon9 comes before hwmon10, which text order
// would reverse. Thermal zones are the fallback, with acpitz behind a CPU type. A coretemp device
// that has just a core input gives no reading, as one core does not stand for the package.
INSTANTIATE_TEST_SUITE_P(
    Machines, HwmonCpuTemperatureTest,
    ::testing::Values(HwmonCase{"intelCoretempPackage", kIntelLaptop, 52.0},
                      HwmonCase{"intelPackageUnreadableFallsBackToPackageZone",
                                with(kIntelLaptop, {{"class/hwmon/hwmon4/temp1_input", "busy\n"}}), 70.0},
                      HwmonCase{"amdK10tempPrefersTdie",
                                {{"class/hwmon/hwmon2/name", "k10temp\n"},
                                 {"class/hwmon/hwmon2/temp1_label", "Tctl\n"},
                                 {"class/hwmon/hwmon2/temp1_input", "65250\n"},
                                 {"class/hwmon/hwmon2/temp2_label", "Tdie\n"},
                                 {"class/hwmon/hwmon2/temp2_input", "55250\n"},
                                 {"class/hwmon/hwmon2/temp3_label", "Tccd1\n"},
                                 {"class/hwmon/hwmon2/temp3_input", "58000\n"}},
                                55.25},
                      HwmonCase{"amdK10tempTctlOnly",
                                {{"class/hwmon/hwmon3/name", "k10temp\n"},
                                 {"class/hwmon/hwmon3/temp3_label", "Tccd1\n"},
                                 {"class/hwmon/hwmon3/temp3_input", "58000\n"},
                                 {"class/hwmon/hwmon3/temp1_label", "Tctl\n"},
                                 {"class/hwmon/hwmon3/temp1_input", "49875\n"}},
                                49.875},
                      HwmonCase{"zenpower",
                                {{"class/hwmon/hwmon1/name", "zenpower\n"},
                                 {"class/hwmon/hwmon1/temp1_label", "Tdie\n"},
                                 {"class/hwmon/hwmon1/temp1_input", "44500\n"}},
                                44.5},
                      HwmonCase{"raspberryCpuThermal",
                                {{"class/hwmon/hwmon0/name", "cpu_thermal\n"},
                                 {"class/hwmon/hwmon0/temp1_input", "48312\n"}},
                                48.312},
                      HwmonCase{"coretempWinsOverEarlierDrivers",
                                {{"class/hwmon/hwmon0/name", "cpu_thermal\n"},
                                 {"class/hwmon/hwmon0/temp1_input", "10000\n"},
                                 {"class/hwmon/hwmon12/name", "coretemp\n"},
                                 {"class/hwmon/hwmon12/temp1_label", "Package id 0\n"},
                                 {"class/hwmon/hwmon12/temp1_input", "-5000\n"}},
                                -5.0},
                      HwmonCase{"numericOrderOfDevices",
                                {{"class/hwmon/hwmon10/name", "k10temp\n"},
                                 {"class/hwmon/hwmon10/temp1_label", "Tctl\n"},
                                 {"class/hwmon/hwmon10/temp1_input", "60000\n"},
                                 {"class/hwmon/hwmon9/name", "k10temp\n"},
                                 {"class/hwmon/hwmon9/temp1_label", "Tctl\n"},
                                 {"class/hwmon/hwmon9/temp1_input", "50000\n"}},
                                50.0},
                      HwmonCase{"thermalZoneCpuType",
                                {{"class/hwmon/hwmon0/name", "nvme\n"},
                                 {"class/hwmon/hwmon0/temp1_input", "38850\n"},
                                 {"class/thermal/thermal_zone0/type", "iwlwifi_1\n"},
                                 {"class/thermal/thermal_zone0/temp", "41000\n"},
                                 {"class/thermal/thermal_zone1/type", "acpitz\n"},
                                 {"class/thermal/thermal_zone1/temp", "30000\n"},
                                 {"class/thermal/thermal_zone2/type", "cpu-thermal\n"},
                                 {"class/thermal/thermal_zone2/temp", "45600\n"}},
                                45.6},
                      HwmonCase{"thermalZoneAcpiLast",
                                {{"class/thermal/thermal_zone0/type", "iwlwifi_1\n"},
                                 {"class/thermal/thermal_zone0/temp", "41000\n"},
                                 {"class/thermal/thermal_zone1/type", "acpitz\n"},
                                 {"class/thermal/thermal_zone1/temp", "30000\n"}},
                                30.0},
                      HwmonCase{"onlyUnrelatedSensors",
                                {{"class/hwmon/hwmon0/name", "nvme\n"},
                                 {"class/hwmon/hwmon0/temp1_input", "38850\n"},
                                 {"class/thermal/thermal_zone0/type", "iwlwifi_1\n"},
                                 {"class/thermal/thermal_zone0/temp", "41000\n"}},
                                std::nullopt},
                      HwmonCase{"coretempWithoutPackage",
                                {{"class/hwmon/hwmon1/name", "coretemp\n"},
                                 {"class/hwmon/hwmon1/temp2_label", "Core 0\n"},
                                 {"class/hwmon/hwmon1/temp2_input", "61000\n"}},
                                std::nullopt},
                      HwmonCase{"noSensorsAtAll", {{"class/.keep", ""}}, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Unlike the tests above, nothing is chosen here: unrelated drivers such as nvme are listed too.
TEST_F(HwmonEventSystemTest, ListsEveryTemperatureInputAsAThermalService)
{
    // The three extra files probe the listing. temp10 has no label, temp_foo has no number and so
    // must not appear, and the nvme input with unreadable content must stay in the list.
    write(with(kIntelLaptop, {{"class/hwmon/hwmon4/temp10_input", "33000\n"},
                              {"class/hwmon/hwmon4/temp_foo_input", "1\n"},
                              {"class/hwmon/hwmon1/temp2_input", "junk\n"}}));
    HwmonEventSystem hwmon(m_root);
    // The name is the driver plus the label, or plus the input's own name when it has no label.
    // Inputs are ordered by number within a device, so temp10 follows temp2, where text order
    // would put it first.
    EXPECT_EQ(ThermalHid::thermalArray(hwmon),
              (std::vector<std::string>{"acpitz temp1", "nvme Composite", "nvme temp2",
                                        "coretemp Package id 0", "coretemp Core 0", "coretemp temp10"}));
    // Lines up with the names above by position. The input holding "junk" keeps its place as 0.0,
    // since dropping it would shift every later value to a different name.
    EXPECT_EQ(ThermalHid::returnThermalValues(hwmon),
              (std::vector<double>{27.8, 38.85, 0.0, 52.0, 61.0, 33.0}));
    // These services match the thermal group alone, so the current and voltage groups come back
    // empty.
    EXPECT_TRUE(ThermalHid::returnCurrentValues(hwmon).empty());
    EXPECT_TRUE(ThermalHid::voltageArray(hwmon).empty());
}

// With no root folder at all, the source must report an absent reading and not let a filesystem
// exception escape.
TEST(HwmonCpuTemperatureMissingRootTest, ReadsZeroWhenTheTreeIsAbsent)
{
    HwmonCpuTemperature source("/nonexistent/zelvora-sysfs");
    EXPECT_EQ(source.read(), std::nullopt);
    EXPECT_EQ(source.readCelsius(), 0.0);
}

} // namespace
