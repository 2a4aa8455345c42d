/*
 * Exercises the Widget base class and its FrameHead title bar: frame geometry, mouse handling,
 * showing and finding windows, stored geometry, always-on-top strategies and painting. Most tests
 * build a FormWidget of known size, call setupFrame and compare exact pixel positions, so the
 * numbers rest on that size and on the frame's measures. Mouse input is mostly synthetic and
 * delivered at once, while activation, maximizing and deferred deletion need the event loop and
 * are awaited with QTRY macros. Windows left on the heap are removed by cleanup() after each test.
 */
#include "framework/framehead.h"
#include "framework/widget.h"
#include "testsupport.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

// A Widget laid out like a form, with access to the protected frame set-up and hit test.
class FormWidget : public Widget
{
    Q_OBJECT
public:
    // The margins of 9 and the size of 568 x 233 are the base for the expected numbers below. With
    // a 38-pixel title bar and a 6-pixel band on each side, the window becomes 568 + 12 = 580 wide
    // and 233 + 12 + 38 = 283 high.
    explicit FormWidget(const QString &title = QString(), QWidget *parent = nullptr) : Widget(parent)
    {
        auto *lay = new QVBoxLayout(this);
        lay->setContentsMargins(9, 9, 9, 9);
        lay->addWidget(new QLabel(QStringLiteral("content"), this));
        resize(568, 233);
        setWindowTitle(title);
    }
    using Widget::cursorForRegion;
    using Widget::hitTest;
    using Widget::setupFrame;
    using Widget::shadowRingAlpha;
    // Counts the ZOrderChange events that QWidget::raise() sends. Tests reset it to 0 just before
    // the step they measure.
    int raised = 0;

protected:
    bool event(QEvent *e) override
    {
        // Only counts; the event still goes on to Widget, whose own handling must not change.
        if (e->type() == QEvent::ZOrderChange)
            ++raised;
        return Widget::event(e);
    }
};

// Needs its own Q_OBJECT so that the meta-object reports a different class name, which the tests
// for opened windows and finders depend on.
class OtherWidget : public FormWidget
{
    Q_OBJECT
public:
    using FormWidget::FormWidget;
};

// Sends the event straight to w and returns once it is handled; the real cursor does not move.
// button is the one that caused the event and buttons those held afterwards, so a move passes
// NoButton first and a release passes NoButton last.
static void sendMouse(QWidget *w, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

class tst_Widget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void frameGeometry();
    void frameRefusals();
    void hitTest_data();
    void hitTest();
    void dragAndResize();
    void linkPressIsNoDrag();
    void dragRestoresMaximizedWindow();
    void titleBarDoubleClickAndMaximizeButton();
    void escapeDoesNotClose();
    void keepAndReplaceOpened();
    void centring();
    void geometryRemembered();
    void topLevelStrategies();
    void alwaysTopRaisesOnOtherActivation();
    void hiddenAlwaysTopGivesWayQuietly();
    void activeTopFollowsActivation();
    void shadowAndOpacity();
    void titleBarFollowsTitle();
    void logoWidgetActsOnOutermost();
    void finders();
};

void tst_Widget::initTestCase()
{
    // geometryRemembered() writes through default-constructed QSettings objects, so the path and
    // both names must be in place before it runs.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, TestSupport::tempDir());
    QCoreApplication::setOrganizationName("Korvane");
    QCoreApplication::setApplicationName("Updater");
}

void tst_Widget::cleanup()
{
    // Runs after every test function and data row. Widgets on the stack are gone by then; what
    // remains are heap windows, such as those of keepAndReplaceOpened(), which would otherwise
    // stay open during later tests.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        delete w;
}

