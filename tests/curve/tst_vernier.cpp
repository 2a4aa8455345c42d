// The cursor panel, its style dialog, and both wired to a plot the way the oscilloscope does it.
#include <QColorDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include "curve/mzccustomplot.h"
#include "curve/vernier.h"
#include "curve/verniersettingdialog.h"
#include "plottestutil.h"
#include "scopeharness.h"
#include "serial/parameter.h"
#include "testsupport.h"

// Records the panel's twelve signals, in order, as "name(args)".
class SignalLog : public QObject
{
public:
    // The object itself is the context of every connection, so deleting the log also drops the
    // lambdas and nothing writes to a dead list. The [=] capture copies the local helper b into
    // each lambda, because b is gone once the constructor returns, while log is reached through
    // the captured this pointer. The class has no Q_OBJECT, which is enough because it declares no
    // signals or slots and connects functors.
    explicit SignalLog(Vernier *v)
    {
        auto b = [](bool on) { return QString(on ? "1" : "0"); };
        connect(v, &Vernier::isXA, this, [=](bool on) { log << "isXA(" + b(on) + ")"; });
        connect(v, &Vernier::isXB, this, [=](bool on) { log << "isXB(" + b(on) + ")"; });
        connect(v, &Vernier::isYA, this, [=](bool on) { log << "isYA(" + b(on) + ")"; });
        connect(v, &Vernier::isYB, this, [=](bool on) { log << "isYB(" + b(on) + ")"; });
        connect(v, &Vernier::startXPosition, this, [=] { log << "startXPosition"; });
        connect(v, &Vernier::startYPosition, this, [=] { log << "startYPosition"; });
        connect(v, &Vernier::y0Reference, this, [=](bool on) { log << "y0Reference(" + b(on) + ")"; });
        connect(v, &Vernier::y1Reference, this, [=](bool on) { log << "y1Reference(" + b(on) + ")"; });
        connect(v, &Vernier::y2Reference, this, [=](bool on) { log << "y2Reference(" + b(on) + ")"; });
        connect(v, &Vernier::y3Reference, this, [=](bool on) { log << "y3Reference(" + b(on) + ")"; });
        connect(v, &Vernier::XisRecover, this, [=](bool on) { log << "XisRecover(" + b(on) + ")"; });
        connect(v, &Vernier::YisRecover, this, [=](bool on, short n) {
            log << "YisRecover(" + b(on) + "," + QString::number(n) + ")";
        });
    }
    // Returns the entries gathered since the previous call and empties the list. The tests lean on
    // this: a bare take() throws away the signals of the set-up clicks, so the next comparison
    // sees just the step under test, in the order of emission.
    QStringList take()
    {
        QStringList l = log;
        log.clear();
        return l;
    }
    QStringList log;
};

// Qt Test runs init() before and cleanup() after every test slot, so each one starts with its own
// panel, log and answerer. The last three tests build a ScopeHarness as well and work on its
// panel; v is then idle. Both panels share the global m_parameter, so a test must not expect the
// store to belong to one panel.
class TestVernier : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void formAtStart();
    void readOuts();
    void cursorSwitches();
    void lockingX();
    void lockingAndUnlockingY();
    void referenceAxisAndRecovery();
    void distanceEdits();
    void showAndClose();
    void settingButtonOpensStyleDialog();

    void styleDialogCancelAndOk();
    void styleDialogWidthsAndAlpha();

    void harnessEndToEnd();

private:
    // Looks a widget up by object name and type. findChild gives null when either does not match,
    // and the callers use the result at once, so the names here must follow the form's object
    // names exactly.
    template <typename T> T *w(const char *name) { return v->findChild<T *>(name); }
    QString text(const char *name) { return w<QLineEdit>(name)->text(); }
    QRadioButton *radio(const char *name) { return w<QRadioButton>(name); }
    // Picks a colour in the style dialog's swatch `name`, answering the chooser.
    void pick(vernierSettingDialog *d, const char *name, const QColor &colour);

    Vernier *v = nullptr;
    SignalLog *signalLog = nullptr;
    ModalAnswerer *answerer = nullptr;
};

