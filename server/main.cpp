#include "server/CommandLine.h"

#include <iostream>

int main(int argc, char **argv)
{
    return server::CommandLine::run(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout,
                                    std::cerr);
}
