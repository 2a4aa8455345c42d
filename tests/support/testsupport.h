#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QImage;
class QThread;
class QWidget;
class QTimer;

// Answers modal boxes and dialogs while a test runs code that calls exec(): a timer looks for
// the active modal widget and presses the first button whose text matches, one answer per box.
// Windows given a modality of their own (setWindowModality) and shown without exec() are left
// to the test.
class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit ModalAnswerer(QObject *parent = nullptr);
    ~ModalAnswerer() override;

    // Queues an answer: the button text to press ("确定", "OK", "&Yes" ...). An empty text closes
    // the box with reject(). Answers are used in order; a box that lacks the next answer's
    // button but has the default's is given the default, and the answer waits for its own box.
    void answer(const QString &buttonText);
    // Every box seen so far: window title and text (for QMessageBox) or the object name.
    QStringList seen() const { return m_seen; }
    int pending() const { return m_answers.size(); }
    // When set, a box with no queued answer is pressed with this text instead of waiting.
    void setDefaultAnswer(const QString &text) { m_default = text; m_hasDefault = true; }
    // Called with each modal widget before it is answered (for screenshots or extra checks).
    std::function<void(QWidget *)> onShown;

private:
    void poll();
    QTimer *m_timer;
    QStringList m_answers;
    QStringList m_seen;
    QString m_default;
    bool m_hasDefault = false;
    QWidget *m_lastAnswered = nullptr;
};

namespace TestSupport
{
// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 5000);
// What a wait for posted calls asks of the boxes as well.
enum class Boxes {
    Ignored,
    // None run with exec() is open: what the calls brought has been shown and answered. A window
    // made modal for good (setWindowModality) is shown, not run, and stays the test's own.
    Closed
};
// Posts a call to `target` and runs the event loop until it has run in target's thread (false
// after timeoutMs): that thread has come back to its event loop, or to where it hands out posted
// calls, after whatever it was doing when this was called.
bool passedBy(QObject *target, int timeoutMs = 10000, Boxes boxes = Boxes::Ignored);
// Posts a call to `thread` that posts back here, and runs the event loop until it has come back
// (false after timeoutMs): the thread has taken what was queued to it before, and whatever it
// queued here before taking the call has been delivered. A worker takes such a call between its
// turns, or in its idle loop.
bool roundTrip(QThread *thread, int timeoutMs = 60000, Boxes boxes = Boxes::Ignored);
// The same round trip through every thread under `root` that is running, all at once.
bool roundTripUnder(QObject *root, int timeoutMs = 60000, Boxes boxes = Boxes::Ignored);
// True when |a-b| <= eps * max(1, |a|, |b|).
bool fuzzyEqual(double a, double b, double eps = 1e-9);
// A fresh temporary folder that lives until the process exits.
QString tempDir();
// Where screenshots go: the folder named by SCREENSHOT_DIR, else "shots" in the tests' build folder.
QString shotsDir();
// Saves a picture of the widget as shotsDir()/<fileName> for a person to look at; a machine
// where the folder cannot be made still passes the run.
void saveShot(QWidget *w, const QString &fileName);
void saveShot(const QImage &image, const QString &fileName);
}

#endif // TESTSUPPORT_H