// The store is reset before the panel is built, so nothing an earlier test left in m_parameter can
// be picked up by the constructor. The log comes after the panel because it connects to it.
void TestVernier::init()
{
    PlotTest::resetStore();
    v = new Vernier(nullptr);
    signalLog = new SignalLog(v);
    answerer = new ModalAnswerer(this);
}

// The log goes before the panel, so signals sent while the panel is being destroyed are not
// recorded. Deleting the answerer by hand takes it out of this object's child list, so its parent
// does not delete it again.
void TestVernier::cleanup()
{
    delete answerer;
    delete signalLog;
    delete v;
}

void TestVernier::formAtStart()
{
    QCOMPARE(v->windowTitle(), QString("测量游标尺"));
    // Equal minimum and maximum sizes make the panel a fixed 850 by 250.
    QCOMPARE(v->minimumSize(), QSize(850, 250));
    QCOMPARE(v->maximumSize(), QSize(850, 250));
    QVERIFY(v->settingDialog);
    QCOMPARE(v->settingDialog->parent(), v);
    // The four reference axis buttons stay disabled until the Y pair is locked; Y0 is nevertheless
    // checked from the start.
    for (const char *n : {"radioButton_11", "radioButton_12", "radioButton_13", "radioButton_14"})
        QVERIFY(!radio(n)->isEnabled());
    QVERIFY(radio("radioButton_11")->isChecked());
    QVERIFY(!w<QLineEdit>("lineEdit_16")->isEnabled());
    QVERIFY(!w<QLineEdit>("lineEdit_17")->isEnabled());
    QCOMPARE(text("lineEdit_16"), QString("10"));
    QCOMPARE(text("lineEdit"), QString("0"));
    QCOMPARE(text("lineEdit_3"), QString("0000000"));
    QCOMPARE(text("lineEdit_15"), QString("0000000"));
    QVERIFY(w<QLineEdit>("lineEdit_15")->isReadOnly());
    QCOMPARE(w<QPushButton>("pushButton")->text(), QString("X复位"));
    QCOMPARE(radio("radioButton_14")->text(), QString("右2轴(Y3)"));
    // With autoExclusive off a radio button behaves as an independent switch: a click on a checked
    // one turns it off. The other tests depend on this whenever they click the same cursor button
    // twice.
    QVERIFY(!radio("radioButton")->autoExclusive());
}

void TestVernier::readOuts()
{
    // The first argument picks the cursor, 0 for XA and 1 for XB, and the difference is XB minus
    // XA. With XB still at 0 this gives 0 - 12.50 = -12.50, and after XB moves to -0.25 it gives
    // -0.25 - 12.50 = -12.75.
    v->showX(0, 12.5f);
    QCOMPARE(text("lineEdit"), QString("12.50"));
    QCOMPARE(text("lineEdit_3"), QString("-12.50")); // XB still reads 0
    v->showX(1, -0.25f);
    QCOMPARE(text("lineEdit_2"), QString("-0.25"));
    QCOMPARE(text("lineEdit_3"), QString("-12.75"));

    // Differences come from the texts on display.
    v->showX(0, 1.004f);
    // These values tell the two ways of subtracting apart. The shown texts are 1.00 and 2.01, so
    // their difference is 1.01, while the raw floats differ by 1.002 and would print as 1.00.
    v->showX(1, 2.006f);
    QCOMPARE(text("lineEdit"), QString("1.00"));
    QCOMPARE(text("lineEdit_2"), QString("2.01"));
    QCOMPARE(text("lineEdit_3"), QString("1.01"));

    // Another number only recomputes the difference.
    w<QLineEdit>("lineEdit_3")->setText("x");
    // The "x" planted in the difference field is a marker: it must be overwritten even though
    // number 2 belongs to neither cursor, and 99 must not turn up in the XA field.
    v->showX(2, 99.0f);
    QCOMPARE(text("lineEdit"), QString("1.00"));
    QCOMPARE(text("lineEdit_3"), QString("1.01"));

    // showY takes one reading per axis, Y0 to Y3, for the cursor named by the first argument. The
    // values go to fields 4, 7, 10 and 13 for YA, and the differences to 6, 9, 12 and 15. YB still
    // reads 0 here, hence -1.00 for Y0.
    v->showY(0, 1.0f, -2.5f, 1000.004f, 0.0f);
    QCOMPARE(text("lineEdit_4"), QString("1.00"));
    QCOMPARE(text("lineEdit_7"), QString("-2.50"));
    QCOMPARE(text("lineEdit_10"), QString("1000.00"));
    QCOMPARE(text("lineEdit_13"), QString("0.00"));
    QCOMPARE(text("lineEdit_6"), QString("-1.00"));
    // Each axis subtracts its own pair: 3.00 - 1.00 = 2.00, 2.50 - (-2.50) = 5.00 and 1001.00 -
    // 1000.00 = 1.00. The value -7.125 lies exactly between two printable values and is expected
    // to round away from zero, to -7.13.
    v->showY(1, 3.0f, 2.5f, 1001.0f, -7.125f);
    QCOMPARE(text("lineEdit_5"), QString("3.00"));
    QCOMPARE(text("lineEdit_6"), QString("2.00"));
    QCOMPARE(text("lineEdit_9"), QString("5.00"));
    QCOMPARE(text("lineEdit_12"), QString("1.00"));
    QCOMPARE(text("lineEdit_15"), QString("-7.13"));
    // An unknown cursor number must leave the YB reading alone.
    v->showY(7, 1, 1, 1, 1);
    QCOMPARE(text("lineEdit_5"), QString("3.00"));
}

