#include "ALARM/didoconfig.h"
#include "ui_didoconfig.h"

#include "ALARM/diconfig.h"
#include "ALARM/doconfig.h"
#include "System/drivejob.h"
#include "serial/linkstate.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"

#include <QMessageBox>

namespace
{
enum { ColTerminal = 0, ColPin, ColParameter, ColFunction, ColLogic, Terminals = 4 };

// Codes come from the drive: only a code inside its table is shown by name. Anything else gets
// a text that is no name, so a later write sends the code back as it was read.
QString functionText(const QString *names, int count, quint16 code)
{
    return code < count ? names[code] : QObject::tr("未知功能(%1)").arg(code);
}

QString logicText(const QString *names, int count, quint16 code)
{
    return code < count ? names[code] : QObject::tr("未知逻辑(%1)").arg(code);
}

// The code whose name is `text`, or `current` when no name matches.
qint16 codeOf(const QString *names, int count, const QString &text, qint16 current)
{
    for (int k = 0; k < count; ++k) {
        if (names[k] == text)
            return qint16(k);
    }
    return current;
}

QString cellText(const QTableWidget *table, int row, int column)
{
    return table->model()->index(row, column).data().toString();
}
} // namespace

DIDOConfig::DIDOConfig(serialportsetup_Dialog *serial, QWidget *parent)
    : QDialog(parent), ui(new Ui::DIDOConfig), m_serial(serial)
{
    ui->setupUi(this);

    for (QTableWidget *table : {ui->tableWidget, ui->tableWidget_2}) {
        table->verticalHeader()->hide();
        const int widths[] = {60, 60, 80, 250, 250};
        for (int c = 0; c < 5; ++c)
            table->setColumnWidth(c, widths[c]);
    }

    if (m_serial && m_serial->myThread) {
        connect(m_serial->myThread, SIGNAL(readDIDOFinish(bool)), this, SLOT(readDIDOFinish(bool)));
        connect(m_serial->myThread, SIGNAL(writeDIDOFinish(bool)), this, SLOT(writeDIDOFinish(bool)));
        connect(m_serial->myThread, &MyThread::warming, this, &DIDOConfig::GetWarming);
    }
    ui->tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableWidget_2->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(ui->tableWidget, SIGNAL(doubleClicked(QModelIndex)), this, SLOT(_DIConfig(QModelIndex)));
    connect(ui->tableWidget_2, SIGNAL(doubleClicked(QModelIndex)), this, SLOT(_DOConfig(QModelIndex)));

    // Top-level windows of their own, kept for the dialog's life and reused for every row.
    m_diConfig = new DIConfig;
    m_doConfig = new DOConfig;
    connect(this, &DIDOConfig::LAFChoose, m_diConfig, &DIConfig::LAFChoose);
    connect(this, &DIDOConfig::didoarm, m_diConfig, &DIConfig::didoarm);
    connect(m_diConfig, &DIConfig::LAFSet, this, &DIDOConfig::LAFSet);
    connect(this, &DIDOConfig::LAFDOChoose, m_doConfig, &DOConfig::LAFDOChoose);
    connect(this, &DIDOConfig::dodoarm, m_doConfig, &DOConfig::dodoarm);
    connect(m_doConfig, &DOConfig::LAFSet, this, &DIDOConfig::DOLAFSet);
}

DIDOConfig::~DIDOConfig()
{
    delete m_diConfig;
    delete m_doConfig;
    delete ui;
}

void DIDOConfig::readConfig()
{
    if (DriveJob::refuseBusy(this))
        return;
    m_parameter._modbus.CyclicPoll = false;
    m_job = Job::Read;
    m_parameter._DIDO.ReadRequest = true;
}

void DIDOConfig::GetWarming(int index)
{
    if (LinkState::isDown(index))
        endOnLostLink();
}

