#include "server/CommandLine.h"

#include <sys/resource.h>

#include <iostream>

int main(int argc, char **argv)
{
    // Every held connection is a descriptor; the usual soft limit of 1,024 is below --max-connections.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    return server::CommandLine::run(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout,
                                    std::cerr);
}
