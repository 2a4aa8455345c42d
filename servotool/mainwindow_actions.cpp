// Menus and tool bar of the main window: the dialogs they open, the drive commands they raise
// (soft E-stop and its release, soft restart, factory restore), the two pages as tabs, the tool
// bar switch and the calculator.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "InertiaIdentification/gainrun.h"
#include "InertiaIdentification/inertiaidentification.h"
#include "System/drivejob.h"
#include "System/motionsafety.h"
#include "about_dialog.h"
#include "configurenavigation.h"
#include "para/parawidget.h"
#include "reconnect.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"

#include <QDebug>
#include <QApplication>
#include <QMenu>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>

// Connects the menu and tool bar actions to their slots. The actions newfile and openfile are not
// in this list because the constructor connects them itself.
void MainWindow::connectActions()
{
    reconnect(ui->savefile, &QAction::triggered, this, &MainWindow::savefile);
    reconnect(ui->closefile, &QAction::triggered, this, &MainWindow::closefile);
    // This goes through QWidget::close, so the menu entry meets the same closeEvent and the same
    // question as the window's close button.
    reconnect(ui->close, &QAction::triggered, this, &QWidget::close);
    reconnect(ui->helpfile, &QAction::triggered, this, &MainWindow::helpFile);
    reconnect(ui->about, &QAction::triggered, this, &MainWindow::showAbout);
    reconnect(ui->Calculator, &QAction::triggered, this, &MainWindow::startCalculator);
    reconnect(ui->chinese, &QAction::triggered, this, &MainWindow::chineseLanguage);
    reconnect(ui->comconfig, &QAction::triggered, this, &MainWindow::showSerialConfig);
    reconnect(ui->paraconfig, &QAction::triggered, this, &MainWindow::showParaPage);
    reconnect(ui->curve, &QAction::triggered, this, &MainWindow::curve);
    reconnect(ui->actionJOG, &QAction::triggered, this, &MainWindow::showJogTest);
    reconnect(ui->monitor, &QAction::triggered, this, &MainWindow::showServoStatus);
    reconnect(ui->alarm, &QAction::triggered, this, &MainWindow::readAlarmHistory);
    reconnect(ui->actionDIDO, &QAction::triggered, this, &MainWindow::actionDIDOConfig);
    reconnect(ui->action_InertiaIdentification, &QAction::triggered, this,
              &MainWindow::on_InertiaIdentification);
    reconnect(ui->E_STOP, &QAction::triggered, this, &MainWindow::ON_E_STOP);
    reconnect(ui->R_E_STOP, &QAction::triggered, this, &MainWindow::ON_R_E_STOP);
    reconnect(ui->ConfigureNavigation, &QAction::triggered, this, &MainWindow::NavigationConfigure);
    reconnect(ui->actionMC, &QAction::triggered, this, &MainWindow::On_actionMC);
    reconnect(ui->actionJogAndGain, &QAction::triggered, this, &MainWindow::On_actionJogAndGain);
    reconnect(ui->paraMode, &QAction::triggered, this, &MainWindow::On_paraModeChoose);
    reconnect(ui->HomeAction, &QAction::triggered, this, &MainWindow::On_HomeAction);
    reconnect(ui->actionTool, &QAction::triggered, this, &MainWindow::mainToolShow);
    reconnect(ui->reset, &QAction::triggered, this, &MainWindow::On_ResetAction);
    reconnect(ui->restore, &QAction::triggered, this, &MainWindow::On_RestoreAction);
    reconnect(ui->MotorConfig_action, &QAction::triggered, this, &MainWindow::On_MotorConfigAction);
}

void MainWindow::helpFile()
{
}

void MainWindow::chineseLanguage()
{
}

void MainWindow::showAbout()
{
    // Each opening builds a fresh box; it stays a child of the window afterwards.
    auto *about = new about_Dialog(this);
    about->exec();
}

