#ifndef TERMINATIONSIGNALS_H
#define TERMINATIONSIGNALS_H

// SIGTERM, SIGINT and SIGHUP end the updater the way its own end does: the event loops quit, main()
// then deletes the controller, and the update process removes what the run left half-done (its
// part file) as it goes. Without this the process would die where it stands and leave the part
// behind. SIGXFSZ, which would end it the same way at a file-size limit, is ignored: the write
// that meets the limit fails instead, and is handled as a full disk.
namespace TerminationSignals {
// Call once, after the application object exists.
void quitApplicationOnSignal();
// A signal has ended the run: the user asked for nothing to be started.
bool received();
} // namespace TerminationSignals

#endif // TERMINATIONSIGNALS_H
