#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QByteArray>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

class ConfigureNavigation;
class DIDOConfig;
class EnterServo;
class InertiaIdentification;
class JogAndGain;
class JogTest;
class MechanicalCharacteristic;
class MotorConfig;
class ParaMode;
class QAction;
class QDialog;
class QGridLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class QThread;
class QTimer;
class ServoStatus;
class datacurve;
class home;
class parawidget;
class serialportsetup_Dialog;
// Named with "class" where used: <unistd.h> declares a function alarm() as well.
class alarm;

namespace Ui
{
class MainWindow;
}

// The program's link-state and drive-state buttons at the right end of the main tool bar. They
// exist before any window (so a style sheet can address the link button as "QToolButton#a") and
// are never destroyed.
extern QAction *m_linkStateAction;
extern QAction *m_driveStateAction;

// The main window: owns the serial settings dialog (and through it the serial worker), every
// dialog of the program and the two pages (parameters, oscilloscope); carries the menus, the tool
// bar, the drive-state display in the status bar, the drive commands and the project handling.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // mode 1: started without a project; mode 2: open the project file `path` at once.
    MainWindow(int mode, QString path, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The program is being ended from outside (a termination signal): the close path without its
    // question, so motion windows are closed and their stops reach the drive before the exit.
    void closeWithoutAsking();

    // ---- projects ----------------------------------------------------------------------------
    void newfile();
    void openfile();
    void savefile();
    void closefile();
    // Closes the open project without asking and without saving.
    void unloadProject();
    // Saves the open project into `folder` (parameter file, curve file) and records it as recent.
    // Saves the open project into `folder`; `file` is its project file when known, else the
    // open project's file when it belongs to that folder, else folder + ".ZTPro".
    // False, after a box saying why, when a file of the project was not saved; true also when
    // there is no named folder to save to.
    bool makeConfigFile(QString folder, QString file = QString());
    // Loads the project kept in `folder`.
    void openfileConfig(QString folder);

    // ---- pages and tool actions --------------------------------------------------------------
    void curve();
    void showParaPage();
    void showAbout();
    void startCalculator();
    void showSerialConfig();
    void showJogTest();
    void showServoStatus();
    void readAlarmHistory();
    void helpFile();
    void chineseLanguage();

    // ---- enabling ----------------------------------------------------------------------------
    // Everything that needs a live drive.
    void setDriveActionsEnabled(bool on);
    // Everything that needs an open project.
    void setProjectActionsEnabled(bool on);

    // ---- drive-state display helpers -----------------------------------------------------------
    // The seven texts of an alarm number from "ALARM/alarmTips/alarm.ini" (Priority, ClearAble,
    // AutoClear, effectTime, type, name, solution).
    static QStringList readAlarmInfo(QString code);
    // Up to four bytes, most significant first, read as one IEEE-754 single.
    static float bytesToFloat(QByteArray bytes);

    // ---- for tests and neighbours --------------------------------------------------------------
    serialportsetup_Dialog *serialDialog() const { return serial; }
    parawidget *paraPage() const { return paraWidget; }
    QTabWidget *pageTabs() const { return tabWidget; }
    EnterServo *startPage() const { return enterServo; }
    ConfigureNavigation *navigationDialog() const { return navigation; }
    // The status refresh has been asked to run (link up) and not yet to stop.
    bool statusRefreshRunning() const { return statusTimerOn; }

signals:
    void readAlarm();
    void readConfig();
    void readGain(bool ok);
    void closed();
    void ServoStatusclosed();
    void AlarmMonitorStart();
    void AlarmMonitorStop();
    void openfileError();
    void tableFlash();

public slots:
    void ServoEna();
    void thisActive();

private slots:
    void _tabCloseRequested(int n);
    void Flnterpreter(QByteArray s, int paddress, int datalen);
    void GetWarming(int index);
    void actionDIDOConfig();
    void on_InertiaIdentification();
    void AlarmreadFinished();
    void ON_E_STOP();
    void ON_R_E_STOP();
    void ChooseServo(int Num);
    void NavigationConfigure();
    void ActionShow(bool isEnable);
    void On_actionMC();
    void On_actionJogAndGain();
    void On_paraModeChoose();
    void on_ServoStatus();
    void On_HomeAction();
    void openfileFromPro(QString path);
    void ShowContextMenu(QPoint pos);
    void onActionTool();
    void mainToolShow(bool isChecked);
    void On_ResetAction();
    // The worker's end of a restart or factory restore: a refusal or a silence is said.
    void driveCommandEnded(quint16 command, int result);
    void On_RestoreAction();
    void On_MotorConfigAction();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The access flags follow the drive's password word.
    void updateAccessLevel();
    void initToolAndStatusBar();
    void connectActions();
    // True (after the refusal box) when the serial port is open: projects may not change then.
    bool refuseWhilePortOpen();
    // True (after telling the user) when the project path names no project: its folder (or
    // name) ends before any name, as "…/.ZTPro" or a typed ".ZTPro" would.
    bool refuseUnnamed(const QString &folder);
    // A Yes/No question in the "提示" box; true on Yes.
    bool askYes(const QString &text);
    // Asks whether to break off the restart (1) or factory restore (2) under way; a yes clears
    // the command, so the worker stops sending it.
    bool interruptRunning(quint16 running);
    // Shows in the status bar the restart (1) or factory restore (2) that is pending, if any.
    void showDriveCommand(quint16 command);
    // Before the open project gives way, asks `question` and saves it on Yes; false when the user
    // keeps it. True at once when no project is open.
    bool saveBeforeLeaving(const QString &question);
    // After a failed save: whether the user closes the project without saving.
    bool leaveUnsaved();
    // Records `path` as the project to open and closes the one that was open.
    void takeProjectPath(const QString &path, bool wasOpen);
    // Closes the project's page and store; the port check and the saving are the caller's.
    void dropProject();
    // Removes the tabs and deletes the parameter page, with the models it holds on the
    // catalogue connection.
    void deleteParaPage();
    void putParaPageFirst();
    // Creates the oscilloscope page when needed and puts it back as tab 1, or where its
    // stand-in tab is (not made current), with the project's curve file loaded if it waits;
    // gives back the tab's index, or -1 when there is no page.
    int ensureScopeTab();
    // A project opens before its oscilloscope page is ever built: the tab is there at once, the
    // page is built (and `curveFile` drawn) when the tab is first shown or the project saved.
    void putScopeStandIn(const QString &curveFile);
    // The stand-in tab became current: the page takes its place.
    void scopeTabShown(int index);
    void setOnline(bool online, const QString &text);

    // ---- motion windows (mainwindow_motion.cpp) ------------------------------------------------
    // Closes every window that can enable the servo or start motion, so each runs its stop path.
    void stopMotionWindows();
    // The same, then waits (bounded) until the worker has taken the stops to the drive.
    void endMotionBeforeExit();
    // The worker's port is open: a drive may be listening, also while the link is interrupted.
    bool portIsOpen() const;
    // The E-stop ends what every motion window asked for: each goes to its stopped or off state.
    void stopMotionRequests();
    // True, after a box naming the window to close first, while another motion window than
    // `opening` has the drive enabled or moving: one window drives the motor at a time.
    bool refuseSecondMotionWindow(const QWidget *opening);
    // The E-stop key reaches the E-stop from every window of the program, modal ones included.
    void installEStopKey();

    // ---- the dialogs of other parts of the program (mainwindow_dialogs.cpp) --------------------
    // One creator per dialog, called by the constructor in this order; each also makes the
    // dialog's own connections. A creator whose dialog is not part of the program yet leaves its
    // member null, and the actions that open it do nothing.
    void createJogTest();
    void createAlarmDialog();
    void createDidoConfig();
    void createInertia();
    void createParaMode();
    void createServoStatus();
    void createMechanical();
    void createJogAndGain();
    void createHome();
    void createMotorConfig();
    // The same dialogs seen as plain dialogs, null while they do not exist.
    QDialog *jogTestDialog() const;
    QDialog *alarmHistoryDialog() const;
    QDialog *didoDialog() const;
    QDialog *inertiaDialog() const;
    QDialog *paraModeDialogBox() const;
    QDialog *servoStatusDialog() const;
    QDialog *mechanicalDialog() const;
    QDialog *jogAndGainDialog() const;
    QDialog *homeDialogBox() const;
    QDialog *motorConfigDialog() const;
    // The parameter page follows the access-level dialog's level changes.
    void connectParaModeToPage();
    // The oscilloscope page: created once (with its settings read and its connections made),
    // seen as a widget, and its project curve file written and read.
    void createScopePage();
    QWidget *scopePage() const;
    bool saveScopeToProject(const QString &folder);
    void openScopeFromProject(const QString &file);

    Ui::MainWindow *ui = nullptr;
    int startMode = 1;
    QString startFile;
    QTabWidget *tabWidget = nullptr;
    QWidget *centralPanel = nullptr;
    QGridLayout *centralLayout = nullptr;
    serialportsetup_Dialog *serial = nullptr;
    JogTest *jogTest = nullptr;
    class alarm *alarmDialog = nullptr;
    ServoStatus *servoStatus = nullptr;
    DIDOConfig *didoConfig = nullptr;
    InertiaIdentification *inertia = nullptr;
    EnterServo *enterServo = nullptr;
    ConfigureNavigation *navigation = nullptr;
    MechanicalCharacteristic *mechanical = nullptr;
    JogAndGain *jogAndGain = nullptr;
    ParaMode *paraModeDialog = nullptr;
    home *homeDialog = nullptr;
    MotorConfig *motorConfig = nullptr;
    parawidget *paraWidget = nullptr;
    datacurve *dataCurve = nullptr;
    // The "曲线" tab's stand-in while the page is not built, and the curve file it waits to draw.
    QWidget *scopeStandIn = nullptr;
    QString pendingCurveFile;
    // The project's files the last save wrote before one failed; said when it offers to leave.
    QStringList savedBeforeFailure;
    QTimer *statusTimer = nullptr;
    QThread *timerThread = nullptr;
    bool statusTimerOn = false;
    // The close asks nobody: the program has been told to end.
    bool closingUnasked = false;

    // Drive-state display.
    QPushButton *servoStateButton = nullptr;
    QLabel *alarmLabel = nullptr;
    QLabel *runModeLabel = nullptr;
    QLabel *driveModelLabel = nullptr;
    QLabel *versionLabel = nullptr;
    QLabel *driveCommandLabel = nullptr;
    QLabel *temperatureLabel = nullptr;
    QStringList alarmInfo;
    int warnBlink = 0;
    quint16 lastPassWordState = 0;
    // False from a link-down code until the link is up again: the refresh then shows nothing.
    bool driveStateKnown = true;
};

#endif // MAINWINDOW_H
