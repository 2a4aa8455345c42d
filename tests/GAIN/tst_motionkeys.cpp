// Enter and Return in every window that can enable the servo or start motion, against the
// simulated drive: no push button is a default or auto-default button, and the keys send the
// drive nothing it was not already getting.

#include "motionwindows.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QtTest>

#include <memory>

namespace
{
// The (register, value) pairs written to the drive from log index `from` on.
QSet<QPair<int, int>> writtenPairs(const GainRig &rig, int from)
{
    QSet<QPair<int, int>> out;
    for (const DriveSim::Request &r : rig.sim->requests().mid(from))
        if (r.function == 0x06 || r.function == 0x10)
            out.insert({r.address, r.value});
    return out;
}
} // namespace

class tst_motionkeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(inertia);
        // The drive's state after the keys is what counts; boxes are not expected, but must
        // not stall the run.
        answerer.setDefaultAnswer("OK");
    }
    void init() { QVERIFY(rig.open()); }
    void cleanup()
    {
        dlg.reset();
        rig.stop();
    }

    void enterStartsNothing_data();
    void enterStartsNothing();
    void refusedSpeedStartsNothing();
    void escapeWhileHeldGoesAway_data();
    void escapeWhileHeldGoesAway();

private:
    // Shows the window `which` and brings it to its state of motion (servo on, test run on,
    // or ready to start a test).
    QDialog *bringUp(const QString &which);

    GainRig rig;
    ModalAnswerer answerer;
    std::unique_ptr<QDialog> dlg;
};

QDialog *tst_motionkeys::bringUp(const QString &which)
{
    dlg.reset(MotionWindows::create(which, rig));
    return MotionWindows::bringUp(dlg.get()) ? dlg.get() : nullptr;
}

void tst_motionkeys::enterStartsNothing_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("JOG test") << "JogTest";
    QTest::newRow("JOG and tuning") << "JogAndGain";
    QTest::newRow("inertia test run") << "GainRun";
    QTest::newRow("frequency response") << "MechanicalCharacteristic";
}

void tst_motionkeys::enterStartsNothing()
{
    QFETCH(QString, which);
    QDialog *window = bringUp(which);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // What the drive gets anyway in this state, over two status passes.
    QVERIFY(rig.waitForCycles(1));
    int from = rig.logSize();
    QVERIFY(rig.waitForCycles(2));
    const QSet<QPair<int, int>> before = writtenPairs(rig, from);

    from = rig.logSize();
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(window, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        if (QWidget *focus = window->focusWidget())
            QTest::keyClick(focus, Qt::Key(key));
    }
    QVERIFY(window->isVisible());
    QVERIFY(rig.waitForCycles(2));
    const QSet<QPair<int, int>> after = writtenPairs(rig, from);
    for (const auto &p : after)
        QVERIFY2(before.contains(p), qPrintable(QString("0x%1 = %2").arg(p.first, 0, 16).arg(p.second)));
    QCOMPARE(int(m_parameter._JogAndGain.JogState), 0);
    QVERIFY(!m_parameter._MC.TestRunning);
    QVERIFY(!m_parameter._Gain.TestRunLeft && !m_parameter._Gain.TestRunRight);
    for (QPushButton *button : window->findChildren<QPushButton *>())
        QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->objectName()));
    dlg->close();
}

// A speed out of range typed with the servo on: the run button's press is refused with a box, and
// neither the press nor the release that follows the box starts the motor.
void tst_motionkeys::refusedSpeedStartsNothing()
{
    QDialog *window = bringUp("JogTest");
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *speed = child<QLineEdit>(window, "lineEdit_JogV");
    speed->setFocus();
    QTest::keyClick(speed, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(speed, "70000");
    auto *reverse = child<QPushButton>(window, "pushButton_R");
    QVERIFY(rig.waitForCycles(1));

    // Through the window system, as a mouse does it: the click takes the focus from the field.
    const QPoint at = reverse->mapTo(window, reverse->rect().center());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen().isEmpty(), 30000);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(rig.waitForCycles(1));
    const int from = rig.logSize();
    QVERIFY(rig.waitForCycles(2));
    for (const DriveSim::Request &r : rig.writes(0x1202, from))
        QVERIFY2(r.value != 0x21, "the motor runs with the button let go");
    QVERIFY(!reverse->isDown());
    QCOMPARE(speed->text(), QString::number(m_parameter._Jog.Speed));
    dlg->close();
}

void tst_motionkeys::escapeWhileHeldGoesAway_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("stopRegister");
    QTest::addColumn<int>("stopValue");
    QTest::newRow("JOG test") << "JogTest" << 0x1202 << 0x80;
    QTest::newRow("JOG and tuning") << "JogAndGain" << 0x2F00 << 40;
    QTest::newRow("inertia test run") << "GainRun" << 0x1203 << 0;
}

// Esc pressed with the mouse still holding a run button, through the window system as a keyboard
// does it: whichever widget has the focus, the window goes away and its stop reaches the drive.
void tst_motionkeys::escapeWhileHeldGoesAway()
{
    QFETCH(QString, which);
    QFETCH(int, stopRegister);
    QFETCH(int, stopValue);
    QDialog *window = bringUp(which);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    if (which != "JogAndGain") {
        // The servo on has reached the drive.
        const quint16 runWord = which == "JogTest" ? 0x1202 : 0x1203;
        QVERIFY(TestSupport::waitUntil([&] { return !rig.writes(runWord, 0).isEmpty(); }, 30000));
    }

    auto *run = child<QPushButton>(window, which == "JogAndGain" ? "pushButton_8" : "pushButton_R");
    const QPoint at = run->mapTo(window, run->rect().center());
    // A click gives the focus to a button that takes it, as the desktop's pointer does.
    if (run->focusPolicy() & Qt::ClickFocus)
        run->setFocus(Qt::MouseFocusReason);
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(run->isDown());
    const int from = rig.logSize();
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    QVERIFY(TestSupport::waitUntil([&] {
        for (const DriveSim::Request &r : rig.writes(quint16(stopRegister), from))
            if (r.value == stopValue)
                return true;
        return false;
    }, 30000));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

QTEST_MAIN(tst_motionkeys)
#include "tst_motionkeys.moc"
