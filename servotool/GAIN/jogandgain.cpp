// The wizard as a whole: construction, showing and closing, servo enable and disable, the status
// monitor with the position display, page 1 (JOG settings, JOG buttons, limit positions) and the
// worker's reports. Page 2 is in jogandgain_run.cpp, page 3 in jogandgain_tune.cpp.

#include "GAIN/jogandgain.h"
#include "ui_jogandgain.h"

#include "GAIN/atuotuneres.h"
#include "GAIN/jogandgaintips.h"
#include "System/drivejob.h"
#include "System/fittexts.h"
#include "System/holdtorun.h"
#include "System/motionsafety.h"
#include "System/timerthread.h"
#include "para/readonlydelegate.h"
#include "serial/parameter.h"
#include "reconnect.h"

#include <QDebug>
#include <QHeaderView>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <limits>

namespace
{
// Position bars show the travel negated (the positive limit at the left end); the most negative
// position has no negation in 32 bits, so it is held at the far end instead.
int negated(qint32 v)
{
    return v == std::numeric_limits<qint32>::min() ? std::numeric_limits<qint32>::max() : -v;
}
}

JogAndGain::JogAndGain(QWidget *parent) : QDialog(parent), ui(new Ui::JogAndGain)
{
    editOldValue = 1;
    ui->setupUi(this);
    // The number of monitoring passes in a row.
    MotionSafety::numbersOnly(ui->lineEdit_8);
    FitTexts::growWindow(this);
    initUi();

    monitorTimer = new QTimer();
    timerThread = new QThread(this);

    tips = new JogAndGainTips(this);
    reconnect(tips, &JogAndGainTips::cutDown, this, &JogAndGain::cutDown);

    resultDialog = new AtuoTuneRes(this);

    // The timer thread hosts the 100 ms timer and nothing else; the ticks reach the monitor slot
    // here in the GUI thread. The timer goes with its thread's end.
    TimerThread::host(monitorTimer, timerThread, 100, true);

    reconnect(this, &JogAndGain::monitorStart, monitorTimer, qOverload<>(&QTimer::start));
    reconnect(this, &JogAndGain::monitorStop, monitorTimer, &QTimer::stop);

    MotionSafety::noDefaultButtons(this);
    hold = new HoldToRun(this, [this](int direction) {
        pressJog(direction == 1 ? JOGANDGAIN_PARA::JogPlusAsked : JOGANDGAIN_PARA::JogMinusAsked);
        return true;
    }, [this](int) { standStill(); });
    hold->addButton(ui->pushButton_7, 1);
    hold->addButton(ui->pushButton_8, 2);
}

JogAndGain::~JogAndGain()
{
    // The base class still hides the window after this window's own parts are gone: neither the
    // JOG buttons nor a cell editor it closes may reach them.
    delete hold;
    disconnectCellChecks();
    TimerThread::finish(timerThread);
    delete timerThread;
    delete ui;
}

void JogAndGain::initUi()
{
    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget->setTabEnabled(1, false);
    ui->tabWidget->setTabEnabled(2, false);

    ui->pushButton_5->setEnabled(false);
    ui->pushButton_9->setEnabled(false);
    ui->pushButton_6->setEnabled(false);
    ui->pushButton_10->setEnabled(false);
    ui->pushButton_7->setEnabled(false);
    ui->pushButton_8->setEnabled(false);

    ui->tableWidget->verticalHeader()->hide();
    ui->tableWidget_2->verticalHeader()->hide();
    ui->tableWidget_3->verticalHeader()->hide();
    ui->tableWidget_4->verticalHeader()->hide();

    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    jg.StatusWord = 0;
    jg.PositiveLimit = 0;
    jg.CurrentPosition = 0;
    jg.NegativeLimit = 0;

    // One read-only delegate for all four tables; it lives as long as the program. Only the
    // "设定值" column of the first three tables and the three notch values can be edited.
    auto *readOnly = new ReadOnlyDelegate();
    const QColor grey(222, 222, 222, 255);
    auto greyItem = [&](QTableWidget *table, int row, int column) {
        if (QTableWidgetItem *item = table->item(row, column))
            item->setBackground(grey);
    };
    for (int c = 0; c < ui->tableWidget->columnCount(); ++c) {
        if (c == 1)
            continue;
        ui->tableWidget->setItemDelegateForColumn(c, readOnly);
        greyItem(ui->tableWidget, 0, c);
        greyItem(ui->tableWidget, 1, c);
    }
    for (QTableWidget *table : {ui->tableWidget_2, ui->tableWidget_3}) {
        for (int c = 0; c < table->columnCount(); ++c) {
            if (c == 1)
                continue;
            table->setItemDelegateForColumn(c, readOnly);
            for (int r = 0; r < table->rowCount(); ++r)
                greyItem(table, r, c);
        }
    }
    for (int c = 1; c <= 3; ++c)
        ui->tableWidget_4->setColumnWidth(c, 90);
    ui->tableWidget_4->setItemDelegateForColumn(0, readOnly);
    for (int r = 0; r < ui->tableWidget_4->rowCount(); ++r)
        greyItem(ui->tableWidget_4, r, 0);
    FitTexts::widenColumns(ui->tableWidget_4);

    connectCellChecks();
    reconnect(this, &JogAndGain::warm, this, &JogAndGain::warmResponse);
}

