/*
 * Implements a dialog base class that draws its own frame: shadow, head strip, title buttons, and
 * moving and resizing with the mouse. A press stores the region found by hitTest and the cursor
 * offset in the shared private object, moves act on them, and the release clears them. padding()
 * ties painting, hit testing and child placement together, since the shadow takes up a margin
 * inside the window that vanishes when maximized. An application-wide event filter handles
 * stacking order, cursor resets and double-clicks on the head. The show and exec variants share
 * prepareShow, which restores or centres the geometry, and static finders locate open windows by
 * title, class or tag.
 */
#include "widget.h"
#include "widget_p.h"

#include "applicationconfigmanager.h"
#include "framehead.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtMath>
#include <cmath>

namespace
{
// The one widget in the process that holds AlawysTop; becomes null when that widget is deleted.
QPointer<Widget> &alwaysTopHolder()
{
    static QPointer<Widget> holder;
    return holder;
}

// Screen position of a mouse event in whole pixels, halves rounded up.
QPoint roundedScreenPos(const QMouseEvent *event)
{
    const QPointF p = event->screenPos();
    return QPoint(qFloor(p.x() + 0.5), qFloor(p.y() + 0.5));
}

// Goes clockwise from the left side, and arcTo draws the straight sides between the corners. For a
// 100 by 50 rectangle at the origin with radius 5 it starts at (0,5), arcs to (5,0), runs on to
// (95,0), and so on until closeSubpath adds the left side.
void addRoundedRect(QPainterPath &path, qreal x, qreal y, qreal w, qreal h, qreal r)
{
    path.arcMoveTo(x, y, 2 * r, 2 * r, 180);
    path.arcTo(x, y, 2 * r, 2 * r, 180, -90);
    path.arcTo(x + w - 2 * r, y, 2 * r, 2 * r, 90, -90);
    path.arcTo(x + w - 2 * r, y + h - 2 * r, 2 * r, 2 * r, 0, -90);
    path.arcTo(x, y + h - 2 * r, 2 * r, 2 * r, 270, -90);
    path.closeSubpath();
}

// The inexact mode is a case-sensitive substring test, so an empty title then matches every
// candidate.
bool titleMatches(const QString &candidate, const QString &title, bool exact)
{
    return exact ? candidate == title : candidate.contains(title, Qt::CaseSensitive);
}

// Keeps only candidates that are Widgets. An empty class name means any class; otherwise the name
// must be the object's own class, so subclasses are not found through their base.
QList<Widget *> filterWidgets(const QWidgetList &candidates, const QString &title, const QString &className,
                              bool exact)
{
    QList<Widget *> found;
    for (QWidget *candidate : candidates) {
        auto *widget = qobject_cast<Widget *>(candidate);
        if (!widget || !titleMatches(widget->windowTitle(), title, exact))
            continue;
        if (!className.isEmpty() && widget->className() != className)
            continue;
        found.append(widget);
    }
    return found;
}
} // namespace

Widget::Widget(QWidget *parent, Qt::WindowFlags flags)
    : Widget(new WidgetPrivate(this), parent, flags)
{
}

// Takes over d, which the destructor deletes, so a caller must pass a fresh heap object.
Widget::Widget(WidgetPrivate *d, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), d_ptr(d)
{
    d_ptr->q = this;
    // Hover cursors at the edges need moves without a pressed button.
    setAttribute(Qt::WA_MouseTracking);
    // Every Widget thereby sees the events of all objects in the application, its own included;
    // eventFilter tells them apart.
    qApp->installEventFilter(this);
    // The flag is read when the dialog finishes, so it may be changed at any time before that.
    connect(this, &QDialog::finished, this, [this] {
        if (d_ptr->saveGeometryOnFinish)
            saveGeometryBy(QString());
    }, Qt::DirectConnection);
}

Widget::~Widget()
{
    delete d_ptr;
}

