#ifndef CONTROLLER_H
#define CONTROLLER_H

#include <QObject>
#include <QString>
#include <QThread>

class ProgressDialog;
class UpdateProcess;

// Runs the update process in a worker thread, asks the user in the GUI thread, shows the
// download, starts the installed application or the verified package at the end, and emits
// finished 1000 ms later (main quits on it).
class Controller : public QObject
{
    Q_OBJECT
public:
    explicit Controller(QObject *parent = nullptr);
    ~Controller() override;

    // Why the configuration could not be used, once the update process has ended; empty when it
    // could.
    QString configProblem() const;
    // The task, which lives in the worker thread.
    UpdateProcess *process() const { return m_process; }

signals:
    void start();
    void finished();

protected slots:
    void finishAct();
    void canleAct();
    void delayToFinish();

private:
    void onUpdateProcessRequest(QString info);
    void onProcessAfterFinished();
    void startPrograms();

    QThread m_thread;
    UpdateProcess *m_process;
    ProgressDialog *m_progressDialog;
    // The user pressed 取消 in the progress window.
    bool m_canceled = false;
};

#endif // CONTROLLER_H
