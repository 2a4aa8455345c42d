// The run buttons of every motion window against the simulated drive: the motor runs only while
// the operator's hand is on a button, every way a hold ends leaves the drive with the window's
// standing word, the E-stop key works wherever the focus would not take the letter, and no
// motion starts while the E-stop is engaged.

#include "System/holdtorun.h"
#include "System/motionsafety.h"
#include "motionwindows.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRandomGenerator>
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
        other.reset();
        rig.stop();
        if (MotionSafety::eStopEngaged())
            MotionSafety::releaseEStop();
        m_parameter._EStop.ReleaseRequest = false;
    }

    void randomHandsRunOnlyBetweenAPressAndItsLetGo();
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

    // A field of the window that takes the focus, away from the run buttons.
    static const char *focusField(const QString &which)
    {
        return which == "JogTest" ? "lineEdit_JogV" : which == "JogAndGain" ? "tableWidget" : "radioButton_EnaOff";
    }

    GainRig rig;
    ModalAnswerer answerer;
    std::unique_ptr<QDialog> dlg;
    std::unique_ptr<QWidget> other;
};

// The hold-to-run object alone, on a window of two run buttons and a field, driven through the
// window system by random hands: presses, moves with the button held (over the button, off it
// and back), releases, another window activated, a modal box, the E-stop, the window hidden and
// the focus moved. After every step the motor runs only if a real press armed that direction and
// no let-go has come since; a press on a run button of an active window always runs.
void tst_holdtorun::randomHandsRunOnlyBetweenAPressAndItsLetGo()
{
    QDialog window;
    window.resize(300, 120);
    QPushButton *buttons[3] = {nullptr, new QPushButton("L", &window), new QPushButton("R", &window)};
    auto *field = new QLineEdit(&window);
    auto *secondField = new QLineEdit(&window);
    buttons[1]->setGeometry(10, 10, 80, 80);
    buttons[2]->setGeometry(100, 10, 80, 80);
    field->setGeometry(200, 10, 90, 30);
    secondField->setGeometry(200, 50, 90, 30);
    int running = 0;
    HoldToRun hold(&window, [&](int direction) { running = direction; return true; }, [&](int) { running = 0; });
    for (int d : {1, 2}) {
        buttons[d]->setFocusPolicy(Qt::NoFocus);
        hold.addButton(buttons[d], d);
        connect(buttons[d], &QPushButton::pressed, [&hold, d] { hold.press(d); });
        connect(buttons[d], &QPushButton::released, [&hold, d] { hold.release(d); });
    }
    QWidget other;
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // A field has the focus from the start, so a focus step always moves it.
    field->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(field->hasFocus());

    // TEST_SEED repeats a run whose seed a failure printed.
    const quint32 seed = qEnvironmentVariableIsSet("TEST_SEED") ? quint32(qEnvironmentVariableIntValue("TEST_SEED"))
                                                               : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    int armed = 0;     // the direction a real press armed, until the first let-go
    int grabbed = 0;   // the run button that took the mouse press, while the mouse is down
    bool down = false; // the mouse's left button
    QStringList steps;
    const QPoint centre[3] = {{}, buttons[1]->geometry().center(), buttons[2]->geometry().center()};
    for (int step = 0; step < 400; ++step) {
        const int event = random.bounded(8);
        QWindow *handle = window.windowHandle();
        if (event == 0 && !down) {
            const int target = random.bounded(3);
            // The press that activates the window comes after the activation.
            QApplication::setActiveWindow(&window);
            QTRY_VERIFY(QApplication::activeWindow() == &window);
            const QPoint at = target ? centre[target] : field->geometry().center();
            QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
            down = true;
            grabbed = target;
            armed = target;
            steps << QString("press %1").arg(target);
            if (target)
                QVERIFY2(running == target, qPrintable(QString("seed %1: a press did not run; %2")
                                                           .arg(seed).arg(steps.join(", "))));
        } else if (event == 1 && down) {
            // Over the grabbing button, a few pixels off its centre, or off it: the button takes
            // leaving it for its release.
            const bool off = random.bounded(3) == 0;
            const QPoint at = (grabbed ? centre[grabbed] : field->geometry().center())
                              + (off ? QPoint(0, 100) : QPoint(random.bounded(-5, 6), random.bounded(-5, 6)));
            QTest::mouseMove(handle, at);
            if (off)
                armed = 0;
            steps << (off ? "move off" : "move over");
        } else if (event == 2 && down) {
            QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier,
                                grabbed ? centre[grabbed] : field->geometry().center());
            down = false;
            armed = 0;
            steps << "release";
        } else if (event == 3) {
            other.show();
            QApplication::setActiveWindow(&other);
            QTRY_VERIFY(QApplication::activeWindow() == &other);
            armed = 0;
            steps << "another window";
        } else if (event == 4) {
            QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Information, "box", "over the window",
                                                        QMessageBox::Ok, &window);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            QTRY_VERIFY(!box || QApplication::activeWindow() == box);
            if (box)
                box->close();
            armed = 0;
            steps << "box";
        } else if (event == 5) {
            hold.letGo();
            armed = 0;
            steps << "E-stop";
        } else if (event == 6) {
            window.hide();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            armed = 0;
            steps << "hidden";
        } else if (event == 7 && window.isActiveWindow()) {
            // From the field that has it to the other one (the buttons take no focus).
            QLineEdit *to = field->hasFocus() ? secondField : field;
            to->setFocus(Qt::TabFocusReason);
            QVERIFY2(to->hasFocus(), qPrintable(QString("seed %1: the focus did not move").arg(seed)));
            armed = 0;
            steps << "focus";
        }
        QApplication::processEvents();
        QVERIFY2(running == 0 || running == armed,
                 qPrintable(QString("seed %1: the motor runs %2 after %3").arg(seed).arg(running).arg(steps.join(", "))));
        QVERIFY2(!running || (buttons[1]->isDown() == (running == 1) && buttons[2]->isDown() == (running == 2)),
                 qPrintable(QString("seed %1: held button drawn wrong after %2").arg(seed).arg(steps.join(", "))));
    }
    if (down)
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton);
}

