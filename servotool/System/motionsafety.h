#ifndef MOTIONSAFETY_H
#define MOTIONSAFETY_H

class QAction;
class QKeyEvent;
class QLineEdit;
class QObject;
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
// The worker's port is open, so a drive may be listening (also while the link is interrupted), as
// the worker has published it. Read from the GUI thread.
bool portOpen(const serialportsetup_Dialog *serial);
// The operator's soft E-stop: engaged by "软急停E-STOP" and held until "解除软急停" has reached
// the drive. Both ask the worker for the write; the E-stop wins over a release still waiting.
void engageEStop();
void releaseEStop();
bool eStopEngaged();
// True, after a warning box over `parent`, while no port is open or the E-stop is engaged: a motion
// asked for now would start the motor behind the operator's stop, or at its release.
bool refuseMotion(QWidget *parent);
// The E-stop half of refuseMotion.
bool refuseInEStop(QWidget *parent);
// The E-stop key of `action` reaches the E-stop from every window, modal ones included, and from
// every widget that would not insert the letter (see keepsLetter), while the action is enabled
// (a port is open). The action's own shortcut only works while the main window is the active
// window.
void installEStopKey(QAction *action);
// The widget with the focus would insert the key's text: a free-text field, any widget of a file
// dialog, an open completer's list. A field for numbers (a validator that refuses the text, a spin
// box, the editor of a number cell) does not keep it, nor does any other widget.
bool keepsLetter(QObject *receiver, const QKeyEvent *key);
// Declares a field for numbers: a validator that takes digits, a sign and (with `decimals`) a
// decimal point, whatever the desktop's locale, and refuses letters. Ranges are the form's to check.
void numbersOnly(QLineEdit *field, bool decimals = false);
}

#endif // MOTIONSAFETY_H