void JogAndGain::connectCellChecks()
{
    disconnectCellChecks();
    connect(ui->tableWidget, &QTableWidget::cellChanged, this, qOverload<int, int>(&JogAndGain::OnTableEnter));
    connect(ui->tableWidget_2, &QTableWidget::cellChanged, this, qOverload<int, int>(&JogAndGain::OnTableEnter2));
}

void JogAndGain::disconnectCellChecks()
{
    disconnect(ui->tableWidget, &QTableWidget::cellChanged, this, qOverload<int, int>(&JogAndGain::OnTableEnter));
    disconnect(ui->tableWidget_2, &QTableWidget::cellChanged, this, qOverload<int, int>(&JogAndGain::OnTableEnter2));
}

void JogAndGain::showPage(int index)
{
    ui->tabWidget->setTabEnabled(index, true);
    ui->tabWidget->setCurrentIndex(index);
    for (int i = 0; i < ui->tabWidget->count(); ++i)
        if (i != index)
            ui->tabWidget->setTabEnabled(i, false);
}

void JogAndGain::clearPositions()
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    jg.PositiveLimit = 0;
    jg.CurrentPosition = 0;
    jg.NegativeLimit = 0;
    for (QLineEdit *box : {ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3, ui->lineEdit_4, ui->lineEdit_5, ui->lineEdit_6})
        box->setText(QStringLiteral("0"));
    // The bars follow the boxes, so a window shown again does not show the last travel.
    for (QSlider *bar : {ui->horizontalSlider, ui->horizontalSlider_2})
        bar->setRange(0, 0);
}

void JogAndGain::enableRunControls()
{
    ui->pushButton_12->setEnabled(true);
    ui->pushButton_11->setEnabled(true);
    ui->radioButton->setEnabled(true);
    ui->radioButton_2->setEnabled(true);
    ui->tableWidget_2->setEnabled(true);
}

void JogAndGain::showEvent(QShowEvent *event)
{
    Q_UNUSED(event)
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    ui->pushButton_5->setEnabled(false);
    ui->pushButton_9->setEnabled(false);

    jg.TuneState = 0;
    jg.TuneRequest = 0;
    jg.TuneResultState = 0;

    jg.CloseRequest = 0;
    jg.ReadAllRequest = 1;
    m_parameter._modbus.CyclicPoll = false;

    jg.StatusWord = 0;
    clearPositions();
    wizardClosed = false;
}

void JogAndGain::closeEvent(QCloseEvent *event)
{
    Q_UNUSED(event)
    closeWizard();
}