// The buttons are clicked out of numerical order on purpose: 1, 4, 3, 2 as XA, YA, YB, XB. The log
// must show the same order, which ties each button to its own signal.
void TestVernier::cursorSwitches()
{
    radio("radioButton")->click();
    radio("radioButton_4")->click();
    radio("radioButton_3")->click();
    radio("radioButton_2")->click();
    QCOMPARE(signalLog->take(), QStringList({"isXA(1)", "isYA(1)", "isYB(1)", "isXB(1)"}));
    radio("radioButton_2")->click();
    QCOMPARE(signalLog->take(), QStringList({"isXB(0)"}));
    // Switching from code runs nothing.
    radio("radioButton_2")->setChecked(true);
    // The button was off, so setChecked(true) really changed it and emitted toggled. An empty log
    // therefore means the panel reacts to clicked, which setChecked does not emit.
    QVERIFY(signalLog->take().isEmpty());
}

// Walks the X lock through refusal, success and release. The lock needs both cursors on, and it
// must not survive one of them being switched off, so the store, the button and the distance field
// are checked together after every step.
void TestVernier::lockingX()
{
    // Only XA on: refused with a box, the switch goes off again, nothing else changes.
    radio("radioButton")->click();
    signalLog->take();
    // The reply has to be queued before the click, because the message box is opened and answered
    // while click() is still running.
    answerer->answer("OK");
    radio("radioButton_5")->click();
    QCOMPARE(answerer->seen(), QStringList({"提示：|请先同时启用XA和XB游标！"}));
    QVERIFY(!radio("radioButton_5")->isChecked());
    QCOMPARE(m_parameter._DATACURVE.XDistanceOn, quint8(0));
    QVERIFY(!w<QLineEdit>("lineEdit_16")->isEnabled());
    QVERIFY(signalLog->take().isEmpty());

    // Both on: the distance is read, the lock set, the edit opened and XB placed once.
    radio("radioButton_2")->click();
    signalLog->take();
    // Typing is not confirmed with Enter here: locking itself reads the field. The field is still
    // disabled at this point, which stops user input but not setText.
    w<QLineEdit>("lineEdit_16")->setText("25");
    radio("radioButton_5")->click();
    QCOMPARE(m_parameter._DATACURVE.XDistance, 25.0f);
    QCOMPARE(m_parameter._DATACURVE.XDistanceOn, quint8(1));
    QVERIFY(w<QLineEdit>("lineEdit_16")->isEnabled());
    // The single entry also shows that locking does not report the cursors as switched on a second
    // time.
    QCOMPARE(signalLog->take(), QStringList({"startXPosition"}));

    // Unticking XB unlocks first, then switches XB off.
    radio("radioButton_2")->click();
    QCOMPARE(m_parameter._DATACURVE.XDistanceOn, quint8(0));
    QVERIFY(!radio("radioButton_5")->isChecked());
    QVERIFY(!w<QLineEdit>("lineEdit_16")->isEnabled());
    QCOMPARE(signalLog->take(), QStringList({"isXB(0)"}));
}