void tst_Widget::frameGeometry()
{
    FormWidget w;
    // The last flag asks for a maximize button. It is false here, so the lookup below must find
    // none.
    w.setupFrame(38, true, true, true, false);
    QCOMPARE(w.size(), QSize(580, 283));
    // The layout margins of 9 grow by the 6-pixel band, and the top one also by the title bar,
    // which keeps the content clear of both.
    QCOMPARE(w.layout()->contentsMargins(), QMargins(15, 15 + 38, 15, 15));
    QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(w.testAttribute(Qt::WA_TranslucentBackground));

    auto *head = w.findChild<FrameHead *>();
    QVERIFY(head);
    // The title bar lies inside the band: it starts at (6, 6) and is 580 - 12 = 568 wide.
    QCOMPARE(head->geometry(), QRect(6, 6, 568, 38));
    auto *close = w.findChild<QPushButton *>("pushButtonClose");
    auto *minimize = w.findChild<QPushButton *>("pushButtonMinimize");
    QVERIFY(close && minimize);
    QVERIFY(!w.findChild<QPushButton *>("pushButtonMaximize"));
    // Buttons are placed from the right: 580 - 5 - 39 = 536 for close, then 536 - 28 = 508 for
    // minimize.
    QCOMPARE(close->geometry(), QRect(536, 4, 39, 20));
    QCOMPARE(minimize->geometry(), QRect(508, 4, 28, 20));
    QCOMPARE(close->toolTip(), QString("关闭"));
    QCOMPARE(minimize->toolTip(), QString("最小化"));
    // Without a focus policy, a click on the button does not take the keyboard focus from a field
    // in the form.
    QCOMPARE(close->focusPolicy(), Qt::NoFocus);

    // The buttons and title bar follow a resize.
    w.show();
    // Done after show(), because Qt holds back the resize event of a hidden widget until it is
    // shown and the frame would not have followed yet.
    w.resize(700, 300);
    QCOMPARE(close->pos(), QPoint(700 - 5 - 39, 4));
    QCOMPARE(head->geometry(), QRect(6, 6, 688, 38));

    // The close button rejects the dialog.
    QSignalSpy rejected(&w, &QDialog::rejected);
    close->click();
    QCOMPARE(rejected.count(), 1);
}

void tst_Widget::frameRefusals()
{
    FormWidget w;
    w.setupFrame(30, false, true, true, false);
    QTest::ignoreMessage(QtWarningMsg, "Widget::installFrameHead: The frame has already installed");
    QVERIFY(!w.installFrameHead(20, true));
    // 233 + 12 + 30 = 275: the refused second title bar has added nothing to the height.
    QCOMPARE(w.size(), QSize(580, 275));

    Widget bare; // no layout: no shadow
    QTest::ignoreMessage(QtWarningMsg, "Widget::setShadowStyle: failed to set shadow style, the widget has no layout or the padding is negative");
    bare.setShadowStyle(6, 5, Qt::white);
    QVERIFY(!bare.testAttribute(Qt::WA_TranslucentBackground));

    // Without a layout the title bar pushes every child down instead.
    auto *child = new QLabel("x", &bare);
    child->move(3, 4);
    bare.resize(100, 50);
    QVERIFY(bare.installFrameHead(20, true));
    // Only y moves, from 4 to 4 + 20 = 24, and the window grows by the same 20.
    QCOMPARE(child->pos(), QPoint(3, 24));
    QCOMPARE(bare.height(), 70);
}

// Window at (100, 100), 580 x 283, shadow band 6, resize border 4.
void tst_Widget::hitTest_data()
{
    QTest::addColumn<QPoint>("offset");
    // Regions are sums of edge bits: 1 top, 2 left, 4 right, 8 bottom. A corner is the sum of its
    // two edges, such as 3 for top-left or 12 for bottom-right; 16 is the inside and 0 is outside
    // the window.
    QTest::addColumn<int>("region");
    QTest::addColumn<int>("cursor");
    const int midY = 141;
    // The edge line lies 6 pixels in, at the end of the shadow band, and reacts 4 pixels to either
    // side, so offsets 2 to 10 resize while 1 and 11 count as inside.
    QTest::newRow("left edge, 2 in") << QPoint(2, midY) << 2 << int(Qt::SizeHorCursor);
    QTest::newRow("left edge, 10 in") << QPoint(10, midY) << 2 << int(Qt::SizeHorCursor);
    QTest::newRow("11 in is inside") << QPoint(11, midY) << 16 << int(Qt::ArrowCursor);
    QTest::newRow("1 in is outside the band") << QPoint(1, midY) << 16 << int(Qt::ArrowCursor);
    QTest::newRow("top-left") << QPoint(2, 10) << 3 << int(Qt::SizeFDiagCursor);
    QTest::newRow("top") << QPoint(200, 6) << 1 << int(Qt::SizeVerCursor);
    // 579 and 282 are the last column and row of a 580 x 283 window, so offsets from the right and
    // bottom are counted back from them.
    QTest::newRow("top-right") << QPoint(579 - 6, 6) << 5 << int(Qt::SizeBDiagCursor);
    QTest::newRow("right") << QPoint(579 - 2, midY) << 4 << int(Qt::SizeHorCursor);
    QTest::newRow("bottom-left") << QPoint(6, 282 - 6) << 10 << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom") << QPoint(300, 282 - 10) << 8 << int(Qt::SizeVerCursor);
    QTest::newRow("bottom-right") << QPoint(579 - 6, 282 - 6) << 12 << int(Qt::SizeFDiagCursor);
    QTest::newRow("centre") << QPoint(290, 141) << 16 << int(Qt::ArrowCursor);
    QTest::newRow("outside") << QPoint(-20, 141) << 0 << int(Qt::ArrowCursor);
}

