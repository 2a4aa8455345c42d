/*
 * Lets the user choose a serial port and its settings, and runs the worker that uses the port in a
 * thread of its own. The buttons do no port work themselves: they emit signals to the worker,
 * whose reports come back as link codes to warming, which updates SerialOpen, the controls and the
 * message boxes. An enabled close button doubles as the mark of a port in use, and showEvent
 * relies on it. The worker has to be stopped before it is deleted.
 */
#include "serial/linkcode.h"
#include "serial/serialportsetup_dialog.h"
#include "ui_serialportsetup_dialog.h"

#include "qextserialport/win_qextserialport.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "reconnect.h"

#include <QCloseEvent>
#include <QDebug>
#include <QMessageBox>
#include <QSerialPortInfo>
#include <QShowEvent>
#include <QThread>

namespace
{
// Program exit must not hang on a worker that does not come back: it is told to stop first,
// so it normally ends within a few milliseconds.
constexpr unsigned long kJoinTimeoutMs = 5000;
}

serialportsetup_Dialog::serialportsetup_Dialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::serialportsetup_Dialog), savedPortName(QStringLiteral("COM0"))
{
    ui->setupUi(this);
    connect(ui->openserial, &QPushButton::clicked, this, &serialportsetup_Dialog::on_ButtonStart_clicked);
    connect(ui->close, &QPushButton::clicked, this, &serialportsetup_Dialog::on_ButtonStop_clicked);
    initThread();
    setControlsDisabled(false);
    // These are positions in the combo boxes, not baud rates or bit counts; on_ButtonStart_clicked
    // passes such positions on to the worker.
    ui->BaudRate->setCurrentIndex(5);
    ui->databits->setCurrentIndex(3);
    ui->stopbits->setCurrentIndex(2);
    ui->oddeven->setCurrentIndex(0);
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    refreshPortList();
}

serialportsetup_Dialog::~serialportsetup_Dialog()
{
    delete ui;
    ui = nullptr;
    if (subThread && subThread->isRunning()) {
        // quit() takes effect only after the slot then running has returned, so a worker busy in
        // one has to be told first, or the wait below could run to its timeout.
        myThread->requestStop();
        subThread->quit();
        if (!subThread->wait(kJoinTimeoutMs))
            qWarning() << "serialportsetup_Dialog: the serial worker did not end in time";
    }
    // Deleting the worker while its thread still runs would pull the object from under it.
    if (!subThread || subThread->isFinished() || !subThread->isRunning()) {
        delete myThread;
        myThread = nullptr;
    }
    // Done here rather than from the dialog's own destroyed(), which would run it on an object
    // that is no longer a dialog.
    dealDestroyed();
}

void serialportsetup_Dialog::initThread()
{
    // A repeated call, as from on_ButtonStart_clicked, keeps the existing worker and its
    // connections.
    if (myThread || subThread)
        return;
    // Made without a parent, because an object that has one cannot be moved to another thread; the
    // destructor therefore deletes it by hand.
    myThread = new MyThread;
    subThread = new QThread(this);
    myThread->moveToThread(subThread);

    reconnect(myThread, &MyThread::mySignal, this, &serialportsetup_Dialog::dealSignal_MyWidget);
    reconnect(myThread, &MyThread::warming, this, &serialportsetup_Dialog::warming);
    reconnect(this, &serialportsetup_Dialog::startThread, myThread, &MyThread::myTimeout);
    reconnect(this, &serialportsetup_Dialog::initserial, myThread, &MyThread::initserial);
    reconnect(this, &serialportsetup_Dialog::disconnectserial, myThread, &MyThread::disconnectserial);

    if (!subThread->isRunning())
        subThread->start(QThread::InheritPriority);
}