void tst_holdtorun::everyLetGoLeavesTheStandingWord_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("how");
    for (const char *which : {"JogTest", "JogAndGain", "GainRun"}) {
        for (int direction : {1, 2})
            QTest::newRow(qPrintable(QString("%1 %2, release").arg(which).arg(direction)))
                << which << direction << "release";
        for (const char *how : {"box opened by the press", "box during the hold", "deactivation",
                                "another window activated", "hide", "focus loss", "Tab key", "E-stop"})
            QTest::newRow(qPrintable(QString("%1, %2").arg(which, how))) << which << 2 << how;
    }
}

// The button is pressed through the window system, as a mouse does it. Whatever ends the hold,
// the drive gets the window's standing word (or, when the window also switches the servo off,
// that stronger word), and no run word comes after it: also not when the hand, still on the mouse
// button, moves it a few pixels over the run button after a let-go it did not make itself.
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
    if (how == "Tab key")
        child<QWidget>(window, focusField(which))->setFocus(Qt::MouseFocusReason);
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
    } else if (how == "another window activated") {
        other.reset(new QWidget);
        other->show();
        QApplication::setActiveWindow(other.get());
        QVERIFY(QTest::qWaitForWindowActive(other.get()));
    } else if (how == "Tab key") {
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    } else if (how == "hide") {
        window->hide();
        stop = servoOffWord(which);
    } else if (how == "focus loss") {
        child<QWidget>(window, focusField(which))->setFocus(Qt::TabFocusReason);
    } else {
        MotionSafety::engageEStop();
        MotionWindows::eStop(window);
        stop = servoOffWord(which);
    }
    QVERIFY(!run->isDown());
    QVERIFY2(waitForWrite(stop, from), "no stop word after the let-go");
    if (how != "release" && how != "hide") {
        QTest::mouseMove(window->windowHandle(), at + QPoint(3, 2));
        QTest::mouseMove(window->windowHandle(), at + QPoint(-2, 3));
    }
    QVERIFY(rig.waitForCycles(2));
    bool stopped = false;
    for (const DriveSim::Request &r : rig.writes(quint16(running.reg), from)) {
        if (stopped)
            QVERIFY2(!isRunWord(which, r), qPrintable(QString("run word 0x%1 after the stop").arg(r.value, 0, 16)));
        stopped = stopped || (r.address == stop.reg && r.value == stop.value);
    }
    QVERIFY2(!run->isDown(), "the run button is drawn held");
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