void JogAndGain::closeWizard()
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    wizardClosed = true;
    if (monitorTimer->isActive())
        emit monitorStop();

    // The close sequence leaves the trial mode but does not end a tuning the drive is running:
    // the disable sequence that goes first stops it.
    const bool tuning = tuningUnderWay();
    tips->hide();

    jg.TuneState = 0;
    jg.TuneResultState = 0;
    jg.TuneStart[0].Value = 1;
    jg.TuneStart[1].Value = 0;
    jg.TuneStart[2].Value = 0;

    jg.EnableRequest = 0;
    jg.DisableRequest = 0;
    jg.ReadAllRequest = 0;
    jg.JogEnabled = 0;
    jg.JogActive = 0;
    jg.SettingsRequest = 0;
    jg.JogSpeedChanged = 0;
    jg.JogAccChanged = 0;
    jg.RunModeChanged = 0;
    jg.SettingChanged = 0;
    jg.RunRequest = 0;
    jg.PauseRequest = 0;
    jg.Running = 0;
    jg.TuneRequest = 0;
    // With the port closed there is no drive to take the sequences, and the next one connected
    // must not get them.
    if (m_parameter._modbus.SerialOpen) {
        if (tuning) {
            jg.TuneCancel = 1;
            jg.DisableRequest = 1;
        }
        jg.CloseRequest = 1;
        // The close sequence stops a move or a JOG and leaves the trial mode, so it must go out
        // now, not whenever some other window next asks the worker for something.
        m_parameter._modbus.CyclicPoll = false;
    } else {
        jg.TuneCancel = 0;
        jg.CloseRequest = 0;
    }

    ui->tabWidget->setTabEnabled(0, true);
    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget->setTabEnabled(1, false);
    ui->tabWidget->setTabEnabled(2, false);

    ui->pushButton_5->setEnabled(true);
    ui->pushButton_9->setEnabled(true);
    ui->pushButton_6->setEnabled(false);
    ui->pushButton_10->setEnabled(false);
    servoMonitored = false;
    disconnect(monitorTimer, &QTimer::timeout, this, &JogAndGain::ServoStatusMonitor);
    ui->pushButton_7->setEnabled(false);
    ui->pushButton_8->setEnabled(false);

    clearPositions();
    enableRunControls();
}

// Hidden without a close (Esc, its owner): a JOG button held at that moment never sees its
// release, and a move or a tuning would go on with the window gone; the close sequence runs as
// for the close button.
void JogAndGain::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!wizardClosed)
        closeWizard();
}

void JogAndGain::ENAon()
{
    if (MotionSafety::refuseMotion(this) || DriveJob::refuseBusy(this, DriveJob::Job::Wizard))
        return;
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    // A status word left from before (an enable lost) must not end this enable at the monitor's
    // first tick, before the drive has been read again.
    jg.StatusWord = 0;
    jg.DisableRequest = 0;
    jg.EnableRequest = 1;
    m_parameter._modbus.CyclicPoll = false;

    ui->pushButton_5->setEnabled(false);
    ui->pushButton_9->setEnabled(false);
    ui->pushButton_6->setEnabled(true);
    ui->pushButton_10->setEnabled(true);

    if (!monitorTimer->isActive())
        emit monitorStart();
    servoMonitored = true;
    reconnect(monitorTimer, &QTimer::timeout, this, &JogAndGain::ServoStatusMonitor);
}

void JogAndGain::ENAoff()
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    jg.PauseRequest = 0;
    jg.Running = 0;
    jg.RunRequest = 0;
    jg.EnableRequest = 0;
    // A silent drive gets the trial mode's stop from the worker once it answers again.
    if (!m_parameter._modbus.LinkDown) {
        jg.DisableRequest = 1;
        m_parameter._modbus.CyclicPoll = false;
    }

    ui->pushButton_5->setEnabled(true);
    ui->pushButton_9->setEnabled(true);
    ui->pushButton_6->setEnabled(false);
    ui->pushButton_10->setEnabled(false);

    if (monitorTimer->isActive())
        emit monitorStop();
    servoMonitored = false;
    disconnect(monitorTimer, &QTimer::timeout, this, &JogAndGain::ServoStatusMonitor);

    ui->pushButton_7->setEnabled(false);
    ui->pushButton_8->setEnabled(false);
    clearPositions();
    showPage(0);
    enableRunControls();
}

void JogAndGain::stopMotion()
{
    const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (wizardClosed || !(servoMonitored || jg.JogEnabled || jg.Running || jg.RunRequest))
        return;
    hold->letGo();
    if (tuningUnderWay())
        m_parameter._JogAndGain.TuneCancel = 1;
    ENAoff();
}

