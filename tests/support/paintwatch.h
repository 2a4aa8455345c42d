#ifndef PAINTWATCH_H
#define PAINTWATCH_H

#include <QEvent>
#include <QObject>
#include <QWidget>

// Notes the paints a widget gets: what the user sees is there once it has been painted (the
// benches time up to the first paint, tests ask whether a paint came).
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *w) { w->installEventFilter(this); }
    bool painted = false;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
            ++paints;
        }
        return false;
    }
};

#endif // PAINTWATCH_H
