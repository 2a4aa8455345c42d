#ifndef GAINRUN_H
#define GAINRUN_H

#include <QDialog>

class HoldToRun;
class serialportsetup_Dialog;
class QThread;
class QTimer;

namespace Ui
{
class GainRun;
}

// Page 3 of the inertia-identification wizard: switches the drive's identification test run on
// and off, moves the motor forward or in reverse while a run button is held, shows the ratio the
// drive is identifying (refreshed every 10 ms) and writes the final ratio to the drive.
class GainRun : public QDialog
{
    Q_OBJECT

public:
    GainRun(serialportsetup_Dialog *serial, QWidget *parent = nullptr);
    ~GainRun() override;

    // The E-stop ends the test run: switch to off, run buttons let go.
    void stopMotion();

signals:
    void return2first();
    void GainOver();
    void GainClose();
    void monitorStart();
    void monitorStop();

public slots:
    void return2Home();
    void GainFinish();
    void on_GainRunL();
    void off_GainRunL();
    void on_GainRunR();
    void off_GainRunR();
    void setGainRatio();
    void EnaOn(bool ok);
    void EnaOff(bool ok);
    void WriteGainRunFinish(bool isfinish);
    void editFinished();
    void DataDisplay();
    void linkChanged(int code);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setRunIcon(bool forward, bool held);
    // The run of a pressed button (1 forward, 2 reverse): only while the test run is on.
    bool startRun(int direction);
    // A release that let go of nothing while the test run is off says why nothing moved.
    void release(int direction);
    // The run buttons' let-go: the test run stays on and the drive gets its standing word, the one
    // the test run's first pass writes.
    void standStill();
    // Whatever takes the page away (Esc, close button, "返回", "完成") ends the test run: run
    // buttons let go, the switch and the fields back to test run off, the display stopped.
    void endTestRun();

    Ui::GainRun *ui;
    serialportsetup_Dialog *serial;
    // The display timer lives in a thread of its own so a busy GUI does not bunch its ticks; its
    // timeout is handled in the GUI thread.
    QTimer *timer = nullptr;
    QThread *timerThread = nullptr;
    HoldToRun *hold = nullptr;
};

#endif // GAINRUN_H
