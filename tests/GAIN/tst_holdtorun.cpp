// The run buttons of every motion window against the simulated drive: the motor runs only while
// the operator's hand is on a button, every way a hold ends leaves the drive with the window's
// standing word, the E-stop key works wherever the focus would not take the letter, and no
// motion starts while the E-stop is engaged.

#include "System/motionsafety.h"
#include "motionwindows.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace
{
struct Word
{
    int reg;
    int value;
};

// What the drive gets from a window: the run word of a direction and the word a let-go asks for.
Word runWord(const QString &which, int direction)
{
    if (which == "JogAndGain")
        return {0x2F0B, direction};
    return {which == "JogTest" ? 0x1202 : 0x1203, direction == 1 ? 0x11 : 0x21};
}

Word standingWord(const QString &which)
{
    if (which == "JogAndGain")
        return {0x2F0B, 0};
    return {which == "JogTest" ? 0x1202 : 0x1203, 1};
}

// Hidden or stopped by the E-stop, the window also switches the servo off: the stronger word.
Word servoOffWord(const QString &which)
{
    if (which == "JogAndGain")
        return {0x2F0B, 0};
    return {which == "JogTest" ? 0x1202 : 0x1203, which == "JogTest" ? 0x80 : 0};
}

bool isRunWord(const QString &which, const DriveSim::Request &r)
{
    return r.value == runWord(which, 1).value || r.value == runWord(which, 2).value;
}

// Opens a box while the press is being delivered, before the button sees it, and lets the mouse
// go under the box: a cell editor's refusal as the focus leaves it does just that.
class BoxInThePress : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && !done) {
            done = true;
            QMessageBox::warning(static_cast<QWidget *>(watched)->window(), "box", "opened by the press");
        }
        return false;
    }
    bool done = false;
};
} // namespace

class tst_holdtorun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(inertia);
        answerer.setDefaultAnswer("OK");
        // A box opened by a press is answered only after the mouse has been let go under it.
        answerer.onShown = [](QWidget *box) {
            if (QGuiApplication::mouseButtons() & Qt::LeftButton)
                QTest::mouseRelease(box->windowHandle(), Qt::LeftButton);
        };
    }
    void cleanup()
    {
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            if (dlg && dlg->windowHandle())
                QTest::mouseRelease(dlg->windowHandle(), Qt::LeftButton);
        dlg.reset();
        rig.stop();
        if (MotionSafety::eStopEngaged())
            MotionSafety::releaseEStop();
        m_parameter._EStop.ReleaseRequest = false;
    }

    void everyLetGoLeavesTheStandingWord_data();
    void everyLetGoLeavesTheStandingWord();
    void eStopKeyUnlessTheLetterIsTyped_data();
    void eStopKeyUnlessTheLetterIsTyped();
    void noMotionStartsDuringTheEStop_data();
    void noMotionStartsDuringTheEStop();

private:
    bool waitForWrite(Word word, int from, int ms = 30000)
    {
        return TestSupport::waitUntil([&] {
            for (const DriveSim::Request &r : rig.writes(quint16(word.reg), from))
                if (r.value == word.value)
                    return true;
            return false;
        }, ms);
    }

    GainRig rig;
    ModalAnswerer answerer;
    std::unique_ptr<QDialog> dlg;
};

void tst_holdtorun::everyLetGoLeavesTheStandingWord_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("how");
    for (const char *which : {"JogTest", "JogAndGain", "GainRun"}) {
        for (int direction : {1, 2})
            QTest::newRow(qPrintable(QString("%1 %2, release").arg(which).arg(direction)))
                << which << direction << "release";
        for (const char *how : {"box opened by the press", "box during the hold", "deactivation", "hide",
                                "focus loss", "E-stop"})
            QTest::newRow(qPrintable(QString("%1, %2").arg(which, how))) << which << 2 << how;
    }
}

// The button is pressed through the window system, as a mouse does it. Whatever ends the hold,
// the drive gets the window's standing word (or, when the window also switches the servo off,
// that stronger word), and no run word comes after it.
void tst_holdtorun::everyLetGoLeavesTheStandingWord()
{
    QFETCH(QString, which);
    QFETCH(int, direction);
    QFETCH(QString, how);
    QVERIFY(rig.open());
    dlg.reset(MotionWindows::create(which, rig));
    QDialog *window = dlg.get();
    QVERIFY(MotionWindows::bringUp(window));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    if (which != "JogAndGain")
        QVERIFY(waitForWrite(standingWord(which), 0));

    QPushButton *run = MotionWindows::runButton(window, direction);
    const QPoint at = run->mapTo(window, run->rect().center());
    const Word running = runWord(which, direction);
    BoxInThePress boxInThePress;
    const bool pressBox = how == "box opened by the press";
    if (pressBox)
        run->installEventFilter(&boxInThePress);
    const int pressed = rig.logSize();
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);

    if (pressBox) {
        QVERIFY(boxInThePress.done);
        QVERIFY(rig.waitForCycles(3));
        for (const DriveSim::Request &r : rig.writes(quint16(running.reg), pressed))
            QVERIFY2(!isRunWord(which, r), "a press delivered after its release runs the motor");
        QVERIFY(!run->isDown());
        return;
    }
    QVERIFY(waitForWrite(running, pressed));

    const int from = rig.logSize();
    Word stop = standingWord(which);
    if (how == "release") {
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    } else if (how == "box during the hold") {
        QMessageBox::information(window, "box", "over the held button");
    } else if (how == "deactivation") {
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(window, &deactivate);
    } else if (how == "hide") {
        window->hide();
        stop = servoOffWord(which);
    } else if (how == "focus loss") {
        const char *other = which == "JogTest" ? "lineEdit_JogV" : which == "JogAndGain" ? "tableWidget"
                                                                                          : "radioButton_EnaOff";
        child<QWidget>(window, other)->setFocus(Qt::TabFocusReason);
    } else {
        MotionSafety::engageEStop();
        MotionWindows::eStop(window);
        stop = servoOffWord(which);
    }
    QVERIFY(!run->isDown());
    QVERIFY2(waitForWrite(stop, from), "no stop word after the let-go");
    QVERIFY(rig.waitForCycles(2));
    bool stopped = false;
    for (const DriveSim::Request &r : rig.writes(quint16(running.reg), from)) {
        if (stopped)
            QVERIFY2(!isRunWord(which, r), qPrintable(QString("run word 0x%1 after the stop").arg(r.value, 0, 16)));
        stopped = stopped || (r.address == stop.reg && r.value == stop.value);
    }
}