void tst_Widget::hitTest()
{
    QFETCH(QPoint, offset);
    QFETCH(int, region);
    QFETCH(int, cursor);
    FormWidget w;
    w.setupFrame(38, true, true, true, false);
    w.move(100, 100);
    w.show();
    // Checked first because the offsets are added to (100, 100); a window placed elsewhere would
    // make each row test the wrong point.
    QCOMPARE(w.geometry(), QRect(100, 100, 580, 283));
    QCOMPARE(w.hitTest(QPoint(100, 100) + offset), region);
    QCOMPARE(int(FormWidget::cursorForRegion(region)), cursor);

    // Hover feedback: a move without a button shows the region's cursor.
    if (region != 0) {
        // Sent with no button held, since a held button would start a drag or resize instead of
        // hover feedback.
        sendMouse(&w, QEvent::MouseMove, offset, Qt::NoButton, Qt::NoButton);
        QCOMPARE(int(w.cursor().shape()), cursor);
    }
}

void tst_Widget::dragAndResize()
{
    FormWidget w;
    w.setupFrame(38, true, true, true, false);
    // The limit that the shrinking move further down runs into.
    w.setMinimumSize(300, 200);
    w.move(100, 100);
    w.show();

    // Drag from inside: the window follows the cursor.
    sendMouse(&w, QEvent::MouseButtonPress, QPoint(200, 20), Qt::LeftButton, Qt::LeftButton);
    // The local position is a dummy (0, 0); the result must come from the global one. The press
    // was at global (300, 120) and this move is at (330, 160), so the window shifts by (30, 40)
    // from (100, 100) to (130, 140).
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), QPointF(100 + 200 + 30, 100 + 20 + 40), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    QCOMPARE(w.pos(), QPoint(130, 140));
    sendMouse(&w, QEvent::MouseButtonRelease, QPoint(200, 20), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);

    // Resize at the left edge: the edge follows the cursor, the shadow band stays outside it.
    const QRect before = w.geometry();
    // x = 6 is on the left edge line and y = 150 is far from both corners, so this press starts a
    // resize of the left edge only.
    sendMouse(&w, QEvent::MouseButtonPress, QPoint(6, 150), Qt::LeftButton, Qt::LeftButton);
    // The cursor goes to x = 130 + 6 - 50 = 86. The window's left side lands 6 pixels further out,
    // at 80, the width grows from 580 to 630 and the right side stays put.
    QMouseEvent grow(QEvent::MouseMove, QPointF(0, 0), QPointF(before.left() + 6 - 50, before.top() + 150),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &grow);
    QCOMPARE(w.geometry(), QRect(before.left() - 50, before.top(), before.width() + 50, before.height()));
    QCOMPARE(w.pos(), QPoint(before.left() - 50, before.top())); // not taken for a drag

    // Below the minimum width: this move changes nothing.
    const QRect wide = w.geometry();
    // The window spans x = 80 to 709. With the cursor at 609 the left side would go to 603,
    // leaving a width of 107, under the minimum of 300. The whole step is dropped, not cut to 300.
    QMouseEvent shrink(QEvent::MouseMove, QPointF(0, 0), QPointF(wide.right() - 100, wide.top() + 150),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &shrink);
    QCOMPARE(w.geometry(), wide);
    sendMouse(&w, QEvent::MouseButtonRelease, QPoint(6, 150), Qt::LeftButton, Qt::NoButton);

    // enableResize(false): edges no longer resize.
    w.enableResize(false);
    sendMouse(&w, QEvent::MouseButtonPress, QPoint(6, 150), Qt::LeftButton, Qt::LeftButton);
    QMouseEvent blocked(QEvent::MouseMove, QPointF(0, 0), QPointF(wide.left() - 40, wide.top() + 150),
                        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &blocked);
    QCOMPARE(w.geometry(), wide);
    sendMouse(&w, QEvent::MouseButtonRelease, QPoint(6, 150), Qt::LeftButton, Qt::NoButton);
}

