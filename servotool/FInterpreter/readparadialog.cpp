#include "readparadialog.h"
#include "ui_readparadialog.h"

#include "FInterpreter/transferrows.h"
#include "System/drivejob.h"
#include "para/paracatalogue.h"
#include "para/parafile.h"
#include "serial/linkcode.h"
#include "serial/linkstate.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "sql/data_sql.h"
#include "reconnect.h"

#include <QCloseEvent>
#include <QMutexLocker>
#include <QSqlTableModel>

using namespace ParaCatalogue;

ReadParaDialog::ReadParaDialog(serialportsetup_Dialog *serial, QSqlTableModel *pageModel,
                               QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ReadParaDialog)
    , pageModel(pageModel)
    , serial(serial)
    , selectionModel(new QSqlTableModel(this, m_database))
    , lookupModel(new QSqlTableModel(this, m_database))
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(ui->pushButton, &QPushButton::clicked, this, &ReadParaDialog::closethis);

    if (serial && serial->myThread) {
        MyThread *worker = serial->myThread;
        reconnect(worker, &MyThread::ParamPrift, this, &ReadParaDialog::ParamPrift);
        reconnect(worker, &MyThread::ReadCurrentProgress, this, &ReadParaDialog::currentProgress);
        reconnect(worker, &MyThread::warming, this, &ReadParaDialog::GetWarming);
    }
}

ReadParaDialog::~ReadParaDialog()
{
    delete ui;
}

void ReadParaDialog::ParamPrift(bool ok)
{
    Q_UNUSED(ok)
}

void ReadParaDialog::ParamDown()
{
}

void ReadParaDialog::closethis()
{
    close();
}

void ReadParaDialog::setTotals(int total, int success)
{
    ui->label_2->setText(tr("读参数总数:") + QString::number(total) + tr("  读成功数:")
                         + QString::number(success));
}

void ReadParaDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    ui->pushButton->setEnabled(false);

    // A batch left waiting in the store would be read from whatever drive is connected next.
    if (!m_parameter._modbus.SerialOpen) {
        refuse(tr("串口未打开！"));
        return;
    }
    // The lists and results of a job that still runs are not this dialog's to reset.
    const DriveJob::Job other = DriveJob::running();
    if (other != DriveJob::Job::None) {
        refuse(DriveJob::refusalText(other));
        return;
    }
    DriveJob::settleWithdrawn(this);
    pt.clearReadLists();
    ui->textBrowser->clear();
    taken = 0;
    pt.ReadFail = 0;
    pt.RetryCount = 0;
    pt.ReadSuccess = 0;
    currentProgress(0);

    ui->textBrowser->append(Transfer::colouredLine(tr("请耐心等待..."), Qt::black));

    const QList<Transfer::Row> rows = Transfer::selectRows(
        pageModel, selectionModel, m_parameter._ParaTable.ReadFilter, Transfer::Kind::Read);
    pageRows = pageModel->rowCount();
    {
        QMutexLocker lock(&pt.Mutex);
        for (const Transfer::Row &row : rows) {
            const int r = row.row;
            pt.ReadRow.append(r);
            pt.ReadAddress.append(pageModel->index(r, AddressColumn).data().toInt());
            pt.ReadWidth.append(qint16(pageModel->index(r, WidthColumn).data().toInt()));
            pt.ReadMin.append(pageModel->index(r, MinColumn).data().toInt());
        }
    }
    taken = rows.size();
    // Its statement must not outlive the selection: the catalogue is closed under it later.
    selectionModel->clear();

    if (taken == 0) {
        ui->pushButton->setEnabled(true);
        ui->textBrowser->append(tr("选取的可读参数为0，请重新勾选！"));
        setTotals(0, 0);
        ui->progressBar->setMaximum(0);
        return;
    }
    // The values the job could not store are reported once, when it ends.
    storeFailures = std::make_unique<CatalogueWriteBatch>();
    pt.ReadTotal = quint16(taken);
    setTotals(taken, 0);
    ui->progressBar->setMaximum(taken);
    m_parameter._modbus.CyclicPoll = false;
    running = true;
    pt.ReadRequest = true;
    pt.ReadOver = true;
}

void ReadParaDialog::refuse(const QString &reason)
{
    ui->textBrowser->clear();
    ui->textBrowser->append(Transfer::colouredLine(reason + tr("参数未读取！"), Qt::red));
    ui->progressBar->setValue(0);
    ui->pushButton->setEnabled(true);
}

