#ifndef WRITEPARADIALOG_H
#define WRITEPARADIALOG_H

#include "FInterpreter/transferbatchdialog.h"

class serialportsetup_Dialog;

namespace Ui {
class writeparadialog;
}

// Writes the ticked parameters to the drive. Showing lists what will be written and refuses
// read-only parameters (and servo-off-only ones while the servo is on); "确认写入" hands the
// batch to the worker, and its end is logged per failed item with the totals.
class writeparadialog : public TransferBatchDialog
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

protected:
    void showEvent(QShowEvent *event) override;

private:
    void endOnLostLink() override;

    Ui::writeparadialog *ui;
    serialportsetup_Dialog *serial;
};

#endif // WRITEPARADIALOG_H
