#pragma once

#include <fstream>
#include <string>

// This process's resident set size in kB from /proc/self/status, or -1 where it cannot be read.
inline long processRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}