void tst_Widget::linkPressIsNoDrag()
{
    FormWidget w;
    auto *link = new QLabel("<a href=\"http://127.0.0.1/\">更新日志</a>", &w);
    link->setOpenExternalLinks(true);
    w.layout()->addWidget(link);
    w.setupFrame(38, true, true, true, false);
    w.move(100, 100);
    w.show();
    const QPoint onLink = link->geometry().center();
    QCOMPARE(w.childAt(onLink), link);
    // The event goes to the window, not to the label. The same press and move over plain content
    // drags the window in dragAndResize(); here a label that opens links lies under the point, and
    // the window must stay.
    sendMouse(&w, QEvent::MouseButtonPress, onLink, Qt::LeftButton, Qt::LeftButton);
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), QPointF(w.mapToGlobal(onLink) + QPoint(40, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    QCOMPARE(w.pos(), QPoint(100, 100));
}

void tst_Widget::dragRestoresMaximizedWindow()
{
    FormWidget w;
    w.setupFrame(38, true, true, true, true);
    w.move(100, 100);
    w.show();
    const QSize normalSize = w.size();
    w.showMaximized();
    QTRY_VERIFY(w.isMaximized());
    // The window state can change before the new size arrives, so the width is awaited as well
    // before the geometry is recorded.
    QTRY_VERIFY(w.width() > normalSize.width());
    const QRect maxGeometry = w.geometry();

    // Press at the middle of the maximized window and move: the normal window comes back under
    // the cursor with the cursor at the same relative place.
    const QPoint local(maxGeometry.width() / 2, 20);
    sendMouse(&w, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    // Worked out while the window is still maximized; after the move restores it, mapToGlobal
    // would give another point.
    const QPoint cursor = w.mapToGlobal(local) + QPoint(10, 10);
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), QPointF(cursor), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    QVERIFY(!w.isMaximized());
    QTRY_COMPARE(w.size(), normalSize);
    // Scales the grab point to the normal width and rounds it. For a maximized width of 1920, the
    // middle at 960 gives 960 * 580 / 1920 = 290, so the restored window starts 290 pixels left of
    // the cursor.
    const int expectedOffsetX = qFloor(double(local.x()) * normalSize.width() / maxGeometry.width() + 0.5);
    QCOMPARE(w.pos().x(), cursor.x() - expectedOffsetX);
    sendMouse(&w, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}

void tst_Widget::titleBarDoubleClickAndMaximizeButton()
{
    FormWidget w;
    w.setupFrame(38, true, true, true, true);
    w.show();
    auto *maximize = w.findChild<QPushButton *>("pushButtonMaximize");
    QVERIFY(maximize);
    QCOMPARE(maximize->geometry(), QRect(580 - 5 - 39 - 28, 4, 28, 20)); // left of close
    // Each button further left is another 28 pixels away: maximize at 508, minimize at 480.
    QCOMPARE(w.findChild<QPushButton *>("pushButtonMinimize")->x(), 580 - 5 - 39 - 28 - 28);

    auto *head = w.findChild<FrameHead *>();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(50, 10), QPointF(head->mapToGlobal(QPoint(50, 10))),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Sent to the title bar itself, since that is where a double click toggles the window state.
    QApplication::sendEvent(head, &dbl);
    QTRY_VERIFY(w.isMaximized());
    QCOMPARE(maximize->toolTip(), QString("还原"));
    // Maximized: the frame drops its shadow band, the title bar fills the width.
    QTRY_COMPARE(head->geometry(), QRect(0, 0, w.width(), 38));
    // The same button restores the window, and its tooltip follows the state both ways.
    maximize->click();
    QTRY_VERIFY(!w.isMaximized());
    QCOMPARE(maximize->toolTip(), QString("最大化"));
}

void tst_Widget::escapeDoesNotClose()
{
    FormWidget w;
    w.setupFrame(38, true, true, true, false);
    // A plain QDialog rejects on Escape. Widget overrides this, so neither the signal nor a hidden
    // window may result.
    QSignalSpy rejected(&w, &QDialog::rejected);
    w.show();
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(w.isVisible());
    QCOMPARE(rejected.count(), 0);
}

void tst_Widget::keepAndReplaceOpened()
{
    auto *first = new FormWidget("Same");
    QVERIFY(first->show());
    // A QPointer turns null when its object is deleted, which lets the test watch windows that
    // delete themselves.
    QPointer<FormWidget> firstGuard(first);

    // KeepOpened: the open one is shown again, the new one deletes itself.
    auto *second = new FormWidget("Same");
    QPointer<FormWidget> secondGuard(second);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Widget::show: The widget is already opened FormWidget : \"Same\"$"));
    // false tells the caller that this window was not shown. It is deleted a little later, not
    // during the call, so the next line may still use it; such a window has to live on the heap
    // and must not be kept.
    QVERIFY(!second->show(true, false, Widget::KeepOpened));
    QVERIFY(!second->isVisible());
    QTRY_VERIFY(secondGuard.isNull());
    QVERIFY(first->isVisible());

    // Titles that differ only in case, or another class, do not count.
    auto *lower = new FormWidget("same");
    QVERIFY(lower->show(false, false, Widget::KeepOpened));
    // Same title but a derived class: the match is on the object's own class name, so it opens
    // beside the first.
    auto *other = new OtherWidget("Same");
    QVERIFY(other->show(false, false, Widget::KeepOpened));

    // ReplaceOpened: the open one is closed and deleted, the new one shown.
    auto *third = new FormWidget("Same");
    QVERIFY(third->show(false, false, Widget::ReplaceOpened));
    QVERIFY(third->isVisible());
    // The replaced window goes away through the event loop, so the pointer is awaited and not read
    // at once.
    QTRY_VERIFY(firstGuard.isNull());
}

