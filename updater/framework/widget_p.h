/*
 * Keeps one window's frame, mouse, title and timer state as plain members, whose defaults describe
 * a window not yet shown, without shadow, resizable but not movable.
 */
#ifndef WIDGET_P_H
#define WIDGET_P_H

#include <QColor>
#include <QString>

class FrameHead;
class QPushButton;
class QTimer;
class Widget;

// State of a Widget; derived dialogs may bring a derived record through the protected constructor.
class WidgetPrivate
{
public:
    explicit WidgetPrivate(Widget *owner) : q(owner) {}
    // Virtual so that deleting a derived record through a base pointer also runs the derived
    // destructor.
    virtual ~WidgetPrivate() = default;

    Widget *q;
    int pressOffsetX = 0;
    int pressOffsetY = 0;
    QColor backgroundColor = Qt::white;
    int shadowPadding = 4;
    int cornerRadius = 5;
    QColor shadowColor = Qt::gray;
    bool shadowEnabled = false;
    int appliedPadding = 0;
    bool movable = false;
    QPushButton *closeButton = nullptr;
    QPushButton *minimizeButton = nullptr;
    QPushButton *maximizeButton = nullptr;
    FrameHead *frameHead = nullptr;
    int resizeBorder = 4;
    bool resizable = true;
    int pressRegion = 0;
    bool mouseGrabbed = false;
    bool saveGeometryOnFinish = true;
    QString titleTag;
    QString titleTagFormat;
    bool firstShow = true;
    // An int because Widget is only forward declared here; 0 equals Widget::Normal.
    int topLevelStrategy = 0;
    QTimer *showTimer = nullptr;
};

#endif // WIDGET_P_H
