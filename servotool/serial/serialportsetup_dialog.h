#ifndef SERIALPORTSETUP_DIALOG_H
#define SERIALPORTSETUP_DIALOG_H

#include <QDialog>
#include <QSerialPort>
#include <QStringList>

class MyThread;
class QThread;

namespace Ui
{
class serialportsetup_Dialog;
}

// The serial settings dialog: port, line settings and station number, "打开串口" and
// "断开连接". It owns the serial worker and the thread it runs in; other windows reach the
// worker through its public member myThread.
class serialportsetup_Dialog : public QDialog
{
    Q_OBJECT

public:
    explicit serialportsetup_Dialog(QWidget *parent = nullptr);
    ~serialportsetup_Dialog() override;

    // Creates the worker and its thread once and wires them.
    void initThread();
    // "打开串口" and "断开连接". Plain members connected to their buttons by the constructor:
    // as slots their names would have the form's connect-by-name look for widgets called
    // ButtonStart and ButtonStop, and warn at every start that there are none.
    void on_ButtonStart_clicked();
    void on_ButtonStop_clicked();

    MyThread *myThread = nullptr;

signals:
    void startThread();
    void initserial(QStringList strlist);
    void Flnterpreter(QByteArray s, int paddress, int lenordata);
    void disconnectserial();

public slots:
    void warming(const int &index);
    void transaction();
    void timeout(const QString &s);
    void serialerror(const QString &s);
    void dealSignal_MyWidget();
    void dealDestroyed();
    void uiClose();
    void handleSerialError(QSerialPort::SerialPortError error);
    void InsertPort(QString str);
    void PullOutPort(QString str);
    void DiviceNum(QString num);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setControlsDisabled(bool disabled);
    // Lists the ports present, keeping the port chosen (typed or listed) in the list and chosen.
    void refreshPortList();
    // The index of `name` in the port list, added at the end when it is missing.
    int addPort(const QString &name);
    // Why the port did not open, as the second line of the failure box.
    QString openFailureCause() const;
    // Shows the dialog modally again unless it is already on screen.
    void reopen();

    Ui::serialportsetup_Dialog *ui;
    QThread *subThread = nullptr;
    QStringList initArgs;
    QString savedPortName;
};

#endif // SERIALPORTSETUP_DIALOG_H