// Same course as for X, with one addition: the Y distance is measured on a reference axis, so
// locking also enables the axis buttons, and unlocking must put both the buttons and
// YReferenceAxis back to Y0.
void TestVernier::lockingAndUnlockingY()
{
    answerer->answer("OK");
    radio("radioButton_6")->click();
    QCOMPARE(answerer->seen(), QStringList({"提示：|请先同时启用YA和YB游标！"}));
    QVERIFY(!radio("radioButton_6")->isChecked());

    radio("radioButton_4")->click();
    radio("radioButton_3")->click();
    signalLog->take();
    w<QLineEdit>("lineEdit_17")->setText("4.5");
    radio("radioButton_6")->click();
    QCOMPARE(m_parameter._DATACURVE.YDistance, 4.5f);
    QCOMPARE(m_parameter._DATACURVE.YDistanceOn, quint8(1));
    QVERIFY(radio("radioButton_13")->isEnabled());
    QVERIFY(w<QLineEdit>("lineEdit_17")->isEnabled());
    QCOMPARE(signalLog->take(), QStringList({"startYPosition"}));

    // Buttons 11 to 14 stand for the axes 0 to 3, so this one must store 3. Choosing an axis other
    // than Y0 is what makes the return to Y0 below visible.
    radio("radioButton_14")->click();
    QCOMPARE(m_parameter._DATACURVE.YReferenceAxis, quint16(3));
    signalLog->take();

    // Unticking YB: the pair unlocks and goes back to Y0 before YB is switched off.
    radio("radioButton_3")->click();
    QCOMPARE(signalLog->take(), QStringList({"y0Reference(1)", "isYB(0)"}));
    QCOMPARE(m_parameter._DATACURVE.YDistanceOn, quint8(0));
    QCOMPARE(m_parameter._DATACURVE.YReferenceAxis, quint16(0));
    QVERIFY(radio("radioButton_11")->isChecked());
    QVERIFY(!radio("radioButton_14")->isEnabled());
    QVERIFY(!w<QLineEdit>("lineEdit_17")->isEnabled());
}

// Checks what the two reset buttons report. YisRecover carries the lock state and the reference
// axis: (0,0) while unlocked, (1,2) once the pair is locked on Y2, and (0,0) again after unlocking
// has put the axis back.
void TestVernier::referenceAxisAndRecovery()
{
    w<QPushButton>("pushButton_2")->click(); // Y复位 with the pair unlocked
    w<QPushButton>("pushButton")->click();   // X复位 with the pair unlocked
    QCOMPARE(signalLog->take(), QStringList({"YisRecover(0,0)", "XisRecover(0)"}));

    radio("radioButton_4")->click();
    radio("radioButton_3")->click();
    radio("radioButton_6")->click();
    signalLog->take();
    radio("radioButton_13")->click();
    QCOMPARE(m_parameter._DATACURVE.YReferenceAxis, quint16(2));
    QVERIFY(radio("radioButton_13")->isChecked());
    // Unlike the cursor switches, the reference buttons exclude one another, so choosing Y2 must
    // clear Y0.
    QVERIFY(!radio("radioButton_11")->isChecked());
    QCOMPARE(signalLog->take(), QStringList({"y2Reference(1)"}));
    w<QPushButton>("pushButton_2")->click();
    QCOMPARE(signalLog->take(), QStringList({"YisRecover(1,2)"}));

    radio("radioButton_6")->click(); // unlock: back to Y0
    QCOMPARE(signalLog->take(), QStringList({"y0Reference(1)"}));
    w<QPushButton>("pushButton_2")->click();
    QCOMPARE(signalLog->take(), QStringList({"YisRecover(0,0)"}));
}

