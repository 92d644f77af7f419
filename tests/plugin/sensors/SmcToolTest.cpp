/*
 * Runs the SMC command line tool as a child process and checks its standard output and exit
 * status. The helper builds a shell command, discards standard error, reads the pipe to its end
 * and then collects the status. With --simulate the values are fixed, so whole lines can be
 * compared.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace
{

struct ToolRun {
    std::string out;
    int status = -1;
};

ToolRun run(const std::string &arguments)
{
    ToolRun result;
    const std::string command = std::string(ZELVORA_SMC_TOOL) + " " + arguments + " 2>/dev/null";
    std::FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t n;
    // Read to the end before pclose, or the tool could be cut off while still writing.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    const int status = pclose(pipe);
    // A tool ended by a signal has no exit code; -1 lies outside the range of real ones.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(SmcToolTest, ListsEverySimulatedKeyWithItsValue)
{
    const ToolRun r = run("--simulate");
    EXPECT_EQ(r.status, 0);
    for (const char *line :
         {"  TC0F  [sp78]  58.500 (bytes 3a 80)\n", "  F0Mx  [fpe2]  6000.00 (bytes 5d c0)\n",
          "  FNum  [ui8 ]  2 (bytes 02)\n", "  LSLB  [{pwm]  50.0% (bytes 80 00)\n",
          "  RPlt  [ch8*]  (bytes 6a 33 31 34 00 00 00 00)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    EXPECT_EQ(r.out.find("Error"), std::string::npos);
    // The listing starts with the first key in index order.
    EXPECT_EQ(r.out.rfind("  TC0F  [sp78]", 0), 0u);
}

TEST(SmcToolTest, ReadsOneKeyOrFailsPlainly)
{
    struct Case {
        const char *arguments;
        int status;
        std::string out;
    };
    // Status 1 means that no SMC was found, with the message on standard output. Status 2 means
    // unusable arguments, such as a key of three characters, and leaves standard output empty.
    for (const Case &c : {Case{"--simulate --key TC0P", 0, "  TC0P  [sp78]  53.250 (bytes 35 40)\n"},
                          Case{"--simulate --key CLKT", 0, "  CLKT  [ui32]  86400 (bytes 00 01 51 80)\n"},
                          Case{"--key TC0F", 1, "Error: no SMC found\n"}, Case{"--simulate --key TC0", 2, ""},
                          Case{"--bogus", 2, ""}, Case{"--simulate --monitor --count x", 2, ""}}) {
        SCOPED_TRACE(c.arguments);
        const ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(SmcToolTest, MonitorRunsTheRequestedNumberOfRounds)
{
    const ToolRun r = run("--simulate --monitor --count 2 --interval-ms 0");
    EXPECT_EQ(r.status, 0);
    const std::string values = "47.3, 49.5, 36.0, 31.2, 40.0, \n";
    // The names are printed once, followed by one line of values per round.
    EXPECT_EQ(r.out, "PMU tdie1, PMU tdie2, PMU tdev1, NAND CH0 temp, noname, \n" + values + values);
}

} // namespace