void MainWindow::startCalculator()
{
    static const char *const calculators[] = {"gnome-calculator", "kcalc", "mate-calc",
                                              "galculator", "xcalc"};
    // The names are tried in order and the first one that starts wins. A program that is not
    // found, or is found but fails to start, just passes the turn to the next; the warning appears
    // only after the last has failed.
    for (const char *name : calculators) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        // Detached, so the window never waits for the calculator.
        if (!program.isEmpty() && QProcess::startDetached(program, QStringList()))
            return;
    }
    QMessageBox::warning(this, tr("警告："), tr("未找到计算器程序，请先安装计算器！"),
                         QMessageBox::Ok);
}

void MainWindow::showSerialConfig()
{
    serial->exec();
}

void MainWindow::showParaPage()
{
    putParaPageFirst();
}

void MainWindow::putParaPageFirst()
{
    // Before a servo type or a project exists there is no page, and no tab is added.
    if (!paraWidget)
        return;
    // Taken out and put back, the page would hand the current tab to its neighbour for a moment.
    if (tabWidget->indexOf(paraWidget) != 0)
        tabWidget->insertTab(0, paraWidget, tr("参数"));
    // Index 0 holds in both cases: the page was first already, or was just inserted there. A
    // closed tab gives indexOf -1 and a dragged one perhaps 1, and both count as not first.
    tabWidget->setCurrentIndex(0);
    tabWidget->setTabIcon(0, QIcon(QStringLiteral(":/icon/qrc/image/para.png")));
}

void MainWindow::curve()
{
    const int index = ensureScopeTab();
    if (index < 0)
        return;
    tabWidget->setCurrentIndex(index);
}

int MainWindow::ensureScopeTab()
{
    if (!scopePage())
        createScopePage();
    QWidget *page = scopePage();
    if (!page)
        return -1;
    const int standIn = scopeStandIn ? tabWidget->indexOf(scopeStandIn) : -1;
    const int index = tabWidget->insertTab(standIn >= 0 ? standIn : 1, page, tr("曲线"));
    tabWidget->setTabIcon(index, QIcon(QStringLiteral(":/icon/qrc/image/Curve.png")));
    if (scopeStandIn) {
        QWidget *gone = scopeStandIn;
        scopeStandIn = nullptr;
        tabWidget->removeTab(tabWidget->indexOf(gone));
        // removeTab does not delete the widget. The deletion is deferred because this code can be
        // running inside the tab widget's own currentChanged signal.
        gone->deleteLater();
        // The project's curves are drawn before anything can be saved over them.
        const QString file = pendingCurveFile;
        pendingCurveFile.clear();
        openScopeFromProject(file);
    }
    return tabWidget->indexOf(page);
}

void MainWindow::putScopeStandIn(const QString &curveFile)
{
    pendingCurveFile = curveFile;
    if (!scopeStandIn)
        scopeStandIn = new QWidget;
    if (tabWidget->indexOf(scopeStandIn) >= 0)
        return;
    const int index = tabWidget->insertTab(1, scopeStandIn, tr("曲线"));
    tabWidget->setTabIcon(index, QIcon(QStringLiteral(":/icon/qrc/image/Curve.png")));
}

void MainWindow::scopeTabShown(int index)
{
    // Qt reports index -1 when the last tab has gone, so the index is checked before the widget is
    // fetched.
    if (!scopeStandIn || index < 0 || tabWidget->widget(index) != scopeStandIn)
        return;
    tabWidget->setCurrentIndex(ensureScopeTab());
}

void MainWindow::_tabCloseRequested(int n)
{
    // Only the tab goes; the page keeps its state for the next time it is shown.
    tabWidget->removeTab(n);
}

void MainWindow::showJogTest()
{
    // The jog window passes itself as the one being opened, so it does not count as its own rival
    // when it is already up and moving the motor.
    if (refuseSecondMotionWindow(jogTestDialog()))
        return;
    if (QDialog *dialog = jogTestDialog())
        dialog->show();
}

void MainWindow::showServoStatus()
{
    if (QDialog *dialog = servoStatusDialog())
        dialog->show();
}

