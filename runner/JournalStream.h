#pragma once

#include <string_view>

// Whether standard output or error is the journal's stream. systemd sets JOURNAL_STREAM to "DEVICE:INODE" of
// the stream it connected; the variable alone is not enough, since a child of the unit inherits it with
// other output (a pipe, a terminal), so the device and inode must be those of our own stream.
namespace JournalStream
{

// `value` names the file with this device and inode ("DEVICE:INODE", both decimal).
bool names(std::string_view value, unsigned long long device, unsigned long long inode);
// JOURNAL_STREAM (`value`, null when unset) names standard output's or standard error's file.
bool isOurOutput(const char *value);

} // namespace JournalStream
