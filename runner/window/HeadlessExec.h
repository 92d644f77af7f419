#pragma once

#include <string>

// Starts zelvora-headless in this process's place, so a run without a window maps no GUI library at all.
// The program is looked for beside this one (the build tree) and in ../libexec/zelvora (an installation).
namespace HeadlessExec
{

// Where zelvora-headless is for the executable at `self`, among the existing candidates; empty when none is.
std::string findHeadlessProgram(const std::string &self);

// Replaces the process image with zelvora-headless and the same arguments (plus "--headless" when missing).
// Returns only when that fails, with the reason.
std::string execHeadless(int argc, char **argv);

} // namespace HeadlessExec
