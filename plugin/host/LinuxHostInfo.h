#pragma once

#include "plugin/host/HostInfo.h"

#include <filesystem>

// Host information on Linux, read from files only: /proc/cpuinfo, /etc/os-release (or /usr/lib/os-release),
// /proc/sys/kernel/osrelease and /sys/class/dmi/id/product_serial. All paths hang off one root so tests can
// supply their own tree.
class LinuxHostInfo : public HostInfo
{
public:
    explicit LinuxHostInfo(std::filesystem::path root = "/");

    // The first "model name" line of /proc/cpuinfo with its line break, e.g. "model name\t: Intel(R) ...\n".
    std::string cpuBrand() override;
    // "Linux " + the distribution's PRETTY_NAME + " " + the kernel release; a missing part is left out.
    std::string platformVersion() override;
    // The whole content of product_serial; "" when it is unreadable (it usually needs root).
    std::string serialNumber() override;
    std::optional<std::string> version() override;
    std::optional<std::string> buildVersion() override;

    // PRETTY_NAME of an os-release text, shell quoting undone; "" when absent.
    static std::string prettyName(const std::string &osRelease);

private:
    std::filesystem::path m_root;
};