void MainWindow::readAlarmHistory()
{
    // The drive actions and both pages stay locked while the history is read. AlarmreadFinished
    // unlocks the same three, so anything added to the lock here has to be added there too.
    setDriveActionsEnabled(false);
    if (paraWidget)
        paraWidget->setEnabled(false);
    if (QWidget *page = scopePage())
        page->setEnabled(false);
    // Last: a read refused at once gives everything back through readFinished.
    emit readAlarm();
}

void MainWindow::AlarmreadFinished()
{
    setDriveActionsEnabled(true);
    if (paraWidget)
        paraWidget->setEnabled(true);
    if (QWidget *page = scopePage())
        page->setEnabled(true);
}

// Serves both the menu action and the navigation dialog. It only raises the request and opens no
// dialog itself.
void MainWindow::actionDIDOConfig()
{
    emit readConfig();
}

void MainWindow::on_InertiaIdentification()
{
    // The window that moves the motor here is the run page, not the identification dialog, so the
    // page is what gets exempted. With no dialog the argument is null and no motion window is
    // exempt.
    if (refuseSecondMotionWindow(inertia ? inertia->runPage() : nullptr))
        return;
    emit readGain(true);
}

// With no port open there is no drive to stop or release: a request left waiting would reach
// whichever drive is connected next.
void MainWindow::ON_E_STOP()
{
    if (!portIsOpen())
        return;
    // Engaging the E-stop comes first; then the motion windows drop their own requests, so that
    // none is left standing when the stop is released.
    MotionSafety::engageEStop();
    stopMotionRequests();
}

void MainWindow::ON_R_E_STOP()
{
    if (!portIsOpen())
        return;
    // Nothing here restarts a motion: the windows were put into their stopped or off state when
    // the stop was engaged.
    MotionSafety::releaseEStop();
}

void MainWindow::NavigationConfigure()
{
    navigation->exec();
}

namespace {
// A dialog whose part is not built yet is null: its action then does nothing.
void execDialog(QDialog *dialog)
{
    if (dialog)
        dialog->exec();
}
} // namespace

void MainWindow::On_actionMC()
{
    // The second check is skipped once the first has refused. Both run before exec(), which blocks
    // until the dialog is closed.
    if (refuseSecondMotionWindow(mechanicalDialog()) || DriveJob::refuseBusy(this))
        return;
    execDialog(mechanicalDialog());
}

void MainWindow::On_actionJogAndGain()
{
    if (refuseSecondMotionWindow(jogAndGainDialog()) || DriveJob::refuseBusy(this))
        return;
    execDialog(jogAndGainDialog());
}

void MainWindow::On_paraModeChoose()
{
    execDialog(paraModeDialogBox());
}

void MainWindow::On_HomeAction()
{
    execDialog(homeDialogBox());
}

void MainWindow::On_MotorConfigAction()
{
    if (DriveJob::refuseBusy(this))
        return;
    execDialog(motorConfigDialog());
}

bool MainWindow::interruptRunning(quint16 running)
{
    // A value other than 1 gets the factory restore question, so callers pass only 1 or 2. On No
    // the command is left untouched and goes on.
    if (!askYes(running == 1 ? tr("伺服处于重启过程中...，是否中断？")
                             : tr("伺服处于恢复出厂过程中...，是否中断？")))
        return false;
    m_parameter._Access.RestartCmd = 0;
    showDriveCommand(0);
    return true;
}

void MainWindow::showDriveCommand(quint16 command)
{
    // The label pointer is null until the label has been created, and calls before that have
    // nothing to show. Later, 1 and 2 show their text, and another value such as 0 empties and
    // hides the label.
    if (!driveCommandLabel)
        return;
    driveCommandLabel->setText(command == 1   ? tr("伺服处于重启过程中...")
                               : command == 2 ? tr("伺服处于恢复出厂过程中...")
                                              : QString());
    driveCommandLabel->setVisible(command == 1 || command == 2);
}

