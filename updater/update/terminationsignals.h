#ifndef TERMINATIONSIGNALS_H
#define TERMINATIONSIGNALS_H

// SIGTERM and SIGINT end the updater the way its own end does: the event loops quit, main() then
// deletes the controller, and the update process removes what the run left half-done (its part
// file) as it goes. Without this the process would die where it stands and leave the part behind.
namespace TerminationSignals {
// Call once, after the application object exists.
void quitApplicationOnSignal();
// A signal has ended the run: the user asked for nothing to be started.
bool received();
} // namespace TerminationSignals

#endif // TERMINATIONSIGNALS_H
