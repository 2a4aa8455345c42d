#ifndef ALARM_H
#define ALARM_H

#include <QDialog>
#include <QModelIndex>

class QHelpEvent;
class serialportsetup_Dialog;

namespace Ui
{
class alarm;
}

// The alarm history: the drive's last ten alarms with the state of the drive at each fault, read
// by the worker into m_parameter._Alarm. A click on a row shows the alarm's name and its cause
// and remedy from "ALARM/alarmTips/alarm.ini". Three buttons read the history again, clear it in
// the drive, or reset the drive's user parameters; each is followed by a fresh read.
//
// The main window asks for the history with readAlarm(); once the ten records are in, the
// dialog emits readFinished() and opens itself modally. A read that fails (the drive does not
// answer, or refuses) emits readFinished() too, so the main window gets its actions back, and
// says so in a box instead of opening.
//
// The class name clashes with POSIX alarm() from <unistd.h>: where that header is seen, name the
// type as `class alarm`.
class alarm : public QDialog
{
    Q_OBJECT

public:
    alarm(serialportsetup_Dialog *serial, QWidget *parent = nullptr);
    ~alarm() override;

    void helpEvent(QHelpEvent *event);

signals:
    void readFinished();

public slots:
    void readAlarm();
    void readAlarmFinish(bool isfinish);
    // The worker's link codes: a job of this dialog cannot go on without the link.
    void GetWarming(int index);
    void updateAlarm();
    void clearAlarm();
    void reset();
    void OnTableClicked(QModelIndex modelIndex);

private:
    // A job of the buttons or the main window's read is with the worker.
    bool jobRunning() const;
    // Ends the running job because the link went: buttons back, nothing of it left to send, the
    // rows marked. A port that went has its box from the settings dialog; a drive that fell
    // silent (`portGone` false) gets one here.
    void endOnLostLink(bool portGone);
    void setButtonsEnabled(bool enabled);
    // Hands the job to the worker: indices to the first record, status cycle paused, request
    // flag last. False (and nothing changed) while an earlier job is still with the worker.
    bool startJob();
    void fillTable();
    // The rows are not the drive's now (`why`), or are again (empty `why`).
    void markStale(const QString &why);

    Ui::alarm *ui;
    serialportsetup_Dialog *m_serial;
    bool m_updateRunning = false;
    bool m_clearRunning = false;
    bool m_resetRunning = false;
    // The main window waits for readFinished() (its actions are disabled until then).
    bool m_mainWaiting = false;
};

#endif // ALARM_H