// The order matters: the shadow comes first because head and buttons are placed by its padding.
// With a layout, no earlier padding and a head of 38, a 640 by 300 window grows to 652 by 312 and
// then to 652 by 350.
void Widget::setupFrame(int frameHeadHeight, bool closeAndMinimizeButtons, bool frameless, bool shadow,
                        bool maximizeButton)
{
    if (frameless) {
        // setWindowFlags hides a visible window, so the frame belongs in the setup before the
        // first show.
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
        d_ptr->movable = true;
    }
    if (shadow)
        setShadowStyle(6, 5, Qt::white, QColor());
    if (frameHeadHeight > 0)
        installFrameHead(frameHeadHeight, true);
    createTitleButtons(closeAndMinimizeButtons, maximizeButton);
    // This resets the stacking strategy; a caller that wants another one sets it afterwards.
    setTopLevelStrategy(Normal);
}

// Turns the shadow on and makes room for it by enlarging both the window and its layout margins,
// so the content keeps its size. An invalid shadow colour selects the default grey.
void Widget::setShadowStyle(int padding, int radius, const QColor &background, const QColor &shadowColor)
{
    QLayout *lay = layout();
    if (!lay || padding <= 0) {
        qWarning() << "Widget::setShadowStyle: failed to set shadow style, the widget has no layout or the padding is negative";
        return;
    }
    if (padding != d_ptr->appliedPadding) {
        // Only the difference to the padding already applied is added. Going from 6 to 10 adds 4
        // to each margin and 8 to width and height; repeating 10 changes nothing.
        const int delta = padding - d_ptr->appliedPadding;
        resize(width() + 2 * delta, height() + 2 * delta);
        QMargins m = lay->contentsMargins();
        lay->setContentsMargins(m.left() + delta, m.top() + delta, m.right() + delta, m.bottom() + delta);
        d_ptr->appliedPadding = padding;
    }
    // The margin has to be see-through, or the fading rings would lie on an opaque border.
    setAttribute(Qt::WA_TranslucentBackground);
    d_ptr->shadowPadding = padding;
    d_ptr->cornerRadius = radius;
    d_ptr->backgroundColor = background;
    d_ptr->shadowColor = shadowColor.isValid() ? shadowColor : QColor(100, 100, 100, 255);
    d_ptr->shadowEnabled = true;
}

// Width of the shadow margin now in effect. It is 0 while maximized, when the content reaches the
// screen edges.
int Widget::padding() const
{
    return (d_ptr->shadowEnabled && !isMaximized()) ? d_ptr->shadowPadding : 0;
}

// Adds the head strip once; a second call is refused. With adjustGeometry the window grows by the
// head's height and the content moves down by the same amount, through the layout's top margin or
// child by child.
bool Widget::installFrameHead(int height, bool adjustGeometry)
{
    if (d_ptr->frameHead) {
        qWarning() << "Widget::installFrameHead: The frame has already installed";
        return false;
    }
    d_ptr->frameHead = new FrameHead(this);
    d_ptr->frameHead->resize(width(), height);
    if (adjustGeometry) {
        resize(width(), this->height() + height);
        if (QLayout *lay = layout()) {
            QMargins m = lay->contentsMargins();
            lay->setContentsMargins(m.left(), m.top() + height, m.right(), m.bottom());
        } else {
            const QObjectList kids = children();
            for (QObject *child : kids)
                if (auto *w = qobject_cast<QWidget *>(child))
                    w->move(w->x(), w->y() + height);
        }
    }
    // A hidden window gets its resize event only when it is shown, so the head is placed here
    // directly. This also settles its position whatever the loop above did to it.
    placeFrameHead();
    return true;
}

// Stretches the head across the area inside the shadow and keeps its height.
void Widget::placeFrameHead()
{
    FrameHead *head = d_ptr->frameHead;
    if (!head)
        return;
    const int p = padding();
    head->setGeometry(p, p, width() - 2 * p, head->height());
}