void JogAndGain::ServoStatusMonitor()
{
    // A tick queued before the servo was switched off must not act on the old status word.
    if (!servoMonitored)
        return;
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    const int s = jg.StatusWord;
    if (s == 0x8000) {
        ui->pushButton_7->setEnabled(true);
        ui->pushButton_8->setEnabled(true);
    } else if (s == 0xC000 || s == 0x4000) {
        ui->pushButton_7->setEnabled(false);
        ui->pushButton_8->setEnabled(false);
        ENAoff();
        emit warm(s);
        return;
    }

    const qint32 positive = jg.PositiveLimit;
    const qint32 current = jg.CurrentPosition;
    const qint32 negative = jg.NegativeLimit;
    ui->lineEdit->setText(QString::number(positive));
    ui->lineEdit_4->setText(QString::number(positive));
    ui->lineEdit_2->setText(QString::number(current));
    ui->lineEdit_5->setText(QString::number(current));
    ui->lineEdit_3->setText(QString::number(negative));
    ui->lineEdit_6->setText(QString::number(negative));
    for (QSlider *bar : {ui->horizontalSlider, ui->horizontalSlider_2}) {
        bar->setMinimum(negated(positive));
        bar->setMaximum(negated(negative));
        bar->setSliderPosition(negated(current));
    }
}

void JogAndGain::warmResponse(int num)
{
    if (num == 0xC000)
        QMessageBox::critical(this, tr("警告："), tr("伺服故障，请重新使能"), QMessageBox::Ok);
    else if (num == 0x4000)
        QMessageBox::critical(this, tr("警告："), tr("伺服使能断开，请重新使能！"), QMessageBox::Ok);
}

void JogAndGain::JogPTon()
{
    hold->press(1);
}

void JogAndGain::JogPToff()
{
    hold->release(1);
}

void JogAndGain::JogNTon()
{
    hold->press(2);
}

void JogAndGain::JogNToff()
{
    hold->release(2);
}

// The JOG button's own state is no guide: a button that loses the focus forgets it is down
// without a release. The JOG request is what the drive goes by.
void JogAndGain::standStill()
{
    const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (jg.JogActive && !jg.JogReleased)
        releaseJog(JOGANDGAIN_PARA::stoppingStateOf(jg.JogState));
}

// JOG states: 1/2 positive pressed/released, 4/5 negative pressed/released.
void JogAndGain::pressJog(quint16 state)
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    jg.JogReleased = 0;
    jg.JogState = state;
    jg.JogActive = 1;
    m_parameter._modbus.CyclicPoll = false;
}

void JogAndGain::releaseJog(quint16 state)
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    jg.JogReleased = 1;
    jg.JogState = state;
}

void JogAndGain::OnTableEnter(QModelIndex index)
{
    editOldValue = index.data(Qt::DisplayRole).toString().toInt();
}

void JogAndGain::OnTableEnter2(QModelIndex index)
{
    editOldValue = index.data(Qt::DisplayRole).toString().toInt();
}

// A refused entry: the box, then the value remembered at the last double click goes back into
// the cell, which checks it again like a new entry. Should that value be refused as well (it
// may come from another row), the cell gets the value in use instead, quietly, rather than
// showing box after box.
void JogAndGain::refuseCell(int table, int row, const QString &text)
{
    QTableWidget *widget = table == 1 ? ui->tableWidget : ui->tableWidget_2;
    if (restoringCell) {
        const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
        const qint64 inUse[2][7] = {
            {jg.JogSpeed, jg.JogAccTime, 0, 0, 0, 0, 0},
            {quint32(jg.MoveDistance), quint32(jg.MaxMoveSpeed), quint32(jg.AccDecTime), quint32(jg.WaitTime),
             quint32(jg.AllowedMaxSpeed), quint32(jg.AllowedMaxLoad), quint32(jg.AllowedMaxDisplacement)}};
        const QSignalBlocker quiet(widget);
        widget->setItem(row, 1, new QTableWidgetItem(QString::number(inUse[table - 1][row])));
        return;
    }
    QMessageBox::critical(this, tr("警告："), text, QMessageBox::Ok);
    restoringCell = true;
    widget->setItem(row, 1, new QTableWidgetItem(QString::number(editOldValue)));
    restoringCell = false;
}

