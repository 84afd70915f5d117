#pragma once

namespace plughost {

// From here on a fault of plughost's own (never the plug-in's: that runs in a worker) ends it
// with one line on stderr and exit status 3, not with the system's report or Wine's debugger,
// whose words would read as plughost's findings.
void ReportOwnFaults();

}  // namespace plughost