// Creates only the buttons that are asked for and do not exist yet, so a later call can add the
// maximize button without doubling the others.
void Widget::createTitleButtons(bool closeAndMinimize, bool maximize)
{
    auto makeButton = [this](const char *name, const QString &tip, int w) {
        auto *button = new QPushButton(this);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(tip);
        // Clicking a title button must not take the keyboard focus away from the content.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(w, 20);
        button->show();
        return button;
    };
    if (closeAndMinimize && !d_ptr->closeButton) {
        d_ptr->closeButton = makeButton("pushButtonClose", tr("关闭"), 39);
        // Closing goes through reject, so finished is emitted and the geometry can be saved.
        connect(d_ptr->closeButton, &QPushButton::clicked, this, &QDialog::reject);
    }
    if (closeAndMinimize && !d_ptr->minimizeButton) {
        d_ptr->minimizeButton = makeButton("pushButtonMinimize", QStringLiteral("最小化"), 28);
        connect(d_ptr->minimizeButton, &QPushButton::clicked, this, &QWidget::showMinimized);
    }
    if (maximize && !d_ptr->maximizeButton) {
        d_ptr->maximizeButton = makeButton("pushButtonMaximize", tr("最大化"), 28);
        connect(d_ptr->maximizeButton, &QPushButton::clicked, this, &Widget::changedMaxNormalSize);
    }
    placeTitleButtons();
}

// Lays the buttons out from the right edge leftwards: close, maximize, minimize. With width 652
// and padding 6 it starts at x = 647, y = 4, which puts close at 608, maximize at 580 and minimize
// at 552. A missing button leaves no gap.
void Widget::placeTitleButtons()
{
    int x = width();
    int y = 0;
    if (d_ptr->shadowEnabled && !isMaximized()) {
        x = width() - (d_ptr->shadowPadding - 1);
        y = d_ptr->shadowPadding - 2;
    } else if (d_ptr->shadowEnabled) {
        x = width() + 1;
        y = -2;
    }
    for (QPushButton *button : {d_ptr->closeButton, d_ptr->maximizeButton, d_ptr->minimizeButton}) {
        if (!button)
            continue;
        x -= button->width();
        button->move(x, y);
        // Keeps the buttons above the frame head, which covers the same strip.
        button->raise();
    }
}

void Widget::changedMaxNormalSize()
{
    // This also makes a double-click on the head do nothing in a window without a maximize button.
    if (!d_ptr->maximizeButton)
        return;
    if (isMaximized()) {
        showNormal();
        d_ptr->maximizeButton->setToolTip(tr("最大化"));
    } else {
        showMaximized();
        d_ptr->maximizeButton->setToolTip(tr("还原"));
    }
}

// Edges are measured at the visible frame, not at the outer border of the shadow. With left at
// 100, padding 6 and a border of 3, x from 103 to 109 counts as the left edge. The vertical and
// horizontal parts are added, which yields the corner regions.
int Widget::hitTest(const QPoint &globalPos) const
{
    const QRect g = geometry();
    const int b = d_ptr->resizeBorder;
    const int p = padding();
    const int x = globalPos.x();
    const int y = globalPos.y();
    int vertical = 0;
    if (qAbs(y - (g.top() + p)) <= b)
        vertical = TopEdge;
    else if (qAbs(y - (g.bottom() - p)) <= b)
        vertical = BottomEdge;
    if (qAbs(x - (g.left() + p)) <= b)
        return vertical + LeftEdge;
    if (qAbs(x - (g.right() - p)) <= b)
        return vertical + RightEdge;
    if (vertical != 0)
        return vertical;
    return g.contains(globalPos) ? Inside : Outside;
}

