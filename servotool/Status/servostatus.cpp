#include "Status/servostatus.h"
#include "ui_servostatus.h"

#include "Status/monitorformat.h"
#include "System/timerthread.h"
#include "serial/parameter.h"
#include "reconnect.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHideEvent>
#include <QShowEvent>
#include <QThread>
#include <QTimer>

namespace
{
// The display refreshes far faster than the status cycle brings new values, so a new reading
// shows at once; a tick only formats three numbers.
constexpr int kDisplayIntervalMs = 10;
}

ServoStatus::ServoStatus(serialportsetup_Dialog *serial, QWidget *parent)
    : QDialog(parent), ui(new Ui::ServoStatus), m_serial(serial)
{
    // The form fills the lists before it connects them, so no selection change happens here.
    // Each window then reads the register of the item its list shows ("P1302 电机转速" at
    // first), never the store's start register under another item's name and unit.
    ui->setupUi(this);
    for (int w = 0; w < 3; ++w)
        selectItem(w);

    m_timer = new QTimer;
    m_timerThread = new QThread(this);
    // The timer goes with its thread: deleted there once the thread's loop has ended.
    TimerThread::host(m_timer, m_timerThread, kDisplayIntervalMs, true);

    reconnect(m_timer, &QTimer::timeout, this, &ServoStatus::DataDisplay);
    reconnect(this, &ServoStatus::monitorStart, m_timer, QOverload<>::of(&QTimer::start));
    reconnect(this, &ServoStatus::monitorStop, m_timer, &QTimer::stop);
}

ServoStatus::~ServoStatus()
{
    delete ui;
    ui = nullptr;
    // Gone with the window: the status cycle must not go on reading for it.
    m_parameter._Monitor.Enable = 0;
    TimerThread::finish(m_timerThread);
    delete m_timerThread;
}

void ServoStatus::showEvent(QShowEvent *event)
{
    m_parameter._Monitor.Enable = 1;
    emit monitorStart();
    QDialog::showEvent(event);
}

void ServoStatus::closeEvent(QCloseEvent *event)
{
    stopMonitoring();
    QDialog::closeEvent(event);
}

void ServoStatus::hideEvent(QHideEvent *event)
{
    stopMonitoring();
    QDialog::hideEvent(event);
}

void ServoStatus::stopMonitoring()
{
    m_parameter._Monitor.Enable = 0;
    emit monitorStop();
}

void ServoStatus::ServoStatusClosed()
{
    close();
}

void ServoStatus::currentIndex(int)
{
    selectItem(0);
}

void ServoStatus::currentIndex1(int)
{
    selectItem(1);
}

void ServoStatus::currentIndex2(int)
{
    selectItem(2);
}

void ServoStatus::selectItem(int window)
{
    const QComboBox *const boxes[3] = {ui->comboBox, ui->comboBox_2, ui->comboBox_3};
    const int reg = MonitorFormat::registerOf(boxes[window]->currentText());
    if (reg < 0)
        return;
    m_parameter._Monitor.Register[window] = reg;
}

void ServoStatus::DataDisplay()
{
    if (!ui)
        return;
    const QComboBox *const boxes[3] = {ui->comboBox, ui->comboBox_2, ui->comboBox_3};
    QLineEdit *const edits[3] = {ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3};
    MONITOR_PARA &mon = m_parameter._Monitor;
    const QString turns = tr("圈");
    for (int w = 0; w < 3; ++w) {
        const int position = boxes[w]->currentIndex();
        if (position >= 0 && position < MonitorFormat::ItemCount)
            mon.Text[w] = MonitorFormat::format(position, mon.Value[w], turns);
        if (edits[w]->text() != mon.Text[w])
            edits[w]->setText(mon.Text[w]);
    }
}
