#ifndef PAINTWATCH_H
#define PAINTWATCH_H

#include <QEvent>
#include <QObject>
#include <QWidget>

// Notes the first paint a widget gets: the benches time what the user sees, up to that paint.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *w) { w->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

#endif // PAINTWATCH_H