// SizeFDiagCursor runs from top left to bottom right and SizeBDiagCursor the other way, so
// opposite corners share a shape.
Qt::CursorShape Widget::cursorForRegion(int region)
{
    switch (region) {
    case TopEdge:
    case BottomEdge:
        return Qt::SizeVerCursor;
    case LeftEdge:
    case RightEdge:
        return Qt::SizeHorCursor;
    case TopLeft:
    case BottomRight:
        return Qt::SizeFDiagCursor;
    case TopRight:
    case BottomLeft:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// With padding 6, rings 0, 1, 3 and 5 get alpha 255, 150, 74 and 22. The check for zero padding
// prevents a division by zero.
int Widget::shadowRingAlpha(int ring, int padding)
{
    if (padding <= 0)
        return 0;
    // Opaque at the content edge, fading outwards with the square root of the distance.
    return int(255 - 255 * std::sqrt(double(ring)) / std::sqrt(double(padding)));
}

// Starts a drag or a resize with the left button; other buttons go to the base class. What the
// following moves do depends entirely on the region and offsets stored here.
void Widget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Links in a message stay clickable: such a press is not a drag.
    if (auto *label = qobject_cast<QLabel *>(childAt(event->pos()))) {
        if (label->openExternalLinks()) {
            QWidget::mousePressEvent(event);
            return;
        }
    }
    const QPoint cursor = roundedScreenPos(event);
    d_ptr->pressRegion = hitTest(cursor);
    if (d_ptr->pressRegion == Inside && d_ptr->movable) {
        // The offset is the cursor's distance from the window's corner. A press at (250,110) on a
        // window at (200,100) stores 50 and 10, and a move to (300,150) then puts the window at
        // (250,140).
        d_ptr->pressOffsetX = cursor.x() - pos().x();
        d_ptr->pressOffsetY = cursor.y() - pos().y();
    }
    // With the grab, moves keep arriving when the cursor leaves the window during a fast drag;
    // mouseReleaseEvent has to give it back.
    grabMouse();
    d_ptr->mouseGrabbed = true;
    event->accept();
}

// Moves the window while its inside is held, resizes it while an edge is held, and otherwise only
// picks the cursor shape.
void Widget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint cursor = roundedScreenPos(event);
    if (d_ptr->movable && d_ptr->pressRegion == Inside) {
        if (isMaximized()) {
            // Keep the cursor at the same relative place in the restored window.
            const QRect normal = normalGeometry();
            const QRect current = geometry();
            if (current.width() > 0 && current.height() > 0) {
                // A grip at 960 in a 1920 wide maximized window becomes 400 in an 800 wide
                // restored one. Both sizes are read before showNormal, which changes the current
                // geometry.
                d_ptr->pressOffsetX = qFloor(d_ptr->pressOffsetX * double(normal.width()) / current.width() + 0.5);
                d_ptr->pressOffsetY = qFloor(d_ptr->pressOffsetY * double(normal.height()) / current.height() + 0.5);
            }
            showNormal();
        }
        move(cursor.x() - d_ptr->pressOffsetX, cursor.y() - d_ptr->pressOffsetY);
    }
    if (!isMaximized() && d_ptr->resizable) {
        const int region = d_ptr->pressRegion;
        if (region == Outside || region == Inside) {
            // No edge is held, so the cursor merely shows what a press at this point would do.
            setCursor(cursorForRegion(hitTest(cursor)));
        } else {
            // The user holds the visible edge, so the padding is added back to reach the real
            // window border. With padding 6 and the cursor at x = 94, the left border goes to 88
            // while the right one stays.
            const int p = padding();
            QRect g = geometry();
            if (region & LeftEdge)
                g.setLeft(cursor.x() - p);
            if (region & RightEdge)
                g.setRight(cursor.x() + p);
            if (region & TopEdge)
                g.setTop(cursor.y() - p);
            if (region & BottomEdge)
                g.setBottom(cursor.y() + p);
            // A step below the minimum in either direction is dropped as a whole, leaving the last
            // accepted size.
            if (g.width() >= minimumWidth() && g.height() >= minimumHeight())
                setGeometry(g);
        }
    }
    event->accept();
}

// Ends the grab and clears the region, whichever button was released. The value 0 tells
// eventFilter that no drag is running.
void Widget::mouseReleaseEvent(QMouseEvent *event)
{
    d_ptr->mouseGrabbed = false;
    d_ptr->pressRegion = 0;
    setCursor(Qt::ArrowCursor);
    releaseMouse();
    if (event->button() == Qt::LeftButton)
        event->accept();
}

void Widget::keyPressEvent(QKeyEvent *event)
{
    // A frameless dialog closes only through its buttons; Escape must not dismiss it.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Widget::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
}

void Widget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
}

