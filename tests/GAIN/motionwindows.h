#ifndef MOTIONWINDOWS_H
#define MOTIONWINDOWS_H

// The windows that can enable the servo or start motion, brought up against the simulated drive
// as a user does it, and their run buttons.

#include "GAIN/jogandgain.h"
#include "GAIN/jogtest.h"
#include "InertiaIdentification/gainrun.h"
#include "MechanicalCharacteristic/mechanicalcharacteristic.h"
#include "gainrig.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace MotionWindows
{
// A new window of the kind `which` ("JogTest", "JogAndGain", "GainRun", "MechanicalCharacteristic")
// on the rig's link, not yet shown.
inline QDialog *create(const QString &which, GainRig &rig)
{
    if (which == "JogTest")
        return new JogTest(rig.dialog);
    if (which == "JogAndGain") {
        auto *wizard = new JogAndGain;
        QObject::connect(rig.dialog->myThread, &MyThread::readJogGainParaFinish, wizard,
                         &JogAndGain::readJogGainParaFinish);
        return wizard;
    }
    if (which == "GainRun")
        return new GainRun(rig.dialog);
    return new MechanicalCharacteristic;
}

// The window's ON for the servo (the wizard's "伺服使能ON", the others' switch).
inline QAbstractButton *servoOn(QDialog *window)
{
    if (qobject_cast<JogAndGain *>(window))
        return child<QPushButton>(window, "pushButton_5");
    return child<QRadioButton>(window, "radioButton_EnaOn");
}

// Shows the window and brings it to its state of motion: servo on, the wizard's JOG buttons
// enabled, the test run on; the frequency-response window is only shown. False when the drive
// does not get there.
inline bool bringUp(QDialog *window)
{
    window->show();
    if (qobject_cast<JogAndGain *>(window)) {
        auto *on = child<QPushButton>(window, "pushButton_5");
        if (!TestSupport::waitUntil([&] { return on->isEnabled(); }, 30000))
            return false;
        on->click();
        auto *reverse = child<QPushButton>(window, "pushButton_8");
        if (!TestSupport::waitUntil([&] { return reverse->isEnabled(); }, 30000))
            return false;
    } else if (qobject_cast<JogTest *>(window)) {
        QTest::mouseClick(servoOn(window), Qt::LeftButton);
    } else if (qobject_cast<GainRun *>(window)) {
        servoOn(window)->click();
    }
    QApplication::setActiveWindow(window);
    return true;
}

// The run button of one direction: 1 forward (JOG test left, JOG+), 2 reverse.
inline QPushButton *runButton(QDialog *window, int direction)
{
    if (qobject_cast<JogAndGain *>(window))
        return child<QPushButton>(window, direction == 1 ? "pushButton_7" : "pushButton_8");
    return child<QPushButton>(window, direction == 1 ? "pushButton_L" : "pushButton_R");
}

// The window's end when the E-stop is pressed, as the main window asks for it.
inline void eStop(QDialog *window)
{
    if (auto *jog = qobject_cast<JogTest *>(window))
        jog->stopMotion();
    else if (auto *wizard = qobject_cast<JogAndGain *>(window))
        wizard->stopMotion();
    else if (auto *run = qobject_cast<GainRun *>(window))
        run->stopMotion();
    else if (auto *mc = qobject_cast<MechanicalCharacteristic *>(window))
        mc->stopMotion();
}
} // namespace MotionWindows

#endif // MOTIONWINDOWS_H
