#ifndef HOLDTORUN_H
#define HOLDTORUN_H

#include <QList>
#include <QObject>

#include <functional>

class QAbstractButton;
class QWidget;

// The run buttons of one motion window: the motor runs only while the operator's hand is on one.
// A press starts motion only if the mouse button is still down when the press is delivered: a
// box opened inside the press (a cell editor's refusal as the focus leaves it) has taken the
// release, and the button would never see it. Every way a hold can end goes through letGo: the
// release, a modal box over the window, the window deactivated or hidden, the program no longer
// the active one, the focus moving, the E-stop. Each let-go asks the window for its standing word,
// the drive enabled and at rest. Only a mouse press on a run button arms it: a button re-arms
// itself when the mouse, still held down, moves over it again, and a hand taken away by a box, a
// window or the focus has not pressed anew.
class HoldToRun : public QObject
{
    Q_OBJECT

public:
    // start(direction) asks the drive for the run and says whether it did (the window may refuse:
    // servo off, a speed out of range). standStill(direction) asks for the standing word.
    HoldToRun(QWidget *window, std::function<bool(int)> start, std::function<void(int)> standStill);

    // The run button of `direction` (1 or 2); its pressed() and released() come to press and release.
    void addButton(QAbstractButton *button, int direction);
    void press(int direction);
    // True when the release let go of a run; false when nothing ran (the window may say why).
    bool release(int direction);
    void letGo();
    // The direction held, 0 for none.
    int held() const { return m_held; }

signals:
    // Draws the run button of `direction` held or at rest.
    void shown(int direction, bool held);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The direction of the run button `object`, 0 for any other object.
    int directionOf(const QObject *object) const;

    QWidget *m_window;
    std::function<bool(int)> m_start;
    std::function<void(int)> m_standStill;
    QList<QAbstractButton *> m_buttons;
    QList<int> m_directions;
    int m_held = 0;
    // The direction whose button the mouse last pressed, until the first let-go; 0 for none.
    int m_armed = 0;
};

#endif // HOLDTORUN_H
