#ifndef WRITEPARADIALOG_H
#define WRITEPARADIALOG_H

#include <QDialog>

class QSqlTableModel;
class serialportsetup_Dialog;

namespace Ui {
class writeparadialog;
}

// Writes the ticked parameters to the drive. Showing lists what will be written and refuses
// read-only parameters (and servo-off-only ones while the servo is on); "确认写入" hands the
// batch to the worker, and its end is logged per failed item with the totals.
class writeparadialog : public QDialog
{
    Q_OBJECT

public:
    writeparadialog(serialportsetup_Dialog *serial, QSqlTableModel *pageModel,
                    QWidget *parent = nullptr);
    ~writeparadialog() override;

public slots:
    void Write2Servo();
    void WriteCancel();
    void WriteParaFinish();
    void currentProgress(int value);
    void GetWarming(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Ends the running batch because the link went: nothing of it is left to send or called a success.
    void endOnLostLink();

    Ui::writeparadialog *ui;
    QSqlTableModel *pageModel;
    QSqlTableModel *ownModel;
    serialportsetup_Dialog *serial;
    int runs = 0;
    int pageRows = 0;
    int selected = 0;
    // A batch of this dialog is with the worker; its end is reported once.
    bool running = false;
};

#endif // WRITEPARADIALOG_H