void DIDOConfig::endOnLostLink()
{
    if (m_job == Job::None)
        return;
    // A write left pending would go out unasked whenever a drive is next connected.
    DIDO_PARA &d = m_parameter._DIDO;
    const bool writing = m_job == Job::Write;
    m_job = Job::None;
    d.ReadRequest = false;
    d.WriteRequest = false;
    m_parameter._modbus.CyclicPoll = true;
    ui->pushButton->setEnabled(true);
    QMessageBox::warning(this, tr("警告："),
                         LinkState::lostText()
                             + (writing ? tr("输入输出（DI/DO）配置写入未完成！") : tr("输入输出（DI/DO）配置读取未完成！")));
}

bool DIDOConfig::jobEnds(Job job, bool isfinish)
{
    // A job ended by a lost link has been reported already.
    if (m_job != job)
        return false;
    if (!isfinish && LinkState::isDown()) {
        endOnLostLink();
        return false;
    }
    m_job = Job::None;
    return true;
}

void DIDOConfig::readDIDOFinish(bool isfinish)
{
    if (!jobEnds(Job::Read, isfinish))
        return;
    if (!isfinish) {
        // The worker gave the read up (no answer, a refusal, or the link closed under it). The
        // tables would show an old or the form's assignment as if it came from the drive, and a
        // write from there would overwrite the drive's real one: the dialog stays closed.
        QMessageBox::warning(this, tr("警告："),
                             tr("读取驱动器输入输出（DI/DO）配置失败！\n驱动器未应答或拒绝了读取请求，"
                                "请检查通讯连接后重试。"));
        return;
    }

    const DIDO_PARA &d = m_parameter._DIDO;
    for (int i = 0; i < Terminals; ++i) {
        ui->tableWidget->setItem(
            i, ColFunction,
            new QTableWidgetItem(functionText(d.DIFunctionName, DIDO_PARA::DIFunctionCount, quint16(d.DIFunction[i]))));
        ui->tableWidget->setItem(
            i, ColLogic, new QTableWidgetItem(logicText(d.DILogicName, DIDO_PARA::DILogicCount, quint16(d.DILogic[i]))));
    }
    for (int i = 0; i < Terminals; ++i) {
        ui->tableWidget_2->setItem(
            i, ColFunction,
            new QTableWidgetItem(functionText(d.DOFunctionName, DIDO_PARA::DOFunctionCount, quint16(d.DOFunction[i]))));
        ui->tableWidget_2->setItem(
            i, ColLogic, new QTableWidgetItem(logicText(d.DOLogicName, DIDO_PARA::DOLogicCount, quint16(d.DOLogic[i]))));
    }

    if (!isVisible())
        exec();
}

void DIDOConfig::_DIConfig(QModelIndex index)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    // The duplicate check skips the row being edited: the current one.
    ui->tableWidget->setCurrentCell(row, index.column());
    m_diConfig->setWindowTitle(tr("输入端子") + cellText(ui->tableWidget, row, ColTerminal) + tr("配置"));
    emit LAFChoose(cellText(ui->tableWidget, row, ColLogic), cellText(ui->tableWidget, row, ColFunction));
    m_diConfig->exec();
}

void DIDOConfig::_DOConfig(QModelIndex index)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    ui->tableWidget_2->setCurrentCell(row, index.column());
    m_doConfig->setWindowTitle(tr("输出端子") + cellText(ui->tableWidget_2, row, ColTerminal) + tr("配置"));
    emit LAFDOChoose(cellText(ui->tableWidget_2, row, ColLogic), cellText(ui->tableWidget_2, row, ColFunction));
    m_doConfig->exec();
}

bool DIDOConfig::usedElsewhere(const QTableWidget *table, int editRow, const QString &name,
                               const QString &unassigned)
{
    for (int r = 0; r < table->rowCount(); ++r) {
        const QString text = cellText(table, r, ColFunction);
        if (text == unassigned || r == editRow)
            continue;
        if (text == name)
            return true;
    }
    return false;
}

void DIDOConfig::LAFSet(QString lstr, int fstr)
{
    const DIDO_PARA &d = m_parameter._DIDO;
    // A code outside the table names no function: the choice is ignored.
    if (fstr < 0 || fstr >= DIDO_PARA::DIFunctionCount || ui->tableWidget->currentRow() < 0)
        return;
    emit didoarm(placeFunction(ui->tableWidget, lstr, d.DIFunctionName[fstr], d.DIFunctionName[0]));
}

