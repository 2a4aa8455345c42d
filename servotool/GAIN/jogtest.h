#ifndef JOGTEST_H
#define JOGTEST_H

#include <QByteArray>
#include <QDialog>

class HoldToRun;
class serialportsetup_Dialog;
class QTimer;

namespace Ui
{
class JogTest;
}

// "JOG试运行": enables the servo for a JOG trial and turns the motor left or right at the set
// speed for as long as a run button is held. It only fills m_parameter._Jog; the worker writes
// the JOG words (0x1202, 0x0604) in every pass of its status cycle.
class JogTest : public QDialog
{
    Q_OBJECT

public:
    JogTest(serialportsetup_Dialog *serial, QWidget *parent = nullptr);
    ~JogTest() override;

    // Write echoes of the worker. A failed JOG write is simply written again by the next status
    // pass; only the echo of a servo off is looked for.
    void dealWresponse(QByteArray s, int paddress, int datalen);
    // The E-stop ends the trial: the switch goes to OFF and the drive gets servo off, so nothing
    // enables it again once the stop is released.
    void stopMotion();

signals:
    void startmonitor();

private slots:
    void EnaOn(bool ena);
    void EnaOff(bool ena);
    void On_testRunL();
    void Off_testRunL();
    void On_testRunR();
    void Off_testRunR();
    void CurrentText(QString str);
    void VeditFinished();
    void AeditFinished();
    void linkChanged(int code);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setKeyImage(bool left, bool held);
    // Whatever takes the dialog away ends the trial: the run buttons are let go, the switch shows
    // OFF, and a servo that was on gets servo off written until the drive echoes it.
    void servoOff();
    bool portOpen() const;
    bool servoOffEchoed() const;
    void repeatServoOff();
    // The run of a pressed button, unless the servo is off or the speed field is refused.
    bool startRun(int direction);
    void release(int direction);
    // The run buttons' let-go: the drive gets the enable word without the run bits.
    void standStill(int direction);
    // The speed field's value when it is a whole number within the JOG speed's range.
    bool speedEntry(qint32 *value) const;
    // Warns that the speed field is out of range and shows the speed in force again.
    void refuseSpeed();

    Ui::JogTest *ui;
    serialportsetup_Dialog *serial;
    // A run button went down while the speed field held a refused value: nothing was asked of
    // the drive, and its release says why.
    bool pressRefused = false;
    HoldToRun *hold = nullptr;
    // Number of the servo off this window waits for (see JOG_PARA::ServoOffAsked).
    quint32 servoOffNumber = 0;
    // Runs while a servo off is asked for and not yet echoed, and asks again.
    QTimer *servoOffRetry = nullptr;
};

#endif // JOGTEST_H