// Watches the whole application and consumes nothing itself; the result comes from the base class.
// Events of this window drive the ActiveTop strategy, those of other objects the rest.
bool Widget::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == this) {
        // An ActiveTop window stays above the others only while it is active.
        if (d_ptr->topLevelStrategy == ActiveTop) {
            if (type == QEvent::WindowActivate)
                setTopMost(true);
            else if (type == QEvent::WindowDeactivate)
                setTopMost(false);
        }
    } else {
        if (type == QEvent::MouseMove) {
            // An edge cursor set while hovering would stick once the mouse is over another object,
            // where this window gets no move events. During a drag the shape must stay.
            if (!d_ptr->mouseGrabbed && d_ptr->pressRegion == 0 && cursor().shape() != Qt::ArrowCursor)
                setCursor(Qt::ArrowCursor);
        } else if (type == QEvent::WindowActivate) {
            // Another window coming to the front could cover this one, so it is raised again.
            if (d_ptr->topLevelStrategy == AlawysTop && isVisible())
                raise();
        } else if (type == QEvent::MouseButtonDblClick && d_ptr->frameHead && watched == d_ptr->frameHead) {
            changedMaxNormalSize();
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Title buttons and head are not placed by the layout and have to follow each new size here,
// including the change to and from maximized.
void Widget::resizeEvent(QResizeEvent *event)
{
    placeTitleButtons();
    placeFrameHead();
    QDialog::resizeEvent(event);
}

// Draws the shadow as one outline per pixel of padding, then fills the content area over it.
// Without a shadow the painting is left to QDialog.
void Widget::paintEvent(QPaintEvent *event)
{
    if (!d_ptr->shadowEnabled) {
        QDialog::paintEvent(event);
        return;
    }
    const int p = padding();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (p > 0) {
        QColor color = d_ptr->shadowColor;
        // An inactive window gets a paler shadow: the default grey of 100 becomes 150.
        if (!isActiveWindow())
            color = color.lighter(150);
        for (int i = 0; i < p; ++i) {
            // Ring 0 lies at the content edge and later ones move outwards; with padding 6 the
            // insets run from 6 down to 1.
            const int inset = p - i;
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            addRoundedRect(path, inset, inset, width() - 2 * inset, height() - 2 * inset, d_ptr->cornerRadius);
            color.setAlpha(shadowRingAlpha(i, p));
            painter.setPen(QPen(color, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
    }
    QWidget::paintEvent(event);

    // The fill starts beneath the head but overlaps it by the corner radius: a head of 38 and a
    // radius of 5 give 33. The fill's rounded upper corners then fall in rows the head occupies
    // and leave no notches below it.
    int top = 0;
    if (d_ptr->frameHead) {
        const int h = d_ptr->frameHead->height();
        if (d_ptr->cornerRadius <= h - 1)
            top = h - d_ptr->cornerRadius;
    }
    QPainterPath background;
    background.setFillRule(Qt::WindingFill);
    addRoundedRect(background, p, p + top, width() - 2 * p, height() - 2 * p - top, d_ptr->cornerRadius);
    painter.fillPath(background, QBrush(d_ptr->backgroundColor));
}

// Shared preparation of show and exec. The saved geometry is applied on the first showing only, so
// a window that is hidden and shown again stays where the user left it.
void Widget::prepareShow(bool deleteOnClose, bool restoreGeometry)
{
    if (deleteOnClose)
        setAttribute(Qt::WA_DeleteOnClose);
    if (d_ptr->firstShow) {
        if (restoreGeometry)
            restoreGeometryBy(QString());
        d_ptr->firstShow = false;
    }
    // Position (0,0) is taken to mean that nothing has placed the window yet, so it is centred.
    if (pos() == QPoint(0, 0))
        setGeometry(measureCenterGeometry());
}

// Windows count as the same when class and exact title agree. KeepOpened brings the existing one
// forward and returns false; ReplaceOpened closes it and goes on with this one. The other modes
// skip the search.
bool Widget::show(bool deleteOnClose, bool restoreGeometry, ShowMode showMode)
{
    if (showMode == KeepOpened || showMode == ReplaceOpened) {
        QList<Widget *> same = findTopLevelWidgets(windowTitle(), className(), true);
        // The search covers hidden top-level widgets too and would otherwise find this very
        // window.
        same.removeAll(this);
        if (same.size() > 1)
            qWarning() << "Widget::show: There are more than one widget same as current widget,only the first will be took into consideration"
                       << className().toLatin1().constData() << ":" << windowTitle() << same.size();
        if (!same.isEmpty()) {
            Widget *other = same.first();
            if (showMode == KeepOpened) {
                qWarning() << "Widget::show: The widget is already opened" << className().toLatin1().constData() << ":"
                           << windowTitle();
                // Independent skips the search, so the two windows cannot call each other in turn.
                other->show(false, false, Independent);
                // Setting its own strategy again makes an AlawysTop window the holder once more.
                other->setTopLevelStrategy(TopLevelStrategy(other->d_ptr->topLevelStrategy));
                // This window is never shown and so never closed, which means delete-on-close
                // could not free it. The caller must not use it any more after false.
                if (deleteOnClose)
                    deleteLater();
                return false;
            }
            other->close();
            // Closing alone may only hide the old window; the deletion waits for the event loop.
            other->deleteLater();
        }
    }
    prepareShow(deleteOnClose, restoreGeometry);
    // A plain show would leave a minimized window minimized.
    if (isMinimized())
        showNormal();
    else
        QWidget::show();
    activateWindow();
    return true;
}

int Widget::exec()
{
    return exec(false, false);
}

// Runs modally without looking for an open duplicate. With deleteOnClose, QDialog::exec deletes
// the object before it returns, so the caller may use only the result.
int Widget::exec(bool deleteOnClose, bool restoreGeometry)
{
    prepareShow(deleteOnClose, restoreGeometry);
    return QDialog::exec();
}

// The result of closing the windows is not looked at, so one that refuses to close does not stop
// the exit.
void Widget::exit()
{
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

// Governs the edge cursors and dragging by the edges; resizing from code still works.
void Widget::enableResize(bool enable)
{
    d_ptr->resizable = enable;
}

// On an available area of 1920 by 1040, a 652 by 350 window goes to x = 1268 / 2 = 634 and y = 655
// / 2 = 327. Without a screen the geometry stays as it is.
QRect Widget::measureCenterGeometry()
{
    QRect r = geometry();
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return r;
    const QRect a = screens.first()->availableGeometry();
    // 35 pixels are kept for a task bar; the area's own origin is deliberately not added.
    r.moveTo((a.width() - r.width()) >> 1, (a.height() - r.height() - 35) >> 1);
    return r;
}

// Stores the strategy, which eventFilter consults later, and applies its immediate effect.
void Widget::setTopLevelStrategy(const TopLevelStrategy &strategy)
{
    d_ptr->topLevelStrategy = strategy;
    switch (strategy) {
    case Normal:
        setTopMost(false);
        break;
    case ActiveTop:
        setTopMost(isActiveWindow());
        break;
    case TopMost:
        setTopMost(true);
        break;
    case AlawysTop: {
        QPointer<Widget> &holder = alwaysTopHolder();
        if (holder && holder != this) {
            // Only two such windows on screen at once are worth a word; a holder made ahead and
            // not shown yet (the progress window while the question is asked) gives way quietly.
            if (holder->isVisible())
                qDebug() << "Widget::setTopLevelStrategy: The TopLevelStrategy::AlawysTop widget has already be set, the widget"
                         << windowTitle()
                         << " will replace it and the older will be set to TopLevelStrategy::TopMost";
            // The former holder steps down to TopMost. That call takes the TopMost branch and
            // leaves the holder pointer alone, so the assignment below is the only change to it.
            holder->setTopLevelStrategy(TopMost);
        }
        holder = this;
        setTopMost(true);
        break;
    }
    default:
        break;
    }
}

Widget::TopLevelStrategy Widget::topLevelStrategy() const
{
    return TopLevelStrategy(d_ptr->topLevelStrategy);
}

// Does nothing when the flag already has the wanted state, so repeated activation events cause no
// restacking.
void Widget::setTopMost(bool on)
{
    Qt::WindowFlags flags = windowFlags();
    if (flags.testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    // QWidget::setWindowFlags would re-create (and hide) a visible window; change the flag on the
    // existing native window instead, so the window stays where it is and keeps its state.
    overrideWindowFlags(flags);
    // Before the native window exists there is no handle; the flags stored in the widget then
    // apply when it is created.
    if (QWindow *handle = windowHandle())
        handle->setFlags(flags);
    if (on) {
        if (isVisible())
            raise();
    } else if (QWidget *active = QApplication::activeWindow()) {
        // The window that has the focus comes to the top of the ordinary windows.
        if (active != this)
            active->raise();
    }
}

// Gives the run-time class, but a subclass without Q_OBJECT reports its nearest base that has it.
QString Widget::className() const
{
    const QMetaObject *meta = metaObject();
    if (!meta) {
        qWarning() << "Widget::className: The metaObj is null";
        return QString();
    }
    return QString::fromLatin1(meta->className());
}

// A ProgressDialog titled "Copy" gets "UI/ProgressDialog/Copy/geometry". The title is part of the
// key, so it must be the same when saving and restoring; changing it in between selects another
// entry.
QString Widget::geometryKey(const QWidget *widget)
{
    if (!widget)
        return QString();
    return QStringLiteral("UI/") + QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('/')
           + widget->windowTitle() + QStringLiteral("/geometry");
}

void Widget::saveGeometryBy(const QString &key)
{
    const QString k = key.isEmpty() ? geometryKey(this) : key;
    ApplicationConfigManager::instance()->setData(k, saveGeometry(), true);
}

bool Widget::restoreGeometryBy(const QString &key)
{
    const QString k = key.isEmpty() ? geometryKey(this) : key;
    const QVariant value = ApplicationConfigManager::instance()->getData(k, true, QVariant());
    // With nothing stored the byte array is empty, restoreGeometry returns false and the window
    // keeps its geometry.
    const bool restored = QWidget::restoreGeometry(value.toByteArray());
    qDebug() << "Widget::restoreGeometryBy: " << k << geometry() << (restored ? "true" : "false");
    return restored;
}

QList<Widget *> Widget::findTopLevelWidgets(const QString &title, const QString &className, bool exactTitle)
{
    return filterWidgets(QApplication::topLevelWidgets(), title, className, exactTitle);
}

Widget *Widget::findTopLevelWidget(const QString &title, const QString &className, bool exactTitle)
{
    return findTopLevelWidgets(title, className, exactTitle).value(0, nullptr);
}

// Unlike findTopLevelWidgets, this also finds Widgets embedded in other windows.
QList<Widget *> Widget::findAllWidgets(const QString &title, const QString &className, bool exactTitle)
{
    return filterWidgets(QApplication::allWidgets(), title, className, exactTitle);
}

Widget *Widget::findAnyWidget(const QString &title, const QString &className, bool exactTitle)
{
    return findAllWidgets(title, className, exactTitle).value(0, nullptr);
}

// Searches top-level windows by the tag stored in setTitleTag, not by the text of the title.
QList<Widget *> Widget::findWidgetsByTag(const QString &tag, bool exactTag)
{
    QList<Widget *> found;
    const QWidgetList candidates = QApplication::topLevelWidgets();
    for (QWidget *candidate : candidates) {
        auto *widget = qobject_cast<Widget *>(candidate);
        if (widget && titleMatches(widget->d_ptr->titleTag, tag, exactTag))
            found.append(widget);
    }
    return found;
}

Widget *Widget::findWidgetByTag(const QString &tag, bool exactTag)
{
    return findWidgetsByTag(tag, exactTag).value(0, nullptr);
}

QColor Widget::backgroundColor() const
{
    return d_ptr->backgroundColor;
}

void Widget::setBackgroundColor(const QColor &color)
{
    d_ptr->backgroundColor = color;
}

double Widget::opacity() const
{
    return d_ptr->backgroundColor.alphaF();
}

// Changes the alpha of the background fill only, from 0.0 for clear to 1.0 for solid; child
// widgets and the shadow keep theirs.
void Widget::setOpacity(double opacity)
{
    d_ptr->backgroundColor.setAlphaF(opacity);
    update();
}

void Widget::setMovable(bool movable)
{
    d_ptr->movable = movable;
}

void Widget::setSaveGeometryOnFinish(bool save)
{
    d_ptr->saveGeometryOnFinish = save;
}

// A format with a percent sign is filled in, so "[%1]" and "A" give "[A]"; any other format is put
// before the tag. The same piece is removed from the title before it is appended, so it ends up
// there once.
void Widget::setTitleTag(const QString &tag, const QString &format)
{
    if (tag == d_ptr->titleTag && format == d_ptr->titleTagFormat)
        return;
    d_ptr->titleTag = tag;
    d_ptr->titleTagFormat = format;
    const QString piece = format.contains(QLatin1Char('%')) ? format.arg(tag) : format + tag;
    QString title = windowTitle();
    if (!piece.isEmpty())
        title.remove(piece);
    setWindowTitle(title + piece);
}

QString Widget::titleTag() const
{
    return d_ptr->titleTag;
}

// One timer serves all calls, and a new call restarts it, so only the latest delay counts.
// Finishing the dialog cancels a pending show, which would otherwise bring it back.
void Widget::showLater(int milliseconds)
{
    if (!d_ptr->showTimer) {
        d_ptr->showTimer = new QTimer(this);
        d_ptr->showTimer->setSingleShot(true);
        connect(d_ptr->showTimer, &QTimer::timeout, this, [this] { show(false, false, Independent); });
        connect(this, &QDialog::finished, d_ptr->showTimer, &QTimer::stop);
    }
    d_ptr->showTimer->start(milliseconds);
}

// Leaves a margin of 5 percent on each side: an available area of 1920 by 1040 gives position
// (96,52) and size 1728 by 936.
void Widget::fitToScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        qWarning() << "no screen detected";
        return;
    }
    const QRect a = screens.first()->availableGeometry();
    setGeometry(int(0.05 * a.width()), int(0.05 * a.height()), int(0.9 * a.width()), int(0.9 * a.height()));
}

// If the file cannot be opened, the current style sheet stays in force. The text is cut at the
// first zero byte and read as UTF-8.
bool Widget::loadStyleSheet(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Widget::loadStyleSheet:" << "failed to read styleSheet file " << path;
        return false;
    }
    QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    setStyleSheet(QString::fromUtf8(bytes));
    return true;
}

// Puts this window inside a new frameless container, which takes over its former parent and has to
// be shown in its place. The margins equal the shadow's offset, so there is room to draw it.
QWidget *Widget::createShadowContainer()
{
    auto *container = new QWidget(parentWidget(), Qt::FramelessWindowHint);
    auto *lay = new QVBoxLayout(container);
    lay->setContentsMargins(d_ptr->shadowPadding, d_ptr->shadowPadding, d_ptr->shadowPadding, d_ptr->shadowPadding);
    // Without the Window flag it becomes an ordinary child that the layout can manage.
    setParent(container, windowFlags() & ~Qt::Window);
    lay->addWidget(this);
    auto *effect = new QGraphicsDropShadowEffect(this);
    effect->setOffset(d_ptr->shadowPadding, d_ptr->shadowPadding);
    effect->setColor(Qt::gray);
    effect->setBlurRadius(10);
    setGraphicsEffect(effect);
    // The container goes when this widget is destroyed; deleting the container first deletes this
    // widget as its child.
    connect(this, &QObject::destroyed, container, &QObject::deleteLater);
    return container;
}

// Wraps a plain widget in a parentless Widget that the caller has to dispose of. The widget
// becomes its child and is deleted with it, while later changes of title and icon are passed on to
// the wrapper.
Widget *Widget::fromWidget(QWidget *widget)
{
    if (!widget)
        return nullptr;
    auto *wrapper = new Widget(nullptr, Qt::WindowFlags());
    wrapper->setWindowFlag(Qt::Dialog, false);
    wrapper->setWindowTitle(widget->windowTitle());
    wrapper->setWindowIcon(widget->windowIcon());
    wrapper->setWindowIconText(widget->windowIconText());
    connect(widget, &QWidget::windowTitleChanged, wrapper, &QWidget::setWindowTitle);
    connect(widget, &QWidget::windowIconChanged, wrapper, &QWidget::setWindowIcon);
    connect(widget, &QWidget::windowIconTextChanged, wrapper, &QWidget::setWindowIconText);
    // Read before the layout takes the widget over, because from then on its geometry is relative
    // to the wrapper.
    const QRect geometry = widget->geometry();
    auto *lay = new QHBoxLayout(wrapper);
    lay->setSpacing(0);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(widget);
    wrapper->setGeometry(geometry);
    return wrapper;
}

// The overload below would hide QWidget's one-argument version, so it is offered here again.
void Widget::addAction(QAction *action)
{
    QWidget::addAction(action);
}

// The connection is made by name, so member has to come from the SLOT or SIGNAL macro.
void Widget::addAction(QAction *action, const QObject *receiver, const char *member)
{
    QWidget::addAction(action);
    if (action)
        connect(action, SIGNAL(triggered()), receiver, member);
}
