#ifndef TERMINATIONSIGNALS_H
#define TERMINATIONSIGNALS_H

#include <functional>

// SIGTERM, SIGINT and SIGHUP would end the process at once, with a drive possibly left enabled
// or turning. Caught here instead, they are handed to the GUI thread's event loop, which calls
// `onSignal` there to take the program's ordinary way out.
namespace TerminationSignals
{
// Installs the handlers (once per process; a later call only replaces `onSignal`). False when the
// pipe or a handler cannot be set up; the signals then keep their default action.
bool install(const std::function<void()> &onSignal);
}

#endif // TERMINATIONSIGNALS_H
