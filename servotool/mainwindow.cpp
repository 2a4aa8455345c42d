/*
 * Builds the main window and takes it down again in a fixed order. The constructor makes the
 * serial dialog first, then the dialogs that use its worker, then the tab area, the start page and
 * a status timer with its own thread; a start file is opened once the signals are connected. On
 * closing, motion is ended while the worker still runs, and the database is closed after the
 * parameter page is gone. The destructor then frees what the window's child tree does not hold.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "configurenavigation.h"
#include "enterservo.h"
#include "System/safefile.h"
#include "System/timerthread.h"
#include "para/parawidget.h"
#include "projectManagement/outlinechoose.h"
#include "projectfiletype.h"
#include "reconnect.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "sql/data_sql.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

QAction *m_linkStateAction = [] {
    auto *action = new QAction(QStringLiteral("a"));
    action->setObjectName(QStringLiteral("a"));
    return action;
}();

QAction *m_driveStateAction = [] {
    auto *action = new QAction(QString());
    action->setObjectName(QString());
    return action;
}();

MainWindow::MainWindow(int mode, QString path, QWidget *parent)
    : QMainWindow(parent, Qt::WindowFlags()), startMode(mode), startFile(path)
{
    ui = new Ui::MainWindow;
    ui->setupUi(this);
    showMaximized();

    registerProjectFileType(QCoreApplication::applicationFilePath(), QStringLiteral("VIVuvev"),
                            QStringLiteral(".ZTPro"), tr("Korvane伺服调试工程文件"));

    tabWidget = new QTabWidget;

    // The settings dialog creates the worker and its thread; every dialog that talks to the drive
    // reaches the worker through it.
    serial = new serialportsetup_Dialog(this);
    createJogTest();
    createAlarmDialog();
    createDidoConfig();
    createInertia();
    createParaMode();
    createServoStatus();

    navigation = new ConfigureNavigation(this);
    reconnect(navigation, &ConfigureNavigation::readIOConfig, this, &MainWindow::actionDIDOConfig);

    createMechanical();
    createJogAndGain();
    createHome();

    reconnect(serial->myThread, &MyThread::prift, this, &MainWindow::Flnterpreter);
    reconnect(serial->myThread, &MyThread::warming, this, &MainWindow::GetWarming);
    reconnect(serial->myThread, &MyThread::driveCommandEnded, this, &MainWindow::driveCommandEnded);

    createMotorConfig();

    tabWidget->setTabsClosable(true);
    reconnect(tabWidget, SIGNAL(tabCloseRequested(int)), this, SLOT(_tabCloseRequested(int)));
    reconnect(tabWidget, &QTabWidget::currentChanged, this, &MainWindow::scopeTabShown);

    centralPanel = new QWidget(this);
    centralPanel->setObjectName(QStringLiteral("centralPanel"));
    setCentralWidget(centralPanel);
    centralLayout = new QGridLayout(centralPanel);
    centralLayout->setObjectName(QStringLiteral("centralLayout"));
    centralLayout->addWidget(tabWidget);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    tabWidget->setTabPosition(QTabWidget::North);
    tabWidget->setTabShape(QTabWidget::Triangular);
    tabWidget->setMovable(true);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));

    initToolAndStatusBar();
    installEStopKey();

    reconnect(ui->newfile, &QAction::triggered, this, &MainWindow::newfile);
    reconnect(ui->openfile, &QAction::triggered, this, &MainWindow::openfile);

    // The connections below use enterServo->outLineChoose, so the start page's constructor has to
    // create that object itself.
    enterServo = new EnterServo(this);
    reconnect(enterServo->outLineChoose, &OutLineChoose::ChooseServo, this, &MainWindow::ChooseServo);
    reconnect(enterServo, &EnterServo::openfileFromPro, this, &MainWindow::openfileFromPro);
    reconnect(enterServo->outLineChoose, &OutLineChoose::closed, this, &MainWindow::thisActive);
    reconnect(this, &MainWindow::openfileError, enterServo, &EnterServo::openfileError);

    // The refresh timer lives in a thread of its own; its timeout comes back queued, so the
    // refresh itself runs here in the GUI thread.
    statusTimer = new QTimer;
    // The timer above has no parent because Qt does not move an object with a parent to another
    // thread.
    timerThread = new QThread(this);
    TimerThread::host(statusTimer, timerThread, 1000, true);
    reconnect(statusTimer, SIGNAL(timeout()), this, SLOT(on_ServoStatus()), Qt::QueuedConnection);
    // A QTimer may be started and stopped only from the thread it lives in. The window therefore
    // emits signals instead of calling start() and stop() directly.
    reconnect(this, SIGNAL(AlarmMonitorStart()), statusTimer, SLOT(start()));
    reconnect(this, SIGNAL(AlarmMonitorStop()), statusTimer, SLOT(stop()));

    // Done before the start mode is looked at, so that it cannot undo what opening a project sets
    // for these two actions.
    ui->savefile->setEnabled(false);
    ui->closefile->setEnabled(false);

    // This comes after the connections above, so signals raised while the start file is opened
    // reach their receivers. A mode other than 1 or 2 does neither step.
    if (startMode == 1)
        setProjectActionsEnabled(false);
    else if (startMode == 2)
        openfileFromPro(startFile);

    reconnect(ui->mainToolBar, SIGNAL(customContextMenuRequested(const QPoint &)), this,
              SLOT(ShowContextMenu(const QPoint &)));
}

MainWindow::~MainWindow()
{
    delete ui;
    ui = nullptr;
    // A QThread must not be destroyed while it is still running, so the thread is finished before
    // the delete.
    TimerThread::finish(timerThread);
    delete timerThread;
    timerThread = nullptr;
    // The pages live outside the window's child tree while they are not tabs.
    delete paraWidget;
    paraWidget = nullptr;
    delete scopePage();
    dataCurve = nullptr;
    delete scopeStandIn;
    scopeStandIn = nullptr;
    // The tab widget goes after the pages. A page shown as a tab is its child, so deleting the tab
    // widget first would delete the page too and leave the window's pointer to it dangling.
    delete tabWidget;
    tabWidget = nullptr;
}

void MainWindow::closeWithoutAsking()
{
    closingUnasked = true;
    // Nobody may be there to press OK, and the end must not wait: a file that cannot be saved
    // on the way out is logged.
    SafeFile::LoggedReports logged;
    // close() runs closeEvent before it returns, so the local report object above stays alive
    // during the whole shutdown.
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Only a Yes goes on to the shutdown; dismissing the box in another way keeps the window open.
    const auto answer = closingUnasked ? QMessageBox::Yes
                                       : QMessageBox::information(this, tr("提示"), tr("确认要关闭？"),
                                                                  QMessageBox::Yes | QMessageBox::No,
                                                                  QMessageBox::NoButton);
    if (answer == QMessageBox::Yes) {
        // The stops travel to the drive through the worker, so they must go out before LoopRun is
        // cleared below.
        endMotionBeforeExit();
        m_parameter._Jog.ServoOn = false;
        m_parameter._modbus.LoopRun = false;
        // The connection cannot disconnect while the page's models still hold statements on it.
        deleteParaPage();
        // Changes of a transaction still open are dropped here, before the connection is closed.
        m_database.rollback();
        data_sql::closeDB();
        event->accept();
    } else {
        event->ignore();
    }
    emit closed();
}