void TestVernier::distanceEdits()
{
    radio("radioButton")->click();
    radio("radioButton_2")->click();
    radio("radioButton_5")->click();
    signalLog->take();

    // The distance is a number: letters are refused as they are typed, and an empty field counts
    // as 0: the pair is locked at distance 0.
    QLineEdit *edit = w<QLineEdit>("lineEdit_16");
    edit->clear();
    // The keys can arrive only because the pair is locked: a disabled widget ignores key events,
    // and this field is enabled by the lock.
    QTest::keyClicks(edit, "abc");
    QCOMPARE(edit->text(), QString());
    QTest::keyClick(edit, Qt::Key_Return);
    // Locking stored the field's initial 10, so a 0 here proves that Enter wrote the empty field
    // as 0. Enter then sends the same signal as the X reset button, with 1 for the locked pair.
    QCOMPARE(m_parameter._DATACURVE.XDistance, 0.0f);
    QCOMPARE(signalLog->take(), QStringList({"XisRecover(1)"}));

    // The text alone changes nothing until Enter.
    edit->setText("12");
    QCOMPARE(m_parameter._DATACURVE.XDistance, 0.0f);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(m_parameter._DATACURVE.XDistance, 12.0f);

    radio("radioButton_4")->click();
    radio("radioButton_3")->click();
    radio("radioButton_6")->click();
    signalLog->take();
    // A negative distance is accepted as it stands. The keypad's Enter key is used this time and
    // must work like Return. The reported axis is 0 because no other reference was chosen after
    // locking.
    w<QLineEdit>("lineEdit_17")->setText("-3");
    QTest::keyClick(w<QLineEdit>("lineEdit_17"), Qt::Key_Enter);
    QCOMPARE(m_parameter._DATACURVE.YDistance, -3.0f);
    QCOMPARE(signalLog->take(), QStringList({"YisRecover(1,0)"}));
}

// Showing the panel switches on the cursors that are still off. Hiding keeps all switches as they
// are, so a second show has nothing to report; closing, by contrast, releases both locks and turns
// every cursor off.
void TestVernier::showAndClose()
{
    radio("radioButton_2")->click(); // XB already on: showing does not report it again
    signalLog->take();
    v->show();
    QCOMPARE(signalLog->take(), QStringList({"isXA(1)", "isYA(1)", "isYB(1)"}));
    for (const char *n : {"radioButton", "radioButton_2", "radioButton_4", "radioButton_3"})
        QVERIFY(radio(n)->isChecked());
    v->hide();
    v->show();
    QVERIFY(signalLog->take().isEmpty());

    radio("radioButton_5")->click();
    radio("radioButton_6")->click();
    radio("radioButton_12")->click();
    signalLog->take();
    v->close();
    QVERIFY(!v->isVisible());
    // The order is fixed: the X pair first, then YA and YB. Each Y cursor going off first sends
    // the reference back to Y0, so y0Reference appears twice although the axis has already
    // returned after the first one.
    QCOMPARE(signalLog->take(), QStringList({"isXA(0)", "isXB(0)", "y0Reference(1)", "isYA(0)",
                                             "y0Reference(1)", "isYB(0)"}));
    QCOMPARE(m_parameter._DATACURVE.XDistanceOn, quint8(0));
    QCOMPARE(m_parameter._DATACURVE.YDistanceOn, quint8(0));
    QCOMPARE(m_parameter._DATACURVE.YReferenceAxis, quint16(0));
    QVERIFY(!radio("radioButton_12")->isEnabled());
    QVERIFY(radio("radioButton_11")->isChecked());
    for (const char *n : {"radioButton", "radioButton_2", "radioButton_4", "radioButton_3",
                          "radioButton_5", "radioButton_6"})
        QVERIFY(!radio(n)->isChecked());
}

