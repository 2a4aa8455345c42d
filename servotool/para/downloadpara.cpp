/*
 * Runs a parameter download from the user's side. Showing the dialog rebuilds the batch and its
 * log, download() raises the request flags in the shared m_parameter, and currentProgress() and
 * DownLoadParaFinish() display what comes back. Closing, rejecting or losing the link during a run
 * goes through withdraw(), which lowers those flags again. The next showing settles a withdrawn
 * run before it queues a new batch.
 */
#include "downloadpara.h"
#include "ui_downloadpara.h"

#include "FInterpreter/transferrows.h"
#include "System/drivejob.h"
#include "para/paracatalogue.h"
#include "serial/linkstate.h"
#include "serial/parameter.h"
#include "sql/data_sql.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QSqlTableModel>

using namespace ParaCatalogue;

namespace {
// Frame lines of the log, 28 arrows between hash signs: the downward one opens a batch, the upward
// one closes it after a result, a lost link or an empty selection.
const QString kDown = QStringLiteral("#") + QString(28, QChar(0x2193)) + QStringLiteral("#");
const QString kUp = QStringLiteral("#") + QString(28, QChar(0x2191)) + QStringLiteral("#");
} // namespace

downloadPara::downloadPara(QSqlTableModel *pageModel, QWidget *parent)
    : TransferBatchDialog(Transfer::Kind::Download, pageModel, parent)
    , ui(new Ui::downloadPara)
{
    ui->setupUi(this);
    // Without the title bar's close button the user leaves by pushButton_2 or the Escape key; both
    // paths withdraw a run.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    connect(ui->pushButton_3, &QPushButton::clicked, this, &downloadPara::download);
    connect(ui->checkBox, &QCheckBox::clicked, this, &downloadPara::IsRestart);
    connect(ui->pushButton_2, &QPushButton::clicked, this, &downloadPara::thisClose);
    connect(ui->pushButton_4, &QPushButton::clicked, this, &downloadPara::refreshStatus);
    // Setting the box from code does not emit clicked, so IsRestart() is not called by this
    // initialisation.
    ui->checkBox->setChecked(m_parameter._ParaTransfer.RestartAfterDownload);
}

downloadPara::~downloadPara()
{
    delete ui;
}

void downloadPara::appendLine(const QString &text, const QColor &colour)
{
    ui->textBrowser->append(Transfer::colouredLine(text, colour));
}

// Joins number, name and tail with colons. The number is the one the table displays, which can
// differ from storedNumber().
QString downloadPara::rowText(int row, const QString &tail) const
{
    auto cell = [this, row](int column) { return pageModel->index(row, column).data().toString(); };
    return cell(NumberColumn) + tr(":") + cell(NameColumn) + tr(":") + tail;
}

// Prepares a fresh batch at each showing. A refusal because of another job returns before any
// counter, flag or log line is touched.
void downloadPara::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;

    if (refuseWhileOtherJob(ui->textBrowser, ui->pushButton_3))
        return;
    // Has to precede the resets and queueBatch() below: a withdrawn run may still be held by the
    // worker, and its leftovers must not mix with the new batch.
    DriveJob::settleWithdrawn(this);
    runs = 0;
    running = false;
    pt.RetryCount = 0;
    ui->textBrowser->clear();
    ui->progressBar->setValue(0);

    appendLine(kDown, Qt::green);
    appendLine(tr("【需要载入伺服参数如下:】"), Qt::blue);

    // Refused rows are listed in red with their reason, the others with the value to be written,
    // so the log shows the whole selection before anything is sent.
    const QList<Transfer::Row> rows = queueBatch(m_parameter._ParaTable.DownloadFilter);
    for (const Transfer::Row &row : rows) {
        const int r = row.row;
        if (!row.taken) {
            appendLine(rowText(r, row.refusal), Qt::red);
            continue;
        }
        appendLine(rowText(r, pageModel->index(r, ValueColumn).data().toString()), Qt::black);
    }

    ui->label_3->setText(Transfer::writeTotals(selected, 0));
    ui->progressBar->setMaximum(selected);

    if (selected == 0) {
        ui->textBrowser->append(tr("【选取的可写参数为0，请重新勾选或加载参数文件！】"));
        appendLine(kUp, Qt::green);
    }
    // Tested only after the list is built, so the user sees the selection even without a link; the
    // return keeps the button off.
    if (!m_parameter._modbus.SerialOpen) {
        showLinkDown();
        return;
    }
    ui->pushButton_3->setEnabled(selected > 0);
    fillStateBox(false);
}

// Shows the servo state last stored in m_parameter; nothing is read from the drive here.
// `refreshing` is true for the refresh button, which then gets a red note in state 2 instead of a
// message box.
void downloadPara::fillStateBox(bool refreshing)
{
    QTextBrowser *box = ui->textBrowser_2;
    box->clear();
    auto line = [box](const QString &text, const QColor &colour) {
        box->append(Transfer::colouredLine(text, colour));
    };
    const QColor green(Qt::green);
    switch (m_parameter._ServoState.ServoStatus) {
    case 0:
        line(tr("伺服未就绪"), Qt::red);
        line(tr("可载入参数！"), green);
        break;
    case 1:
        line(tr("伺服已就绪"), green);
        line(tr("可载入参数！"), green);
        break;
    // State 2 only warns: the download button stays as the caller set it, so the user can still
    // start.
    case 2:
        line(tr("伺服运行使能"), Qt::red);
        line(tr("注意：伺服该状态下，有些参数写入保护，请先断开伺服使能！"),
             refreshing ? QColor(Qt::red) : QColor(Qt::black));
        if (!refreshing)
            QMessageBox::warning(this, tr("警告："),
                                 tr("伺服该状态下，有些参数写入保护，请先断开伺服使能！"),
                                 QMessageBox::Ok);
        break;
    case 3:
        line(tr("伺服故障"), Qt::red);
        line(tr("可载入参数！"), green);
        break;
    default:
        line(tr("状态未知！！！"), Qt::red);
        line(tr("注意：可能是状态读取问题，请点击刷新状态按钮！"), Qt::black);
        break;
    }
}

