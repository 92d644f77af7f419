#pragma once

#include "plugin/host/SystemLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using Tree = std::map<std::string, std::string>; // path under the sysfs root -> file content

// A sysfs tree in a temporary folder, removed afterwards.
class SysfsTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelvora-sysfs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    void write(const Tree &files)
    {
        for (const auto &[path, content] : files) {
            const std::filesystem::path file = m_root / path;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << content;
        }
    }

    std::filesystem::path m_root;
};

// The same, with the system log's lines captured in m_log.
class LoggedSysfsTreeTest : public SysfsTreeTest
{
protected:
    void SetUp() override
    {
        SysfsTreeTest::SetUp();
        SystemLog::setSink([this](const std::string &line) { m_log.push_back(line); });
    }
    void TearDown() override
    {
        SystemLog::setSink({});
        SysfsTreeTest::TearDown();
    }

    std::vector<std::string> m_log;
};