void TestVernier::settingButtonOpensStyleDialog()
{
    // The same dialog object is opened twice, so one spy covers both runs: 取消 must leave the count
    // at 0 and 确认 must raise it to 1.
    QSignalSpy finished(v->settingDialog, &vernierSettingDialog::_finished);
    answerer->answer("取消");
    w<QPushButton>("pushButton_3")->click();
    QCOMPARE(answerer->seen(), QStringList({"vernierSettingDialog|测量游标设置"}));
    QVERIFY(!v->settingDialog->isVisible());
    QCOMPARE(finished.count(), 0);
    answerer->answer("确认");
    w<QPushButton>("pushButton_3")->click();
    QCOMPARE(finished.count(), 1);
}

void TestVernier::pick(vernierSettingDialog *d, const char *name, const QColor &colour)
{
    // The hook runs for whatever dialog is shown, hence the cast. The colour is captured by value
    // because the hook stays installed after pick() returns. A failing QCOMPARE in here leaves
    // just the lambda, so the chooser is still answered below.
    answerer->onShown = [colour](QWidget *box) {
        if (auto *chooser = qobject_cast<QColorDialog *>(box)) {
            QCOMPARE(chooser->currentColor(), QColor(Qt::blue)); // always starts at blue
            if (colour.isValid())
                chooser->setCurrentColor(colour);
        }
    };
    // An invalid colour asks for a cancelled chooser. Checking afterwards that no answer is
    // pending proves that the click really opened a chooser and used the reply.
    answerer->answer(colour.isValid() ? "OK" : "Cancel");
    d->findChild<QPushButton *>(name)->click();
    QCOMPARE(answerer->pending(), 0);
}

// Reads a fixed colour group, so the result does not depend on whether the dialog is the active
// window during the test run.
static QColor swatchColour(QWidget *d, const char *name)
{
    return d->findChild<QPushButton *>(name)->palette().color(QPalette::Inactive, QPalette::Button);
}

// Follows one colour through its three places: the swatch, the store and the pens on the plot. A
// pick reaches the first two at once, and the plot changes on 确认. 取消 does not undo the stored
// pick, which is why the reopened dialog shows it.
void TestVernier::styleDialogCancelAndOk()
{
    ScopeHarness h;
    h.resize(1000, 600);
    h.show();
    h.setVernier(); // the cursors exist once the panel has been shown
    vernierSettingDialog *d = h.vernier->settingDialog;
    QSignalSpy finished(d, &vernierSettingDialog::_finished);
    QCOMPARE(d->windowTitle(), QString("测量游标设置"));

    d->show();
    QCOMPARE(swatchColour(d, "pushButton"), QColor(Qt::blue));   // X line
    QCOMPARE(swatchColour(d, "pushButton_1"), QColor(Qt::red));  // X selected
    QCOMPARE(swatchColour(d, "pushButton_5"), QColor(Qt::white)); // Y background
    QCOMPARE(d->findChild<QSlider *>("horizontalSlider_2")->value(), 2);

    // Red for the X line, then 取消: stored at once, not applied, not announced.
    pick(d, "pushButton", QColor(Qt::red));
    QCOMPARE(m_parameter._Cursor.VernierXLineColor, QColor(Qt::red));
    pick(d, "pushButton_4", QColor()); // cancelled chooser: nothing changes
    QCOMPARE(m_parameter._Cursor.VernierYLineColor, QColor(Qt::blue));
    QCOMPARE(swatchColour(d, "pushButton_4"), QColor(Qt::blue));
    d->findChild<QPushButton *>("pushButton_9")->click();
    QVERIFY(!d->isVisible());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(h.plot->lineXA->vLine->pen().color(), QColor(Qt::blue));

    // Reopened it shows the red pick; 确认 applies it to both X cursors and their labels.
    d->show();
    QCOMPARE(swatchColour(d, "pushButton"), QColor(Qt::red));
    d->findChild<QPushButton *>("pushButton_8")->click();
    QVERIFY(!d->isVisible());
    QCOMPARE(finished.count(), 1);
    for (MzcTraceLine *l : {h.plot->lineXA, h.plot->lineXB})
        QCOMPARE(l->vLine->pen().color(), QColor(Qt::red));
    QCOMPARE(h.plot->textXB->color(), QColor(Qt::red));
    // The Y cursors were repainted from a stored colour that is still blue, because their chooser
    // was cancelled.
    QCOMPARE(h.plot->lineYA->hLine->pen().color(), QColor(Qt::blue));

    // 确认 without a change still announces; the next show or hide of a cursor writes its look back.
    d->show();
    d->findChild<QPushButton *>("pushButton_8")->click();
    QCOMPARE(finished.count(), 2);
    // Writing straight to the store skips 确认, so the cursor keeps its blue pen. setLine(-3) then
    // copies that blue over the green.
    m_parameter._Cursor.VernierYLineColor = Qt::green;
    h.plot->setLine(-3);
    QCOMPARE(m_parameter._Cursor.VernierYLineColor, QColor(Qt::blue));
}

