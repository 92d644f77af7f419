#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace server
{

// The zelvora-account-service program: parses its arguments, then either runs one administration command
// against the database or serves until SIGINT/SIGTERM. Returns the process exit status.
class CommandLine
{
public:
    // in supplies the password of create-user; out receives results, err diagnostics and the request log.
    static int run(const std::vector<std::string> &args, std::istream &in, std::ostream &out,
                   std::ostream &err);
    static std::string usage();
};

} // namespace server