void tst_Widget::centring()
{
    const QRect area = QGuiApplication::screens().first()->availableGeometry();
    FormWidget w;
    w.setupFrame(38, true, true, true, false);
    const QRect centred = w.measureCenterGeometry();
    QCOMPARE(centred.size(), QSize(580, 283));
    // The height is reduced by a further 35 before halving, which lifts the window about 17 pixels
    // above the true middle. For an area of 1920 x 1040: x = 1340 >> 1 = 670 and y = 722 >> 1 =
    // 361.
    QCOMPARE(centred.topLeft(), QPoint((area.width() - 580) >> 1, (area.height() - 283 - 35) >> 1));
    w.show();
    QCOMPARE(w.geometry(), centred);

    // Wider than the screen: halved rounding toward minus infinity.
    FormWidget wide;
    wide.resize(area.width() + 201, 100);
    // -201 >> 1 is -101, while -201 / 2 would give -100, so replacing the shift by a division
    // changes the result.
    QCOMPARE(wide.measureCenterGeometry().x(), -101);

    // A widget already placed elsewhere stays where it is.
    FormWidget placed;
    placed.move(5, 7);
    placed.show();
    QCOMPARE(placed.pos(), QPoint(5, 7));
}

void tst_Widget::geometryRemembered()
{
    // A null widget has no key and gives an empty string.
    QCOMPARE(Widget::geometryKey(nullptr), QString());
    {
        FormWidget w("Geo");
        QCOMPARE(Widget::geometryKey(&w), QString("UI/FormWidget/Geo/geometry"));
        w.setupFrame(38, true, true, true, false);
        w.show();
        // Set after show(), because the first show centres a window that has not been moved and
        // would overwrite this position.
        w.setGeometry(40, 50, 600, 300);
        w.accept(); // finishing saves
    }
    QSettings settings;
    // A separate QSettings object finds the value under the "User/" prefix, after the first window
    // has been destroyed.
    QVERIFY(!settings.value("User/UI/FormWidget/Geo/geometry").toByteArray().isEmpty());

    FormWidget again("Geo");
    again.setupFrame(38, true, true, true, false);
    // The second argument asks for the stored geometry. It replaces the 580 x 283 that setupFrame
    // has just set.
    again.show(false, true);
    QCOMPARE(again.geometry(), QRect(40, 50, 600, 300));
    // Hidden without accept() or reject(), so that the window can be shown a second time.
    again.hide();

    // Only the first show restores; an unknown key leaves the widget to be centred.
    again.setGeometry(10, 10, 600, 300);
    again.show(false, true);
    QCOMPARE(again.pos(), QPoint(10, 10));

    FormWidget fresh("Never saved");
    fresh.setupFrame(38, true, true, true, false);
    fresh.show(false, true);
    QCOMPARE(fresh.geometry(), fresh.measureCenterGeometry());

    // Saving can be switched off.
    FormWidget quiet("Quiet");
    quiet.setSaveGeometryOnFinish(false);
    quiet.show();
    quiet.reject();
    QVERIFY(!QSettings().contains("User/UI/FormWidget/Quiet/geometry"));
}