void serialportsetup_Dialog::on_ButtonStart_clicked()
{
    initThread();
    initArgs.clear();
    // The list carries no names, so its order is the contract with initserial: port name,
    // BaudRate, databits, oddeven, stopbits. After the port name come combo box positions as text:
    // with the constructor's presets "5", "3", "0", "2".
    initArgs << ui->serial->currentText() << QString::number(ui->BaudRate->currentIndex())
             << QString::number(ui->databits->currentIndex()) << QString::number(ui->oddeven->currentIndex())
             << QString::number(ui->stopbits->currentIndex());
    emit initserial(initArgs);
    // Set before startThread is emitted, so the flag is already true when that signal reaches
    // myTimeout.
    m_parameter._modbus.LoopRun = true;
    emit startThread();
}

void serialportsetup_Dialog::on_ButtonStop_clicked()
{
    qDebug() << "开始关闭串口";
    // This merely asks for the close: the controls stay locked until the worker reports
    // LinkCode::Closed to warming.
    emit disconnectserial();
}

void serialportsetup_Dialog::dealDestroyed()
{
    on_ButtonStop_clicked();
}

void serialportsetup_Dialog::dealSignal_MyWidget()
{
}

void serialportsetup_Dialog::transaction()
{
}

void serialportsetup_Dialog::timeout(const QString &s)
{
    qDebug() << s;
}

void serialportsetup_Dialog::serialerror(const QString &s)
{
    qDebug() << s;
}

void serialportsetup_Dialog::uiClose()
{
    close();
}

void serialportsetup_Dialog::handleSerialError(QSerialPort::SerialPortError)
{
}

void serialportsetup_Dialog::InsertPort(QString str)
{
    qDebug() << str;
    refreshPortList();
}

void serialportsetup_Dialog::PullOutPort(QString str)
{
    qDebug() << str;
    refreshPortList();
}

void serialportsetup_Dialog::DiviceNum(QString num)
{
    bool ok = false;
    const uint value = num.toUInt(&ok);
    if (ok)
        m_parameter._modbus.DiviceNum = static_cast<quint16>(value);
}

void serialportsetup_Dialog::setControlsDisabled(bool disabled)
{
    ui->serial->setDisabled(disabled);
    ui->BaudRate->setDisabled(disabled);
    ui->databits->setDisabled(disabled);
    ui->spinBox->setDisabled(disabled);
    ui->stopbits->setDisabled(disabled);
    ui->oddeven->setDisabled(disabled);
    ui->openserial->setDisabled(disabled);
    // Opposite to the rest: with the settings locked, closing is the action left, and with them
    // free there is nothing to close.
    ui->close->setDisabled(!disabled);
}

void serialportsetup_Dialog::refreshPortList()
{
    const QString chosen = ui->serial->currentText();
    ui->serial->clear();
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        addPort(info.portName());
    // A typed device path (USB adapter, pseudo-terminal) is not listed by the system, and a
    // pulled adapter is gone from the list until it comes back: the user's choice stays, so a
    // reconnect needs no typing again.
    if (!chosen.isEmpty())
        ui->serial->setCurrentIndex(addPort(chosen));
}

int serialportsetup_Dialog::addPort(const QString &name)
{
    // Looking first avoids a double entry: a chosen port that the system also lists gets its
    // existing index. Case counts, because device paths can differ by case alone.
    const int index = ui->serial->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        return index;
    ui->serial->addItem(name);
    return ui->serial->count() - 1;
}

QString serialportsetup_Dialog::openFailureCause() const
{
    // The worker publishes the port's error before it reports the failed open.
    if (m_parameter._modbus.PortError == E_PERMISSION_DENIED)
        return tr("\n没有使用该串口设备的权限（Permission denied）。\n"
                  "USB 串口设备属于 dialout 组：请将当前用户加入该组"
                  "（sudo usermod -aG dialout 用户名），重新登录后再打开。");
    return tr("\n该串口设备不存在或已被占用");
}

void serialportsetup_Dialog::reopen()
{
    // exec() blocks until the dialog closes, so a dialog already on screen must not enter it
    // again.
    if (!isVisible())
        exec();
}

