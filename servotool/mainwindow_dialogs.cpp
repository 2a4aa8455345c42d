// The dialogs and the oscilloscope page that other parts of the program provide, as the main
// window creates, wires and opens them. Each has its own small section here: the creator the
// constructor calls (in the order below), the connections that belong to it, and its plain
// QDialog view used by the actions (null while a dialog is not built, so its actions do nothing).
#include "mainwindow.h"

#include "ALARM/alarm.h"
#include "ALARM/didoconfig.h"
#include "GAIN/home.h"
#include "GAIN/jogandgain.h"
#include "GAIN/jogtest.h"
#include "InertiaIdentification/inertiaidentification.h"
#include "MechanicalCharacteristic/mechanicalcharacteristic.h"
#include "Status/servostatus.h"
#include "access/motorconfig.h"
#include "access/paramode.h"
#include "curve/datacurve.h"
#include "para/parawidget.h"
#include "reconnect.h"
#include "serial/mythread.h"
#include "serial/serialportsetup_dialog.h"

#include <QDialog>

// ---- JOG test (GAIN/jogtest) ---------------------------------------------------------------------
void MainWindow::createJogTest()
{
    jogTest = new JogTest(serial, this);
}

QDialog *MainWindow::jogTestDialog() const
{
    return jogTest;
}

// ---- alarm history (ALARM/alarm) -------------------------------------------------------------------
void MainWindow::createAlarmDialog()
{
    alarmDialog = new class alarm(serial, this);
    reconnect(this, &MainWindow::readAlarm, alarmDialog, &alarm::readAlarm);
    reconnect(alarmDialog, &alarm::readFinished, this, &MainWindow::AlarmreadFinished);
}

QDialog *MainWindow::alarmHistoryDialog() const
{
    return alarmDialog;
}

// ---- DI/DO configuration (ALARM/didoconfig) --------------------------------------------------------
void MainWindow::createDidoConfig()
{
    didoConfig = new DIDOConfig(serial, this);
    reconnect(this, &MainWindow::readConfig, didoConfig, &DIDOConfig::readConfig);
}

QDialog *MainWindow::didoDialog() const
{
    return didoConfig;
}

// ---- inertia identification (InertiaIdentification) ------------------------------------------------
void MainWindow::createInertia()
{
    inertia = new InertiaIdentification(serial, this);
    inertia->setWindowModality(Qt::ApplicationModal);
    reconnect(this, &MainWindow::readGain, inertia, &InertiaIdentification::readGain);
}

QDialog *MainWindow::inertiaDialog() const
{
    return inertia;
}

// ---- access level (access/paramode) -----------------------------------------------------------------
void MainWindow::createParaMode()
{
    paraModeDialog = new ParaMode(this);
}

QDialog *MainWindow::paraModeDialogBox() const
{
    return paraModeDialog;
}

// Called for each new parameter page.
void MainWindow::connectParaModeToPage()
{
    reconnect(paraModeDialog, &ParaMode::tableFlash, paraWidget, &parawidget::tableFlash);
}

// ---- status monitor (Status/servostatus) ------------------------------------------------------------
void MainWindow::createServoStatus()
{
    servoStatus = new ServoStatus(serial, this);
    reconnect(this, &MainWindow::ServoStatusclosed, servoStatus, &ServoStatus::ServoStatusClosed);
}

QDialog *MainWindow::servoStatusDialog() const
{
    return servoStatus;
}

// ---- frequency response (MechanicalCharacteristic) --------------------------------------------------
void MainWindow::createMechanical()
{
    mechanical = new MechanicalCharacteristic(this);
    reconnect(serial->myThread, &MyThread::MCCloseOver, mechanical,
              &MechanicalCharacteristic::MCCloseOver);
    reconnect(serial->myThread, &MyThread::warming, mechanical, &MechanicalCharacteristic::GetWarming);
    reconnect(serial->myThread, &MyThread::MCTestFailed, mechanical,
              &MechanicalCharacteristic::MCTestFailed);
}

QDialog *MainWindow::mechanicalDialog() const
{
    return mechanical;
}

// ---- position JOG and auto-tuning (GAIN/jogandgain) -------------------------------------------------
void MainWindow::createJogAndGain()
{
    jogAndGain = new JogAndGain(this);
    reconnect(serial->myThread, &MyThread::readJogGainParaFinish, jogAndGain,
              &JogAndGain::readJogGainParaFinish);
    // Made before the main window's own: the wizard learns of the lost link before it is closed.
    reconnect(serial->myThread, &MyThread::warming, jogAndGain, &JogAndGain::GetWarming);
}

QDialog *MainWindow::jogAndGainDialog() const
{
    return jogAndGain;
}

// ---- homing (GAIN/home) -----------------------------------------------------------------------------
void MainWindow::createHome()
{
    homeDialog = new home(this);
}

QDialog *MainWindow::homeDialogBox() const
{
    return homeDialog;
}

// ---- motor model (access/motorconfig) ---------------------------------------------------------------
void MainWindow::createMotorConfig()
{
    motorConfig = new MotorConfig(this);
    reconnect(serial->myThread, &MyThread::MotorID, motorConfig, &MotorConfig::currentMotorID);
}

QDialog *MainWindow::motorConfigDialog() const
{
    return motorConfig;
}

// ---- oscilloscope page (curve/datacurve) ------------------------------------------------------------
// Created once, on the first use of the scope action or by a project save or open; it lives
// outside the window's child tree (a tab, or nothing while its tab is closed) until the window
// goes.
void MainWindow::createScopePage()
{
    dataCurve = new datacurve(serial, nullptr);
    dataCurve->readScopeIni();
    reconnect(dataCurve, &datacurve::TracerShow, this, &MainWindow::ActionShow);
    reconnect(this, &MainWindow::closed, dataCurve, &datacurve::closed);
    reconnect(serial->myThread, &MyThread::warming, dataCurve, &datacurve::GetWarming);
}

QWidget *MainWindow::scopePage() const
{
    return dataCurve;
}

bool MainWindow::saveScopeToProject(const QString &folder)
{
    return !dataCurve || dataCurve->saveDataToPro(folder);
}

void MainWindow::openScopeFromProject(const QString &file)
{
    if (dataCurve)
        dataCurve->OpenDataByPro(file);
}