void ReadParaDialog::currentProgress(int value)
{
    if (value <= 0) {
        ui->progressBar->setValue(value);
        return;
    }
    // A finished or withdrawn batch adds nothing to its log, and its bar stays where it stopped.
    if (!running)
        return;

    // Each report is handled whole before the next one runs (no events are let in here), so the
    // bar and the log follow the items in order and the last item ends the batch.
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    const int k = value - 1;
    int row = -1;
    int code = 0;
    int read = 0;
    int items = 0;
    {
        QMutexLocker lock(&pt.Mutex);
        items = pt.ReadRow.size();
        if (k < items && k < pt.ResultCode.size() && k < pt.ReadValue.size()) {
            row = pt.ReadRow.at(k);
            code = pt.ResultCode.at(k);
            read = pt.ReadValue.at(k);
        }
    }
    // The communication group shows series numbers; the catalogue knows parameter numbers.
    const QString key = row >= 0 ? storedNumber(pageModel, row) : QString();
    // A value outside the catalogue's range would be saved in the project and reset to the
    // factory value at its next open, without a word: it is said here and not taken.
    const qint64 least = row >= 0 ? pageModel->index(row, MinColumn).data().toLongLong() : 0;
    const qint64 most = row >= 0 ? pageModel->index(row, MaxColumn).data().toLongLong() : 0;
    const bool inRange = read >= least && read <= most;
    const bool stored = row >= 0 && code == 0 && inRange && data_sql::storeValue(read, key);
    if (row < 0)
        return;
    // Items that failed because the link went are the lost link, not faults of their own.
    if (code != 0 && LinkState::isDown()) {
        endOnLostLink();
        return;
    }
    ui->progressBar->setValue(value);

    const QString number = pageModel->index(row, NumberColumn).data().toString();
    const QString name = pageModel->index(row, NameColumn).data().toString();
    if (code != 0 || !inRange) {
        ++pt.ReadFail;
        const QString why = code != 0
                                ? Transfer::resultText(code, Transfer::Kind::Read)
                                : tr("读取值%1超出范围[%2,%3]，未读入，保持原值")
                                      .arg(read)
                                      .arg(least)
                                      .arg(most);
        ui->textBrowser->append(Transfer::colouredLine(
            tr("【参数编号】 ") + tr("【") + number + tr("】 ") + tr("【参数名称】 ") + tr("【")
                + name + tr("】 ") + tr("【") + why + tr("】"),
            Qt::red));
    } else {
        ++pt.ReadSuccess;
        setTotals(pt.ReadTotal, pt.ReadSuccess);
    }
    // A value the catalogue did not take stays off the table: files and downloads use the
    // catalogue's.
    if (code == 0 && stored) {
        lookupModel->setTable(QStringLiteral("SELECTS"));
        lookupModel->setSort(2, Qt::AscendingOrder);
        lookupModel->setFilter(ParaFile::numberFilter(key));
        lookupModel->select();
        while (lookupModel->canFetchMore())
            lookupModel->fetchMore();

        const QModelIndex cell = pageModel->index(row, ValueColumn);
        if (lookupModel->rowCount() == 0) {
            pageModel->setData(cell, QString::number(read), Qt::EditRole);
        } else {
            // A value the list does not name shows as its number, not as the choice before it.
            const QString text = ParaCatalogue::valueText(key, read);
            pageModel->setData(cell, text, Qt::EditRole);
            m_parameter._ParaTable.CurValue[key] = text;
        }
        lookupModel->clear();
    }

    if (value == items) {
        running = false;
        ui->pushButton->setEnabled(true);
        {
            QMutexLocker lock(&pt.Mutex);
            pt.ReadIndex = 0;
            pt.ReadRow.clear();
            pt.ReadValue.clear();
            pt.ReadAddress.clear();
        }
        // Last: its box runs the event loop.
        storeFailures.reset();
    }
}

void ReadParaDialog::GetWarming(int index)
{
    // A stalled read must still be closable, whether the link went or only faltered.
    static const QList<int> faltered = {LinkCode::AlreadyOpen, LinkCode::CloseFailed,
                                        LinkCode::ReadTimeout};
    const bool down = LinkState::isDown(index);
    if (down || faltered.contains(index))
        ui->pushButton->setEnabled(true);
    if (down)
        endOnLostLink();
}

void ReadParaDialog::endOnLostLink()
{
    if (!running)
        return;
    ui->pushButton->setEnabled(true);
    // Without the link the rest of the batch can only time out item by item: it ends here, and
    // no item of it goes out on a later link.
    withdraw();
    ui->textBrowser->append(
        Transfer::colouredLine(LinkState::lostText() + tr("参数读取未完成！"), Qt::red));
}

void ReadParaDialog::withdraw()
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    if (pt.ReadRequest)
        DriveJob::noteWithdrawn();
    running = false;
    pt.ReadRequest = false;
    m_parameter._modbus.CyclicPoll = true;
    pt.ReadOver = true;
    storeFailures.reset();
}

void ReadParaDialog::closeEvent(QCloseEvent *event)
{
    withdraw();
    QDialog::closeEvent(event);
}

void ReadParaDialog::reject()
{
    // Escape hides the dialog through here: the batch goes the same way as on a close.
    withdraw();
    QDialog::reject();
}