void serialportsetup_Dialog::showEvent(QShowEvent *event)
{
    // While a port is in use the list is left alone, so the box goes on showing that port.
    if (!ui->close->isEnabled()) {
        refreshPortList();
        const int index = ui->serial->findText(savedPortName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A saved name that is not in the list, as COM0 may be before the first close, leaves the
        // selection from refreshPortList in place.
        if (index >= 0)
            ui->serial->setCurrentIndex(index);
    }
    QDialog::showEvent(event);
}

void serialportsetup_Dialog::closeEvent(QCloseEvent *event)
{
    savedPortName = ui->serial->currentText();
    QDialog::closeEvent(event);
}

void serialportsetup_Dialog::warming(const int &index)
{
    const QString lostTitle = tr("通讯断开：");
    const QString lostText = tr("请检查串口是否被拔出，确认后重新连接");
    MODBUS_PARA &mb = m_parameter._modbus;
    switch (index) {
    case LinkCode::PortError:
        mb.SerialOpen = false;
        QMessageBox::critical(this, lostTitle, lostText);
        refreshPortList();
        emit disconnectserial();
        break;
    case LinkCode::Opening:
        // Locks the settings until Closed or OpenFailed arrives, so the port name shown in a
        // failure message is still the one that was tried.
        setControlsDisabled(true);
        break;
    case LinkCode::AlreadyOpen:
        QMessageBox::critical(this, tr("提示"),
                              tr("串口已连接") + ui->serial->currentText() + tr("\n该串口正在连接中..."));
        break;
    case LinkCode::Closed:
        setControlsDisabled(false);
        mb.SerialOpen = false;
        qDebug() << "串口断开成功";
        break;
    case LinkCode::NotOpen:
        qDebug() << "串口并未打开";
        mb.SerialOpen = false;
        break;
    case LinkCode::PortBroken:
        qDebug() << "串口中断";
        QMessageBox::critical(this, lostTitle, lostText);
        mb.SerialOpen = false;
        emit disconnectserial();
        break;
    case LinkCode::CloseFailed:
        qDebug() << "串口断开失败";
        break;
    case LinkCode::NoPort:
        qDebug() << "串口未建立";
        break;
    case LinkCode::ReadTimeout:
        qDebug() << "串口超时";
        // Emitted before the message box, which holds up this function until it is dismissed, so
        // the request to disconnect does not wait for the user.
        emit disconnectserial();
        mb.SerialOpen = false;
        QMessageBox::critical(this, tr("通讯超时"),
                              tr("请检查串口连接配置！\n") + tr("1.COM口是否正确。\n") + tr("2.波特率是否匹配。\n")
                                  + tr("3.伺服站号是否匹配。"));
        // Comes last because it can block until the dialog is closed: the link state has to be
        // settled by then.
        reopen();
        break;
    case LinkCode::Opened:
        qDebug() << "串口打开成功";
        mb.SerialOpen = true;
        // close() passes through closeEvent, so the name of the port just opened is kept for a
        // later showEvent.
        close();
        break;
    case LinkCode::Lost:
        // The flag alone changes: the controls stay locked and no disconnect is requested, so
        // Restored can simply set it again.
        mb.SerialOpen = false;
        break;
    case LinkCode::Restored:
        mb.SerialOpen = true;
        break;
    case LinkCode::OpenFailed:
        QMessageBox::critical(this, tr("打开失败"), tr("未能打开串口 ") + ui->serial->currentText() + openFailureCause());
        setControlsDisabled(false);
        mb.SerialOpen = false;
        break;
    case LinkCode::DeviceGone:
        qDebug() << "串口中断";
        QMessageBox::critical(this, lostTitle, lostText);
        refreshPortList();
        emit disconnectserial();
        mb.SerialOpen = false;
        reopen();
        break;
    default:
        break;
    }
}