void tst_holdtorun::eStopKeyUnlessTheLetterIsTyped_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<bool>("eStop");
    QTest::newRow("JOG test speed field") << "JogTest" << "lineEdit_JogV" << true;
    QTest::newRow("JOG test acceleration field") << "JogTest" << "lineEdit_JogA" << true;
    QTest::newRow("JOG test switch") << "JogTest" << "radioButton_EnaOn" << true;
    QTest::newRow("JOG test free-text field") << "JogTest" << "freeText" << false;
    QTest::newRow("wizard number cell editor") << "JogAndGain" << "tableWidget" << true;
    QTest::newRow("wizard spin box") << "JogAndGain" << "spinBox" << true;
    QTest::newRow("wizard decimal spin box") << "JogAndGain" << "doubleSpinBox" << true;
    QTest::newRow("wizard choice box") << "JogAndGain" << "comboBox_3" << true;
    QTest::newRow("test run final ratio") << "GainRun" << "lineEdit_finalRatio" << true;
    QTest::newRow("test run switch") << "GainRun" << "radioButton_EnaOff" << true;
    QTest::newRow("frequency response amplitude") << "MechanicalCharacteristic" << "lineEdit_3" << true;
}

// "T" with the focus in each kind of widget of each motion window: the E-stop, unless the widget
// would type the letter.
void tst_holdtorun::eStopKeyUnlessTheLetterIsTyped()
{
    QFETCH(QString, which);
    QFETCH(QString, widget);
    QFETCH(bool, eStop);
    QVERIFY(rig.start());
    QAction action("E-STOP");
    action.setShortcut(QKeySequence("T"));
    int stops = 0;
    connect(&action, &QAction::triggered, [&] { ++stops; });
    MotionSafety::installEStopKey(&action);

    dlg.reset(MotionWindows::create(which, rig));
    QDialog *window = dlg.get();
    if (widget == "freeText")
        (new QLineEdit(window))->setObjectName("freeText");
    window->show();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget *target = child<QWidget>(window, qPrintable(widget));
    if (auto *table = qobject_cast<QTableWidget *>(target)) {
        table->setCurrentCell(0, 1);
        table->editItem(table->item(0, 1));
    } else {
        target->setFocus(Qt::TabFocusReason);
    }
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    auto *line = qobject_cast<QLineEdit *>(focus);
    const QString before = line ? line->text() : QString();
    QTest::keyClick(focus, Qt::Key_T);

    QCOMPARE(stops, eStop ? 1 : 0);
    if (line)
        QCOMPARE(line->text().contains('t'), !eStop);
}

void tst_holdtorun::noMotionStartsDuringTheEStop_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::newRow("JOG test servo on") << "JogTest" << "servo on" << 0x1202 << 1;
    QTest::newRow("wizard servo on") << "JogAndGain" << "servo on" << 0x2F08 << 1;
    QTest::newRow("test run on") << "GainRun" << "servo on" << 0x1203 << 1;
    QTest::newRow("frequency test") << "MechanicalCharacteristic" << "pushButton_3" << 0x2F36 << 1;
}

// With the E-stop engaged a motion start is refused with a box; at the E-stop's release the drive
// gets only the release.
void tst_holdtorun::noMotionStartsDuringTheEStop()
{
    QFETCH(QString, which);
    QFETCH(QString, start);
    QFETCH(int, reg);
    QFETCH(int, value);
    QVERIFY(rig.open());
    dlg.reset(MotionWindows::create(which, rig));
    QDialog *window = dlg.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QAbstractButton *button = start == "servo on" ? MotionWindows::servoOn(window)
                                                  : child<QAbstractButton>(window, qPrintable(start));
    QVERIFY(TestSupport::waitUntil([&] { return button->isEnabled(); }, 30000));

    MotionSafety::engageEStop();
    QVERIFY(waitForWrite({0x0D05, 1}, 0));
    const int from = rig.logSize();
    const int boxes = answerer.seen().size();
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen().size(), boxes + 1, 10000);
    QVERIFY2(answerer.seen().last().contains("软急停"), qPrintable(answerer.seen().last()));
    QVERIFY(rig.waitForCycles(1));

    MotionSafety::releaseEStop();
    QVERIFY(waitForWrite({0x0D05, 0}, from));
    QVERIFY(rig.waitForCycles(2));
    for (const DriveSim::Request &r : rig.writes(quint16(reg), from))
        QVERIFY2(r.value != value, "a start asked for during the E-stop reached the drive");
}

QTEST_MAIN(tst_holdtorun)
#include "tst_holdtorun.moc"
