#ifndef JOGANDGAIN_H
#define JOGANDGAIN_H

#include <QDialog>
#include <QModelIndex>

class AtuoTuneRes;
class HoldToRun;
class JogAndGainTips;
class QThread;
class QTimer;

namespace Ui
{
class JogAndGain;
}

// "JOG运动及增益自调整": a three-page wizard. Page 1 enables the servo in the drive's trial mode
// and jogs the motor to find its travel limits, page 2 runs positioning trials between them, page
// 3 has the drive tune its gains during a continuous trial. The dialog never talks to the drive:
// it raises requests in m_parameter._JogAndGain and the worker reports every result through
// MyThread::readJogGainParaFinish, which the main window connects to readJogGainParaFinish here.
class JogAndGain : public QDialog
{
    Q_OBJECT

public:
    explicit JogAndGain(QWidget *parent = nullptr);
    ~JogAndGain() override;

    // The E-stop ends a JOG, a move and a tuning and leaves the trial mode; the wizard stays open
    // with the servo off, and only ENA enables it again.
    void stopMotion();

signals:
    void monitorStart();
    void monitorStop();
    void warm(int num);

public slots:
    // num: 29 settings read, 10 single move ended, 15 tuning prepared, 12 tuning status read,
    // 11 tuning results read, 72 or 80 (RUNMODE 1) tuning ended.
    void readJogGainParaFinish(int num, bool isTrue, int RUNMODE);
    // The worker's link codes: a tuning cannot be followed without the link.
    void GetWarming(int index);

private slots:
    void initUi();
    void toTab2();
    void BtoTab1();
    void toTab3();
    void BtoTab2();
    void OnTableEnter(QModelIndex index);
    void OnTableEnter(int Row, int Column);
    void OnTableEnter2(QModelIndex index);
    void OnTableEnter2(int Row, int Column);
    void ENAon();
    void ENAoff();
    void JogNToff();
    void JogNTon();
    void JogPToff();
    void JogPTon();
    void ValueChanged(int value);
    void ServoStatusMonitor();
    void warmResponse(int num);
    void OneTime(bool isTrue);
    void MoreTimes(bool isTrue);
    void RunDirP();
    void RunDirN();
    void RunPause();
    void Modechoose(int num);
    void LoadMode(int num);
    void ResPnLevel(int num);
    void LctCondition(bool isCheck);
    void GoToAdj();
    void cutDown();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void connectCellChecks();
    void disconnectCellChecks();
    void closingSteps();
    // The close sequence: whatever takes the wizard away (close button, Esc, its owner) stops a
    // move, a JOG and a tuning, switches the servo off and leaves the trial mode.
    void closeWizard();
    void clearPositions();
    void showPage(int index);
    void enableRunControls();
    // Starts a run in direction 1 (positive) or 2 (negative) once the distance has been checked.
    void startRun(quint16 command);
    void pressJog(quint16 state);
    void releaseJog(quint16 state);
    // The JOG buttons' let-go: the drive gets the JOG stop and stays in the trial mode.
    void standStill();
    void fillFromDrive();
    void refuseCell(int table, int row, const QString &text);
    void showTuningPrepared();
    void showTuningStatus();
    void showTuningResults();
    // The tuning presets and their buttons, locked while the drive tunes.
    void setTuningControlsEnabled(bool enabled);
    // A tuning has been started and has not ended: its progress box is up or the drive reports.
    bool tuningUnderWay() const;

    Ui::JogAndGain *ui;
    int editOldValue = 1;
    QTimer *monitorTimer = nullptr;
    QThread *timerThread = nullptr;
    JogAndGainTips *tips = nullptr;
    AtuoTuneRes *resultDialog = nullptr;
    // JOG+ (direction 1) and JOG- (2).
    HoldToRun *hold = nullptr;
    // Set while a refused cell gets its earlier value back.
    bool restoringCell = false;
    // The servo is on from this dialog: the monitor's ticks act only then.
    bool servoMonitored = false;
    // The close sequence has run since the wizard was last shown.
    bool wizardClosed = true;
};

#endif // JOGANDGAIN_H
