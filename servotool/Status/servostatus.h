#ifndef SERVOSTATUS_H
#define SERVOSTATUS_H

#include <QDialog>

class QCloseEvent;
class QHideEvent;
class QShowEvent;
class QThread;
class QTimer;
class serialportsetup_Dialog;

namespace Ui
{
class ServoStatus;
}

// The status monitor: three value windows side by side, each showing one of 26 drive values
// chosen from its list. The window never talks to the drive: it leaves the three registers and
// the monitoring flag in m_parameter._Monitor, the worker's status cycle reads them on every
// pass while the flag is set, and a 10 ms display timer formats what the worker stored.
class ServoStatus : public QDialog
{
    Q_OBJECT

public:
    ServoStatus(serialportsetup_Dialog *serial, QWidget *parent = nullptr);
    ~ServoStatus() override;

signals:
    void monitorStart();
    void monitorStop();

public slots:
    // Closing a project closes the monitor.
    void ServoStatusClosed();
    void DataDisplay();
    void currentIndex(int num);
    void currentIndex1(int num);
    void currentIndex2(int num);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Escape hides a dialog without a close event; the reads must stop then too.
    void hideEvent(QHideEvent *event) override;

private:
    void selectItem(int window);
    void stopMonitoring();

    Ui::ServoStatus *ui;
    serialportsetup_Dialog *m_serial;
    // The display timer lives in a thread of its own; its timeouts reach DataDisplay() queued,
    // so the widgets are touched in the GUI thread only.
    QTimer *m_timer;
    QThread *m_timerThread;
};

#endif // SERVOSTATUS_H