void MainWindow::driveCommandEnded(quint16 command, int result)
{
    // The label follows the command pending now, not the one that has just ended, because another
    // may have been requested in the meantime.
    showDriveCommand(m_parameter._Access.RestartCmd.load());
    if (result == 0)
        return;
    const QString name = command == 1 ? tr("复位重启") : tr("恢复出厂设置");
    // Results 1 to 6 are the drive's exception codes, shown with two digits: command 1 with result
    // 3 names the restart and prints 03. Another nonzero result is reported as no answer. The
    // first arg() fills both %1 places, the second fills %2.
    const QString why = result >= 1 && result <= 6
                            ? tr("驱动器拒绝了%1（异常码%2），%1未执行！").arg(name).arg(result, 2, 10, QChar('0'))
                            : tr("驱动器未应答，%1未执行！").arg(name);
    QMessageBox::warning(this, tr("警告："), why, QMessageBox::Ok);
}

void MainWindow::On_ResetAction()
{
    std::atomic<quint16> &command = m_parameter._Access.RestartCmd;
    // Read once, so that the test and the question that follows concern the same value even if the
    // worker changes the command in between.
    const quint16 running = command.load();
    if (running == 1 || running == 2) {
        interruptRunning(running);
    } else {
        // Storing the number is the whole request; the worker picks it up from there. A restart is
        // asked for without confirmation, unlike the factory restore. If a command was already
        // running, the action only offers to break it off, and a new restart needs another click.
        command = 1;
        showDriveCommand(1);
    }
}

void MainWindow::On_RestoreAction()
{
    std::atomic<quint16> &command = m_parameter._Access.RestartCmd;
    const quint16 running = command.load();
    // A restore already under way is only offered for interruption. With a restart under way, No
    // leaves it running and ends here, while Yes clears it and goes on to the confirmation below.
    if (running == 2) {
        interruptRunning(running);
        return;
    }
    // A restart under way must be broken off before the restore may be asked for.
    if (running == 1 && !interruptRunning(running))
        return;
    // Answering No stores 0. That cancels nothing, since a running restart was already cleared by
    // interruptRunning.
    const quint16 asked = askYes(tr("确认要恢复出厂设置？")) ? 2 : 0;
    command = asked;
    showDriveCommand(asked);
}

void MainWindow::ShowContextMenu(QPoint pos)
{
    // The signal's position is relative to the tool bar, while exec() needs a screen position, so
    // the cursor's own is used below.
    Q_UNUSED(pos)
    QMenu menu;
    QAction *closeBar = menu.addAction(style()->standardIcon(QStyle::SP_TitleBarCloseButton),
                                       tr("关闭工具栏"));
    closeBar->setShortcut(QKeySequence());
    reconnect(closeBar, &QAction::triggered, this, &MainWindow::onActionTool);
    menu.exec(QCursor::pos());
    // setChecked emits no triggered, so this does not reach mainToolShow.
    ui->actionTool->setChecked(false);
}

void MainWindow::onActionTool()
{
    // close() only hides the bar and the object lives on, so mainToolShow can bring it back with
    // show().
    ui->mainToolBar->close();
}

void MainWindow::mainToolShow(bool isChecked)
{
    // The flag is the check state that triggered() carries after the click, so the menu's tick and
    // the bar's visibility change together.
    if (isChecked)
        ui->mainToolBar->show();
    else
        ui->mainToolBar->close();
}

void MainWindow::setProjectActionsEnabled(bool on)
{
    ui->menu_5->setEnabled(on);
    ui->menu_4->setEnabled(on);
    ui->menu_3->setEnabled(on);
    ui->menu_2->setEnabled(on);
    ui->Accessibility->setEnabled(on);
    // The bar is hidden rather than greyed out, and switching on also brings back one the user had
    // closed. Saving and closing a project are not switched here; the constructor disables those
    // two separately.
    ui->mainToolBar->setVisible(on);
    ui->comconfig->setEnabled(on);
    ui->actionTool->setEnabled(on);
}

void MainWindow::thisActive()
{
    // raise() puts the window on top of the others, while activateWindow() asks for the keyboard
    // focus; neither does the other's work.
    raise();
    activateWindow();
}