void downloadPara::refreshStatus()
{
    if (m_parameter._modbus.SerialOpen) {
        // Never a download while one still runs or with nothing to load.
        ui->pushButton_3->setEnabled(selected > 0 && !running);
        fillStateBox(true);
    } else {
        showLinkDown();
    }
}

void downloadPara::showLinkDown()
{
    ui->pushButton_3->setEnabled(false);
    ui->textBrowser_2->clear();
    ui->textBrowser_2->append(Transfer::colouredLine(
        tr("通讯未连接或中断，请刷新状态或退出确认情况并重连！"), Qt::red));
}

// Starts the run unless there is nothing to load, a request is still pending or another job is
// busy. refuseBusy() comes last, so it is asked only when the first two tests pass.
void downloadPara::download()
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    if (selected == 0 || pt.DownloadRequest || DriveJob::refuseBusy(this))
        return;
    // The run's bookkeeping is set up before the request flag is raised, so the request never
    // appears ahead of it.
    beginRun(ui->progressBar, ui->pushButton_3);
    pt.DownloadRequest = true;
    pt.DownloadOver = true;
}

// With 12 parameters selected the bar ends at 12; a restart write reports 13, which qMin() cuts
// back to 12.
void downloadPara::currentProgress(int value)
{
    // The accepted restart write counts one past the last item; the bar stays full.
    if (takesProgress(value))
        ui->progressBar->setValue(qMin(value, ui->progressBar->maximum()));
}

// Kept in m_parameter rather than in the dialog, so a dialog built later starts with the same
// choice.
void downloadPara::IsRestart(bool isChecked)
{
    m_parameter._ParaTransfer.RestartAfterDownload = isChecked;
}

// Goes through close() so that closeEvent() withdraws a pending run.
void downloadPara::thisClose()
{
    close();
}

void downloadPara::openParaFile()
{
}

void downloadPara::endOnLostLink()
{
    if (running) {
        // The rest could only time out item by item and must not go out on a later link; the
        // drive may hold part of the set now, so the user is told to check it.
        withdraw();
        // What the drive acknowledged before the link went is on the drive.
        ui->label_3->setText(Transfer::writeTotals(selected, qMin(selected, Transfer::acknowledged())));
        appendLine(LinkState::lostText() + tr("参数下载未完成，请重连后确认伺服参数！"), Qt::red);
        appendLine(kUp, Qt::green);
    }
    // Comes after withdraw(), which switches the download button on; showLinkDown() switches it
    // off again. A hidden dialog needs nothing, as showEvent() sets the button.
    if (isVisible())
        showLinkDown();
}

// Reports a finished run: the log first, then the message boxes, since each box blocks until it is
// answered and the user should find the log complete behind it.
void downloadPara::DownLoadParaFinish()
{
    // A withdrawn download reports nothing more.
    if (!takesFinish())
        return;
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    appendLine(tr("【当前参数第") + QString::number(runs) + tr("次写入】")
                   + tr("  【伺服参数下载结果:】"),
               Qt::blue);
    const int failures = logFailures(ui->textBrowser, ui->label_3);
    if (failures == 0) {
        ui->textBrowser->append(tr("全部写入成功！"));
        appendLine(kUp, Qt::green);
        QMessageBox::information(this, tr("提示："), tr("所选参数全部下载成功！"), QMessageBox::Ok);
    } else {
        appendLine(kUp, Qt::green);
        QMessageBox::information(this, tr("注意："), tr("所选参数有下载失败的，注意查看！"),
                                 QMessageBox::Ok);
    }
    // DownloadOK is used up here: left set, it would suppress the restart warning after a later
    // run that failed to restart.
    if (!pt.DownloadOK)
        QMessageBox::warning(this, tr("警告："), tr("伺服软重启失败，请注意单独手动重启！"),
                             QMessageBox::Ok);
    else
        pt.DownloadOK = false;
    // The link is read again at this point because it may have dropped while a message box was
    // open.
    ui->pushButton_3->setEnabled(selected > 0 && m_parameter._modbus.SerialOpen);
}

// Takes back a run, and is harmless to call when none is pending. The request must be tested
// before it is cleared, because only a pending one is noted for settleWithdrawn() at the next
// showing.
void downloadPara::withdraw()
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    if (pt.DownloadRequest)
        DriveJob::noteWithdrawn();
    running = false;
    m_parameter._modbus.CyclicPoll = true;
    pt.DownloadRequest = false;
    pt.DownloadOver = false;
    // ResultCode and DownloadIndex are reset by the next showing, once the worker has let go.
    ui->pushButton_3->setEnabled(true);
}

// Accepts the event without calling the base class, whose handler would call reject() and withdraw
// a second time.
void downloadPara::closeEvent(QCloseEvent *event)
{
    withdraw();
    ui->progressBar->setValue(0);
    event->accept();
}

// The Escape key arrives here and not through closeEvent(), so the same cleanup is repeated.
void downloadPara::reject()
{
    withdraw();
    ui->progressBar->setValue(0);
    QDialog::reject();
}