void TestVernier::styleDialogWidthsAndAlpha()
{
    ScopeHarness h;
    h.setVernier();
    vernierSettingDialog *d = h.vernier->settingDialog;
    d->show();

    // Every value the slider passes is written at once.
    QSlider *s = d->findChild<QSlider *>("horizontalSlider");
    QCOMPARE(s->value(), 2);
    QList<int> seen;
    // Connected after the dialog's own handler, so this lambda runs second and reads the store
    // rather than the signal's argument. It thereby proves that the width is already written when
    // the signal passes on.
    connect(s, &QSlider::valueChanged, this, [&] { seen << m_parameter._Cursor.VernierXLineWidth; });
    for (int i = 0; i < 4; ++i)
        s->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Four steps from 2 give three changes, 3, 4 and 5. The fourth step meets the maximum, and a
    // slider emits nothing when its value stays the same.
    QCOMPARE(seen, QList<int>({3, 4, 5}));
    QCOMPARE(s->value(), 5);

    // A width outside 1..5 in the store is clamped when shown, and written back.
    d->hide();
    // The dialog is hidden first because show() on a visible window does nothing, and the new
    // width would go unread.
    m_parameter._Cursor.VernierYLineWidth = 9;
    d->show();
    QCOMPARE(m_parameter._Cursor.VernierYLineWidth, 5);

    // A colour with transparency keeps its alpha up to the cursors' label brushes.
    const QColor glass(255, 255, 0, 90);
    // QColor comparison includes alpha, so an opaque yellow would fail the checks that follow.
    pick(d, "pushButton_5", glass);
    QCOMPARE(m_parameter._Cursor.VernierYBackColor, glass);
    d->findChild<QPushButton *>("pushButton_8")->click();
    QCOMPARE(h.plot->textYA->brush().color(), glass);
    // This width comes from the slider steps above: one 确认 applies the X width together with the Y
    // background.
    QCOMPARE(h.plot->lineXB->vLine->pen().width(), 5);
}

