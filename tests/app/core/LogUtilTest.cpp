// The console logger's levels: every line as it always was by default; a quiet run keeps info and up, and
// under the journal each line carries its priority.
#include "app/core/LogUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class LogUtilLevels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink holds a pointer to this fixture, so TearDown has to remove it before the object
        // and its lines are gone.
        LogUtil::setSink([this](const std::string &line) { lines.push_back(line); });
        // Read before setDebug() changes it, so TearDown can put back whatever the process had.
        // Threshold and prefix return to fixed values instead: Debug and off.
        m_debugSwitch = LogUtil::debug();
        LogUtil::setDebug(true);
    }
    void TearDown() override
    {
        LogUtil::setSink({});
        LogUtil::setDebug(m_debugSwitch);
        LogUtil::setThreshold(LogUtil::Level::Debug);
        LogUtil::setPriorityPrefix(false);
    }

    static void writeOneOfEach()
    {
        LogUtil::debug("cmd 4e000101");
        LogUtil::v("cpuTemper 45.5");
        LogUtil::info("simulated radio with ZelvoraSim-3 and ZelvoraSim-0");
        LogUtil::warning("tick ended: no reply");
        LogUtil::error("start-up stopped at step 6");
    }

    std::vector<std::string> lines;

private:
    bool m_debugSwitch = false;
};

TEST_F(LogUtilLevels, ByDefaultEveryLineIsWrittenAsItAlwaysWas)
{
    writeOneOfEach();
    // Debug, warning and error lines all carry the word info; only v() has a tag of its own. The
    // level can't be told from this text, so under the journal the prefix has to carry it.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "log   info  cmd 4e000101", "log   v  cpuTemper 45.5",
                         "log   info  simulated radio with ZelvoraSim-3 and ZelvoraSim-0",
                         "log   info  tick ended: no reply", "log   info  start-up stopped at step 6"}));
}

TEST_F(LogUtilLevels, AQuietRunUnderTheJournalKeepsInfoAndUpWithTheirPriorities)
{
    LogUtil::setThreshold(LogUtil::Level::Info);
    LogUtil::setPriorityPrefix(true);
    writeOneOfEach();
    // The Info threshold drops the first two of the five lines. The numbers are syslog priorities:
    // 6 for info, 4 for warning, 3 for error.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "<6>log   info  simulated radio with ZelvoraSim-3 and ZelvoraSim-0",
                         "<4>log   info  tick ended: no reply", "<3>log   info  start-up stopped at step 6"}));
    // consoleText() puts the priority before the text as it stands, without the log and info
    // words.
    EXPECT_EQ(LogUtil::consoleText(LogUtil::Level::Warning, "frame ignored"), "<4>frame ignored");
}

TEST_F(LogUtilLevels, AQuietRunOnATerminalHasNoPrefixes)
{
    LogUtil::setThreshold(LogUtil::Level::Warning);
    writeOneOfEach();
    EXPECT_EQ(lines, (std::vector<std::string>{"log   info  tick ended: no reply",
                                               "log   info  start-up stopped at step 6"}));
    EXPECT_EQ(LogUtil::consoleText(LogUtil::Level::Warning, "frame ignored"), "frame ignored");
}

} // namespace
