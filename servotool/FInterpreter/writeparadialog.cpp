#include "writeparadialog.h"
#include "ui_writeparadialog.h"

#include "FInterpreter/transferrows.h"
#include "System/drivejob.h"
#include "para/paracatalogue.h"
#include "serial/linkstate.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "sql/data_sql.h"
#include "reconnect.h"

#include <QMessageBox>
#include <QSqlTableModel>

using namespace ParaCatalogue;

writeparadialog::writeparadialog(serialportsetup_Dialog *serial, QSqlTableModel *pageModel,
                                 QWidget *parent)
    : TransferBatchDialog(Transfer::Kind::Write, pageModel, parent)
    , ui(new Ui::writeparadialog)
    , serial(serial)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    connect(ui->pushButton, &QPushButton::clicked, this, &writeparadialog::Write2Servo);
    connect(ui->pushButton_2, &QPushButton::clicked, this, &writeparadialog::WriteCancel);

    if (serial && serial->myThread) {
        MyThread *worker = serial->myThread;
        reconnect(worker, &MyThread::WriteParaFinish, this, &writeparadialog::WriteParaFinish);
        reconnect(worker, &MyThread::WriteCurrentProgress, this, &writeparadialog::currentProgress);
        reconnect(worker, &MyThread::warming, this, &writeparadialog::GetWarming);
    }
}

writeparadialog::~writeparadialog()
{
    delete ui;
}

void writeparadialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;

    // A run started before "取消" still belongs to the worker: its lists stay as they are, and
    // its result still arrives here.
    if (pt.WriteRequest) {
        ui->textBrowser->append(tr("【上一次写入尚未结束，请等待其完成后再写入！】"));
        ui->pushButton->setEnabled(false);
        return;
    }
    // Nor are the lists and results of another job that still runs.
    if (refuseWhileOtherJob(ui->textBrowser, ui->pushButton))
        return;

    DriveJob::settleWithdrawn(this);
    ui->textBrowser->clear();
    runs = 0;
    pt.RetryCount = 0;
    ui->progressBar->setValue(0);

    ui->textBrowser->append(tr("【需要写入伺服参数:】"));
    const QList<Transfer::Row> rows = queueBatch(m_parameter._ParaTable.WriteFilter);
    for (const Transfer::Row &row : rows) {
        const int r = row.row;
        if (!row.taken) {
            ui->textBrowser->append(
                Transfer::colouredLine(Transfer::writeRowText(pageModel, r, tr("【写参数】 "), row.refusal), Qt::red));
            continue;
        }
        ui->textBrowser->append(Transfer::colouredLine(
            Transfer::writeRowText(pageModel, r, tr("【写参数】 "), pageModel->index(r, ValueColumn).data().toString()),
            Qt::black));
    }

    if (selected == 0) {
        ui->textBrowser->append(tr("【选取的可写参数为0，请重新勾选！】"));
        ui->pushButton->setEnabled(false);
    } else {
        ui->pushButton->setEnabled(true);
    }
    ui->label_2->setText(Transfer::writeTotals(selected, 0));
    ui->progressBar->setMaximum(selected);
}

void writeparadialog::Write2Servo()
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    // Never a run without items, and never over a run the worker still serves.
    if (selected == 0 || pt.WriteRequest || DriveJob::refuseBusy(this))
        return;
    // A batch left waiting in the store would go out unasked whenever a drive is next connected.
    if (!m_parameter._modbus.SerialOpen) {
        ui->textBrowser->append(
            Transfer::colouredLine(LinkState::lostText() + tr("参数未写入！"), Qt::red));
        return;
    }
    beginRun(ui->progressBar, ui->pushButton);
    pt.WriteRequest = true;
}

void writeparadialog::WriteCancel()
{
    close();
}

void writeparadialog::currentProgress(int value)
{
    if (takesProgress(value))
        ui->progressBar->setValue(value);
}

void writeparadialog::endOnLostLink()
{
    if (!running)
        return;
    // The items not yet written would only time out one by one, and must not go out on a later
    // link: the batch ends here, and nothing of it is reported as written.
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    running = false;
    DriveJob::noteWithdrawn();
    pt.WriteRequest = false;
    m_parameter._modbus.CyclicPoll = true;
    ui->textBrowser->append(Transfer::colouredLine(
        LinkState::lostText() + tr("参数写入未完成，请重连后确认伺服参数！"), Qt::red));
    // What the drive acknowledged before the link went is on the drive.
    ui->label_2->setText(Transfer::writeTotals(selected, qMin(selected, Transfer::acknowledged())));
    ui->pushButton->setEnabled(selected > 0);
}

void writeparadialog::WriteParaFinish()
{
    if (!takesFinish())
        return;
    ui->textBrowser->append(tr("【当前参数第") + QString::number(runs) + tr("次写入】")
                            + tr("  【写入伺服参数成功或失败:】"));
    const int failures = logFailures(ui->textBrowser, ui->label_2);
    if (failures == 0) {
        ui->textBrowser->append(tr("全部写入成功！"));
        QMessageBox::information(this, tr("提示："), tr("所选参数全部写入伺服驱动器成功！"),
                                 QMessageBox::Ok);
    } else {
        QMessageBox::information(this, tr("注意："), tr("所选参数有写入失败的，注意查看！"),
                                 QMessageBox::Ok);
    }
    ui->pushButton->setEnabled(selected > 0);
}