void JogAndGain::OnTableEnter(int Row, int Column)
{
    if (Column != 1 || (Row != 0 && Row != 1))
        return;
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    const int value = ui->tableWidget->currentIndex().data(Qt::DisplayRole).toString().toInt();
    if (Row == 0 && value >= 1 && value <= 1000) {
        jg.JogSpeed = quint16(value);
        jg.JogSpeedChanged = 1;
    } else if (Row == 1 && value >= 1 && value <= 5000) {
        jg.JogAccTime = quint16(value);
        jg.JogAccChanged = 1;
    } else {
        if (Row == 0)
            qDebug() << "JOG速度超出范围:" << value;
        refuseCell(1, Row, tr("参数设置超出范围或数据类型错误，请重新输入！"));
    }
}

void JogAndGain::toTab2()
{
    if (MotionSafety::refuseOffline(this) || DriveJob::refuseBusy(this, DriveJob::Job::Wizard))
        return;
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (jg.PositiveLimit == 0 && jg.NegativeLimit == 0) {
        QMessageBox::critical(this, tr("警告："), tr("未设置正或负极限位置，请重新设置后再尝试！"), QMessageBox::Ok);
        return;
    }
    const qint32 values[JOGANDGAIN_PARA::SettingsCount] = {
        0, 0, jg.MoveDistance, jg.MaxMoveSpeed, jg.AccDecTime, jg.WaitTime, jg.AllowedMaxSpeed, jg.AllowedMaxLoad,
        jg.AllowedMaxDisplacement, 1, 1};
    for (int i = 0; i < JOGANDGAIN_PARA::SettingsCount; ++i)
        jg.Settings[i].Value = values[i];
    jg.SettingsRequest = 1;
    m_parameter._modbus.CyclicPoll = false;
    showPage(1);
}

void JogAndGain::BtoTab1()
{
    RunPause();
    showPage(0);
}

void JogAndGain::closingSteps()
{
    connectCellChecks();
    ui->pushButton_5->setEnabled(true);
    ui->pushButton_9->setEnabled(true);
    emit monitorStart();
}

void JogAndGain::fillFromDrive()
{
    const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    auto put = [](QTableWidget *table, int row, int column, qint64 value) {
        table->setItem(row, column, new QTableWidgetItem(QString::number(value)));
    };
    put(ui->tableWidget, 0, 1, jg.JogSpeed);
    put(ui->tableWidget, 1, 1, jg.JogAccTime);

    const qint32 trial[7] = {jg.MoveDistance, jg.MaxMoveSpeed, jg.AccDecTime, jg.WaitTime,
                             jg.AllowedMaxSpeed, jg.AllowedMaxLoad, jg.AllowedMaxDisplacement};
    for (int r = 0; r < 7; ++r)
        put(ui->tableWidget_2, r, 1, quint32(trial[r]));

    ui->comboBox_3->setCurrentIndex(jg.TuneMode);
    ui->spinBox->setValue(jg.RigidityLevel);
    ValueChanged(jg.RigidityLevel);
    ui->comboBox_4->setCurrentIndex(jg.OnlineInertiaMode);

    const quint16 load[4] = {jg.InertiaRatio, jg.TorqueCompensation, jg.ForwardFriction, jg.ReverseFriction};
    for (int r = 0; r < 4; ++r)
        put(ui->tableWidget_3, r, 2, load[r]);

    ui->comboBox_5->setCurrentIndex(jg.AdaptiveFilterMode);
    ui->doubleSpinBox->setValue(jg.VibrationThreshold / 10.0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            put(ui->tableWidget_4, r, c + 1, jg.Notch[r][c]);
}

void JogAndGain::readJogGainParaFinish(int num, bool isTrue, int RUNMODE)
{
    if (RUNMODE == 1) {
        JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
        jg.storeListValue(jg.TuneResultList[0], 0);
        m_parameter._JogAndGain.ResultRequest = 1;
    }
    if (num == 10) {
        // A single move has ended; the report leaves the monitor and the checks alone. One that
        // did not complete gives the run buttons back as well, and says so.
        m_parameter._JogAndGain.RunCommand = 0;
        enableRunControls();
        if (isTrue)
            return;
        qWarning().noquote() << tr("定位运行未完成：电机未回到起始位置。");
    }
    if (num == 15) {
        showTuningPrepared();
    } else if (num == 12) {
        showTuningStatus();
    } else if (num == 11) {
        showTuningResults();
    } else if (num == 29 && isTrue) {
        // Filling the tables must not run the entry checks.
        disconnectCellChecks();
        fillFromDrive();
    }
    closingSteps();
}
