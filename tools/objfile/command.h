// The object-file options of the command-line host: --disassemble and --list.
#pragma once

namespace quilm::objfile {

// Runs `quilm --disassemble FILE [-o OUT]` or `quilm --list FILE [-o OUT]`.
// Returns the exit status, or -1 when the arguments name neither option.
int Run_command(int argc, char **argv);

} // namespace quilm::objfile