void DIDOConfig::DOLAFSet(QString lstr, int fstr)
{
    const DIDO_PARA &d = m_parameter._DIDO;
    if (fstr < 0 || fstr >= DIDO_PARA::DOFunctionCount || ui->tableWidget_2->currentRow() < 0)
        return;
    emit dodoarm(placeFunction(ui->tableWidget_2, lstr, d.DOFunctionName[fstr], d.DOFunctionName[0]));
}

bool DIDOConfig::placeFunction(QTableWidget *table, const QString &logic, const QString &name,
                               const QString &unassigned)
{
    const int row = table->currentRow();
    if (usedElsewhere(table, row, name, unassigned))
        return false;
    table->setItem(row, ColLogic, new QTableWidgetItem(logic));
    table->setItem(row, ColFunction, new QTableWidgetItem(name));
    return true;
}

void DIDOConfig::Write2Servo()
{
    DIDO_PARA &d = m_parameter._DIDO;
    // The code arrays belong to the worker while a read or a write is pending.
    if (d.ReadRequest || d.WriteRequest)
        return;
    // A write left waiting in the store would go out unasked whenever a drive is next connected.
    if (!m_parameter._modbus.SerialOpen) {
        QMessageBox::warning(this, tr("警告："), tr("驱动器未连接，配置未写入！\n请先打开串口连接驱动器。"));
        return;
    }
    if (DriveJob::refuseBusy(this))
        return;

    qint16 diFunction[Terminals];
    qint16 diLogic[Terminals];
    qint16 doFunction[Terminals];
    qint16 doLogic[Terminals];
    for (int i = 0; i < Terminals; ++i) {
        diFunction[i] = codeOf(d.DIFunctionName, DIDO_PARA::DIFunctionCount,
                               cellText(ui->tableWidget, i, ColFunction), d.DIFunction[i]);
        diLogic[i] = codeOf(d.DILogicName, DIDO_PARA::DILogicCount, cellText(ui->tableWidget, i, ColLogic),
                            d.DILogic[i]);
        doFunction[i] = codeOf(d.DOFunctionName, DIDO_PARA::DOFunctionCount,
                               cellText(ui->tableWidget_2, i, ColFunction), d.DOFunction[i]);
        doLogic[i] = codeOf(d.DOLogicName, DIDO_PARA::DOLogicCount, cellText(ui->tableWidget_2, i, ColLogic),
                            d.DOLogic[i]);
    }

    const auto answer = QMessageBox::information(this, tr("提示："), tr("是否将输入输出端子DIDO配置写入伺服驱动器"),
                                                 QMessageBox::Ok | QMessageBox::Cancel);
    // Closing the box with Escape or its close button counts as Cancel.
    if (answer != QMessageBox::Ok)
        return;

    for (int i = 0; i < Terminals; ++i) {
        d.DIFunction[i] = diFunction[i];
        d.DILogic[i] = diLogic[i];
        d.DOFunction[i] = doFunction[i];
        d.DOLogic[i] = doLogic[i];
    }
    // Pressed again before the drive has taken all sixteen, the write would change the codes
    // under the worker.
    ui->pushButton->setEnabled(false);
    m_parameter._modbus.CyclicPoll = false;
    m_job = Job::Write;
    d.WriteRequest = true;
}

void DIDOConfig::writeDIDOFinish(bool isfinish)
{
    if (!jobEnds(Job::Write, isfinish))
        return;
    // The write job leaves the link to this dialog.
    m_parameter._modbus.CyclicPoll = true;
    ui->pushButton->setEnabled(true);
    if (isfinish) {
        QMessageBox::information(this, tr("提示："), tr("配置写入伺服驱动器成功！"), QMessageBox::Ok);
    } else {
        QMessageBox::critical(this, tr("警告："),
                              tr("配置写入伺服驱动器失败！\n驱动器拒绝了设置或未应答，请确认伺服未处于使能状态、"
                                 "通讯连接正常后重试。"));
    }
}

void DIDOConfig::CancelWrite()
{
    close();
}
