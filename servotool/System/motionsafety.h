#ifndef MOTIONSAFETY_H
#define MOTIONSAFETY_H

#include <functional>

class QWidget;
class serialportsetup_Dialog;

// Rules every window that can enable the servo or start motion keeps. The offline refusal serves
// as well every window whose job must not wait in the store for a later drive.
namespace MotionSafety
{
// No push button of the dialog is a default or auto-default button, so Enter or Return never
// presses one: a dialog makes its first auto-default button the default when it is shown.
void noDefaultButtons(QWidget *dialog);
// True, after a warning box over `parent`, while no port is open: a job asked for now would
// otherwise wait in the store and reach whatever drive is connected next.
bool refuseOffline(QWidget *parent);
// The worker's port is open, so a drive may be listening (also while the link is interrupted).
// Read from the GUI thread.
bool portOpen(const serialportsetup_Dialog *serial);
// Calls letGo whenever a run button held in `window` can no longer get its release: a modal box
// blocks the window (the release goes to the box), the window is deactivated or hidden, or the
// program stops being the active application. A held button would otherwise turn the motor on.
void letGoWhenUnwatched(QWidget *window, const std::function<void()> &letGo);
// Ends the watch; a window calls it first in its destructor, as the base class still hides the
// window after the window's own parts are gone.
void stopWatching(QWidget *window);
}

#endif // MOTIONSAFETY_H