void tst_Widget::topLevelStrategies()
{
    FormWidget a("a"), b("b");
    a.setupFrame(38, true, true, true, false);
    QCOMPARE(a.topLevelStrategy(), Widget::Normal);
    QVERIFY(!a.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    a.setTopLevelStrategy(Widget::TopMost);
    QVERIFY(a.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    a.show();
    a.setTopLevelStrategy(Widget::Normal);
    QVERIFY(!a.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(a.isVisible()); // the flag changes on the live window, it is not hidden and re-created
    // The flag is kept twice, in the QWidget and in the native window behind it. Both are checked
    // because a change on a live window has to reach the second one too.
    QVERIFY(!a.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));

    a.setTopLevelStrategy(Widget::AlawysTop);
    QVERIFY(a.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(a.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    // A second AlawysTop widget demotes the first one to TopMost.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Widget::setTopLevelStrategy: The TopLevelStrategy::AlawysTop widget has already be set"));
    b.setTopLevelStrategy(Widget::AlawysTop);
    QCOMPARE(a.topLevelStrategy(), Widget::TopMost);
    QCOMPARE(b.topLevelStrategy(), Widget::AlawysTop);
    // TopMost keeps the stays-on-top hint, so the demoted widget still floats above normal
    // windows.
    QVERIFY(a.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // Values outside the enumeration are stored and do nothing.
    a.setTopLevelStrategy(Widget::TopLevelStrategy(7));
    QCOMPARE(int(a.topLevelStrategy()), 7);
    QVERIFY(a.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

namespace {
// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
QStringList g_messages;
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_messages << text;
}
}

// A window made ahead and not shown yet (the updater's progress window while its question is
// asked) gives the always-on-top place to the one on screen without a word: there is no conflict
// anyone could see.
void tst_Widget::hiddenAlwaysTopGivesWayQuietly()
{
    FormWidget later("later"), box("box");
    // This window is never shown, and that is the only difference from the case in
    // topLevelStrategies() that logs a message.
    later.setTopLevelStrategy(Widget::AlawysTop);
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    box.setTopLevelStrategy(Widget::AlawysTop);
    // Put back before the checks, since a failing QVERIFY2 returns from the function and would
    // leave the handler installed.
    qInstallMessageHandler(previous);
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join('\n')));
    QCOMPARE(later.topLevelStrategy(), Widget::TopMost);
    QCOMPARE(box.topLevelStrategy(), Widget::AlawysTop);
}

void tst_Widget::alwaysTopRaisesOnOtherActivation()
{
    FormWidget top("top");
    top.setTopLevelStrategy(Widget::AlawysTop);
    top.show();
    QWidget other;
    other.setWindowTitle("other");
    other.show();
    // Showing the windows may have raised this one already, so counting starts just before the
    // other window is activated.
    top.raised = 0;
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QTRY_VERIFY(top.raised > 0);

    // Once another widget holds AlawysTop this one no longer raises itself.
    FormWidget newer("newer");
    newer.setTopLevelStrategy(Widget::AlawysTop);
    newer.show();
    // Waits until the newer window is active, so that events from showing it do not end up in the
    // count that is reset next.
    QVERIFY(QTest::qWaitForWindowActive(&newer));
    top.raised = 0;
    top.activateWindow();
    QTRY_VERIFY(top.isActiveWindow());
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    // Activating another window raised this one earlier; now that the place belongs to the newer
    // widget, the same step must not.
    QCOMPARE(top.raised, 0);
}

void tst_Widget::activeTopFollowsActivation()
{
    FormWidget w("active");
    w.show();
    w.setTopLevelStrategy(Widget::ActiveTop);
    w.activateWindow();
    QTRY_VERIFY(w.isActiveWindow());
    // ActiveTop ties the hint to activation: it is set while the window is active and taken away
    // when another window becomes active.
    QTRY_VERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QTRY_VERIFY(!w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void tst_Widget::shadowAndOpacity()
{
    // Alpha of the six shadow rings, from the one next to the content outward. The outermost has
    // 22, which fits the limit of 30 for column 0 of the grabbed image below.
    const int expected[] = {255, 150, 107, 74, 46, 22};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(FormWidget::shadowRingAlpha(i, 6), expected[i]);

    FormWidget w;
    w.setupFrame(38, true, true, true, false);
    QCOMPARE(w.backgroundColor(), QColor(Qt::white));
    QCOMPARE(w.opacity(), 1.0);
    w.setOpacity(0.5);
    // Opacity is the alpha of the background colour, which QColor stores in integer steps, so 0.5
    // is matched with a tolerance.
    QVERIFY(qAbs(w.backgroundColor().alphaF() - 0.5) < 0.01);
    QCOMPARE(w.property("opacity").toDouble(), w.backgroundColor().alphaF());
    w.setBackgroundColor(QColor(10, 20, 30));
    // The new colour is opaque and brings its own alpha, so setting a background discards an
    // earlier opacity. Set the colour first if both are wanted.
    QCOMPARE(w.opacity(), 1.0);

    // Painted: the shadow fades towards the window edge, the background inside is opaque.
    const QImage image = w.grab().toImage();
    QVERIFY(qAlpha(image.pixel(0, 141)) < 30);
    QVERIFY(qAlpha(image.pixel(0, 141)) < qAlpha(image.pixel(3, 141)));
    QVERIFY(qAlpha(image.pixel(3, 141)) < qAlpha(image.pixel(5, 141)));
    QCOMPARE(image.pixelColor(290, 200), QColor(10, 20, 30));
}

void tst_Widget::titleBarFollowsTitle()
{
    FrameHead alone;
    // The text a title bar shows on its own. Once installed it shows the window's title, and an
    // empty title stays empty and does not bring this text back.
    QCOMPARE(alone.findChild<QLabel *>("labelTitle")->text(), QString("Title"));

    FormWidget w("first");
    w.setupFrame(38, true, true, true, false);
    auto *label = w.findChild<FrameHead *>()->findChild<QLabel *>("labelTitle");
    QCOMPARE(label->text(), QString("first"));
    w.setWindowTitle("second");
    QCOMPARE(label->text(), QString("second"));
    w.setWindowTitle(QString());
    QCOMPARE(label->text(), QString());
}

void tst_Widget::logoWidgetActsOnOutermost()
{
    QMainWindow window;
    auto *central = new QWidget(&window);
    window.setCentralWidget(central);
    // Nested inside the central widget, so the buttons must act on the main window and not on the
    // direct parent.
    auto *logo = new LogoWidget(central);
    QCOMPARE(logo->objectName(), QString("LogoWidget"));
    window.show();
    logo->findChild<QPushButton *>("pushButtonMaximized")->click();
    QTRY_VERIFY(window.isMaximized());
    logo->findChild<QPushButton *>("pushButtonMaximized")->click(); // only maximizes
    QVERIFY(window.isMaximized());
    logo->findChild<QPushButton *>("pushButtonClose")->click();
    QTRY_VERIFY(!window.isVisible());

    // With no parent the logo widget is itself the outermost window, so its close button hides the
    // widget itself.
    LogoWidget alone;
    alone.show();
    alone.findChild<QPushButton *>("pushButtonClose")->click();
    QVERIFY(!alone.isVisible());
}

void tst_Widget::finders()
{
    FormWidget a("Update <x>"), b("Update <y>");
    OtherWidget c("Update <x>");
    // Titles match on a part of the text, and the windows are found although none of them has been
    // shown.
    QCOMPARE(Widget::findTopLevelWidgets("Update").size(), 3);
    // The class name has to be the object's own: the OtherWidget is left out although it derives
    // from FormWidget.
    QCOMPARE(Widget::findTopLevelWidgets("Update", "FormWidget").size(), 2);
    // The last argument asks for the whole title, and no window is called just "Update".
    QCOMPARE(Widget::findTopLevelWidgets("Update", QString(), true).size(), 0);
    QCOMPARE(Widget::findTopLevelWidget("Update <x>", "OtherWidget", true), &c);
    QCOMPARE(Widget::findTopLevelWidget("none"), nullptr);

    a.setTitleTag("7");
    QCOMPARE(a.windowTitle(), QString("Update <x>[7]"));
    // Setting the same tag again must not append a second "[7]".
    a.setTitleTag("7");
    QCOMPARE(a.windowTitle(), QString("Update <x>[7]"));
    QCOMPARE(Widget::findWidgetByTag("7", true), &a);
}

QTEST_MAIN(tst_Widget)
#include "tst_widget.moc"