void TestVernier::harnessEndToEnd()
{
    ScopeHarness h;
    h.resize(1200, 600);
    h.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h));
    MzcCustomPlot *p = h.plot;
    const char *labels[] = {"Y0 速度(rpm)", "Y1 转矩(%)", "Y2 位置(p)", "Y3 电流(A)"};
    // Gives each Y axis a curve of its own size, 8000 divided by k + 1, so the amplitudes are
    // 8000, 4000, about 2667 and 2000. The x values run from 0 to 4096 in steps of 16.
    for (int k = 0; k < 4; ++k) {
        QCPAxis *a = PlotTest::axis(p, QString("Y%1").arg(k));
        a->setLabel(labels[k]);
        QCPGraph *g = p->addGraph(PlotTest::axis(p, "X"), a);
        g->setPen(QPen(QColor::fromHsv(k * 80, 220, 180), 1.5));
        for (int i = 0; i <= 4096; i += 16)
            g->addData(i, 8000 * std::sin(i / 500.0 + k) / (k + 1));
    }
    p->replot();

    // Showing the panel brings all four cursors and fills the read-outs.
    h.setVernier();
    QVERIFY(p->lineXA && p->lineXB && p->lineYA && p->lineYB);
    Vernier *panel = h.vernier;
    auto field = [&](const char *n) { return panel->findChild<QLineEdit *>(n)->text(); };
    // The X cursors start at one and two thirds of 4096. The difference reads 1365.34 and not
    // 1365.33 because it is taken from the rounded texts, 2730.67 - 1365.33.
    QCOMPARE(field("lineEdit"), QString("1365.33"));
    QCOMPARE(field("lineEdit_2"), QString("2730.67"));
    QCOMPARE(field("lineEdit_3"), QString("1365.34"));
    QCOMPARE(field("lineEdit_4"), QString("-3333.33"));
    QCOMPARE(field("lineEdit_6"), QString("6666.66")); // from the texts -3333.33 and 3333.33

    // Locking X at 100 puts XB 100 ms after XA; the panel reads the distance.
    panel->findChild<QLineEdit *>("lineEdit_16")->setText("100");
    panel->findChild<QRadioButton *>("radioButton")->click();
    panel->findChild<QRadioButton *>("radioButton")->click(); // XA off and on again
    panel->findChild<QRadioButton *>("radioButton_5")->click();
    QCOMPARE(p->valueXB, p->valueXA + 100);
    QCOMPARE(field("lineEdit_3"), QString("100.00"));

    // The locked pair is picked up with one click and dragged together.
    p->replot();
    PlotTest::click(p, PlotTest::onVertical(p, p->valueXA));
    QVERIFY(p->lineXB->vLine->selected());
    PlotTest::moveMouse(p, PlotTest::onVertical(p, 2000));
    // The mouse moves in whole pixels, so the cursor lands near 2000 and not exactly on it. The
    // distance must nevertheless stay at 100.00.
    QVERIFY(qAbs(p->valueXA - 2000) < 5);
    QCOMPARE(field("lineEdit_3"), QString("100.00"));
    // The second click puts the pair down, so later steps do not start with it still following the
    // mouse.
    PlotTest::click(p, PlotTest::onVertical(p, p->valueXA));

    // Y locked at 2000 on Y2 and recovered: YB is 2000 above YA on Y2.
    panel->findChild<QLineEdit *>("lineEdit_17")->setText("2000");
    panel->findChild<QRadioButton *>("radioButton_6")->click();
    panel->findChild<QRadioButton *>("radioButton_13")->click();
    // Lock, axis and reset are needed in this order: the axis buttons are disabled before the
    // lock, and the reset reports the axis chosen last. YA then reads -5000 on Y2, which puts YB
    // at -3000.
    panel->findChild<QPushButton *>("pushButton_2")->click();
    QCOMPARE(p->lineYA->hLine->point1->valueAxis(), PlotTest::axis(p, "Y2"));
    QCOMPARE(field("lineEdit_10"), QString("-5000.00"));
    QCOMPARE(field("lineEdit_12"), QString("2000.00"));
    p->replot();

    // Screenshot: the plot with its four cursors and labels above the panel.
    QImage shot(1200, 600 + panel->height(), QImage::Format_ARGB32);
    shot.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved.
        QPainter painter(&shot);
        painter.drawPixmap(0, 0, h.grab());
        painter.drawPixmap(0, 600, panel->grab());
    }
    TestSupport::saveShot(shot, "cursor_harness.png");

    // Closing the panel hides every cursor and zeroes the read-outs.
    panel->close();
    QVERIFY(!p->lineXA->vLine->visible() && !p->lineYB->hLine->visible());
    // The read-outs now show 0.00, the two-decimal form of a value passed to the panel, and not
    // the bare texts the form starts with.
    QCOMPARE(field("lineEdit"), QString("0.00"));
    QCOMPARE(field("lineEdit_3"), QString("0.00"));
    QCOMPARE(field("lineEdit_15"), QString("0.00"));
    QCOMPARE(p->lineYA->hLine->point1->valueAxis(), PlotTest::axis(p, "Y0"));
}

// QTEST_MAIN creates the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestVernier)
#include "tst_vernier.moc"
