#pragma once

#include <QStringList>

#include <functional>

// `zelvora config export FILE | import FILE | backups | restore N`: the profile commands. Export, import and
// restore go to the running instance over its control interface when one runs, and to the stored settings
// when none does; a file to import is checked whole here first, so a file that is not one this version reads
// is refused before anything is asked. The backups are listed from their files beside the settings.
namespace ProfileCommand
{

// `arguments`: what follows "config". done(exit code): 0 done, 1 refused or failed, 2 a usage error.
void run(const QStringList &arguments, std::function<void(int exitCode)> done);

} // namespace ProfileCommand
