// SPDX-License-Identifier: MIT
// Quarnel's start-up sequence, which the program's main runs first.
#ifndef QX_APP_STARTUP_HPP
#define QX_APP_STARTUP_HPP

namespace qx::startup {

// Start-up before the GUI, in order: line-buffered standard output, the program path, the
// version switch (which ends the process), the command-line string, the random seed, the
// timer, the fatal-signal handlers. A text that cannot be allocated stays NULL.
void prepare(int argc, char **argv);

} // namespace qx::startup

#endif
