#include "System/holdtorun.h"

#include "System/motionsafety.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>

HoldToRun::HoldToRun(QWidget *window, std::function<bool(int)> start, std::function<void(int)> standStill)
    : QObject(window), m_window(window), m_start(std::move(start)), m_standStill(std::move(standStill))
{
    // Application-wide: the release of a held button may reach some other widget or window.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            letGo();
    });
    // A focus-taking button forgets it is down when the focus leaves it, without a release; and
    // a focus that moves away within the window while the mouse holds a button was not moved by
    // that hand. The focus coming in from another window is the press activating this one.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old) {
        if (m_held && old && old->window() == m_window)
            letGo();
    });
}

void HoldToRun::addButton(QAbstractButton *button, int direction)
{
    m_buttons << button;
    m_directions << direction;
}

void HoldToRun::press(int direction)
{
    emit shown(direction, true);
    if (m_held && m_held != direction)
        letGo();
    const bool handOnIt = (QGuiApplication::mouseButtons() & Qt::LeftButton) && m_armed == direction;
    if (!handOnIt || MotionSafety::refuseInEStop(m_window) || !m_start(direction)) {
        // Nothing runs; a press whose release has already gone by, or a button that re-armed
        // itself without a press, is drawn at rest at once.
        if (!handOnIt)
            letGo();
        return;
    }
    m_held = direction;
}

bool HoldToRun::release(int direction)
{
    emit shown(direction, false);
    m_armed = 0;
    if (m_held != direction)
        return false;
    m_held = 0;
    m_standStill(direction);
    return true;
}

void HoldToRun::letGo()
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setDown(false);
        emit shown(m_directions[i], false);
    }
    const int direction = m_held;
    m_held = 0;
    m_armed = 0;
    if (direction)
        m_standStill(direction);
}

int HoldToRun::directionOf(const QObject *object) const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i] == object)
            return m_directions[i];
    return 0;
}

bool HoldToRun::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowBlocked:
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        if (watched == m_window)
            letGo();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_armed = directionOf(watched);
        break;
    case QEvent::MouseMove:
        // A run button not armed by a press of its own would take this move, the mouse still
        // held, for a new press.
        if ((static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton) && directionOf(watched)
            && directionOf(watched) != m_armed)
            return true;
        break;
    case QEvent::MouseButtonRelease:
        // The hand has left the mouse button, wherever the release is delivered: after a box the
        // button may not get it. Seen first at the window, before the button's own release.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            if (m_held)
                letGo();
            m_armed = 0;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
