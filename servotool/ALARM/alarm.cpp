#include "ALARM/alarm.h"
#include "ui_alarm.h"

#include "ALARM/alarmtext.h"
#include "System/apppath.h"
#include "System/drivejob.h"
#include "System/fittexts.h"
#include "System/motionsafety.h"
#include "serial/linkstate.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "reconnect.h"

#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QTextCursor>
#include <QTextStream>

namespace
{
// Shipped beside the program; the main window reads the same file by key.
const char *const kAlarmTipsFile = "ALARM/alarmTips/alarm.ini";

enum Column {
    ColNumber = 0,
    ColCode,
    ColTime,
    ColSpeed,
    ColCurrentU,
    ColCurrentV,
    ColBusVoltage,
    ColInputs,
    ColOutputs
};

// One paragraph of plain text: an alarm text from the file is never taken for markup.
void appendParagraph(QTextEdit *edit, const QString &text)
{
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    if (!edit->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}
} // namespace

alarm::alarm(serialportsetup_Dialog *serial, QWidget *parent)
    : QDialog(parent), ui(new Ui::alarm), m_serial(serial)
{
    ui->setupUi(this);
    // The alarm text file is read through its own stream (see OnTableClicked); the process-wide
    // codec stays as it is, or file names would be re-encoded.
    markStale(QString());
    ui->tableWidget->verticalHeader()->hide();
    ui->tableWidget->setColumnWidth(ColNumber, 40);
    ui->tableWidget->setColumnWidth(ColCode, 80);
    ui->tableWidget->setColumnWidth(ColSpeed, 120);
    FitTexts::widenColumns(ui->tableWidget);

    if (m_serial && m_serial->myThread) {
        reconnect(m_serial->myThread, &MyThread::readAlarmFinish, this, &alarm::readAlarmFinish);
        reconnect(m_serial->myThread, &MyThread::warming, this, &alarm::GetWarming);
    }
}

alarm::~alarm()
{
    delete ui;
}

void alarm::helpEvent(QHelpEvent *)
{
}

bool alarm::startJob()
{
    ALARM_PARA &al = m_parameter._Alarm;
    // The indices belong to the worker until it has finished the job in hand.
    if (al.ReadRequest)
        return false;
    al.RecordIndex = 0;
    al.ReadIndex = 0;
    m_parameter._modbus.CyclicPoll = false;
    al.ReadRequest = 1;
    return true;
}

void alarm::setButtonsEnabled(bool enabled)
{
    ui->pushButton->setEnabled(enabled);
    ui->pushButton_2->setEnabled(enabled);
    ui->pushButton_3->setEnabled(enabled);
}

void alarm::readAlarm()
{
    // The main window waits for the end of the read it asked for: a refused one ends at once.
    if (DriveJob::refuseBusy(this)) {
        emit readFinished();
        return;
    }
    m_mainWaiting = true;
    startJob();
}

void alarm::updateAlarm()
{
    if (MotionSafety::refuseOffline(this) || DriveJob::refuseBusy(this))
        return;
    setButtonsEnabled(false);
    m_updateRunning = true;
    startJob();
}

void alarm::clearAlarm()
{
    if (MotionSafety::refuseOffline(this) || DriveJob::refuseBusy(this))
        return;
    // The drive keeps no copy: a cleared history is gone for good.
    const auto answer = QMessageBox::question(this, tr("提示"),
                                              tr("是否清除驱动器中保存的全部警报记录？\n清除后无法恢复。"),
                                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return;
    setButtonsEnabled(false);
    m_clearRunning = true;
    m_parameter._Alarm.ClearRequest = 1;
    startJob();
}

void alarm::reset()
{
    if (MotionSafety::refuseOffline(this) || DriveJob::refuseBusy(this))
        return;
    // Every user parameter goes back to its factory value: the machine's set-up is lost unless
    // it was saved.
    const auto answer = QMessageBox::question(
        this, tr("提示"), tr("是否将驱动器的全部用户参数恢复为出厂值？\n当前参数设置将丢失，请确认已保存参数。"),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return;
    setButtonsEnabled(false);
    m_parameter._Alarm.ResetRequest = 1;
    m_resetRunning = true;
    startJob();
}

void alarm::fillTable()
{
    const ALARM_PARA &al = m_parameter._Alarm;
    QTableWidget *table = ui->tableWidget;
    for (int i = 0; i < ALARM_PARA::RecordCount; ++i) {
        table->setItem(i, ColCode, new QTableWidgetItem(al.Code[i]));
        table->setItem(i, ColTime, new QTableWidgetItem(AlarmText::time(al.Time[i])));
        table->setItem(i, ColSpeed, new QTableWidgetItem(AlarmText::speed(al.Speed[i])));
        table->setItem(i, ColCurrentU, new QTableWidgetItem(AlarmText::current(al.CurrentU[i])));
        table->setItem(i, ColCurrentV, new QTableWidgetItem(AlarmText::current(al.CurrentV[i])));
        table->setItem(i, ColBusVoltage, new QTableWidgetItem(AlarmText::busVoltage(al.BusVoltage[i])));
        table->setItem(i, ColInputs, new QTableWidgetItem(AlarmText::terminals(al.InputState[i])));
        table->setItem(i, ColOutputs, new QTableWidgetItem(AlarmText::terminals(al.OutputState[i])));
    }
    // Sixteen terminals read as up to sixteen binary digits.
    FitTexts::widenColumns(table);
    markStale(QString());
}

void alarm::markStale(const QString &why)
{
    ui->label->setText(why.isEmpty() ? tr("提示:0~9都为记录的历史警报！") : why);
    ui->label->setStyleSheet(why.isEmpty() ? QString() : QStringLiteral("color: red;"));
    if (why.isEmpty())
        return;
    for (int r = 0; r < ui->tableWidget->rowCount(); ++r)
        for (int c = ColCode; c < ui->tableWidget->columnCount(); ++c)
            if (QTableWidgetItem *item = ui->tableWidget->item(r, c))
                item->setForeground(QColor(Qt::gray));
}

void alarm::GetWarming(int index)
{
    if (LinkState::isDown(index))
        endOnLostLink(index != LinkCode::Lost);
}

bool alarm::jobRunning() const
{
    return m_updateRunning || m_clearRunning || m_resetRunning || m_mainWaiting;
}

void alarm::endOnLostLink(bool portGone)
{
    if (!jobRunning())
        return;
    // What is left of the job could only wait for the link, and a clear or a reset must not
    // reach a drive connected later.
    ALARM_PARA &al = m_parameter._Alarm;
    al.ClearRequest = 0;
    al.ResetRequest = 0;
    al.ReadRequest = 0;
    m_parameter._modbus.CyclicPoll = true;
    QString what = tr("警报记录读取未完成！");
    if (m_clearRunning)
        what = tr("清除警报记录未完成！");
    else if (m_resetRunning)
        what = tr("用户参数复位未完成！");
    m_updateRunning = m_clearRunning = m_resetRunning = false;
    setButtonsEnabled(true);
    if (m_mainWaiting) {
        m_mainWaiting = false;
        emit readFinished();
    }
    markStale(LinkState::lostText() + what + tr("表中记录未更新！"));
    if (!portGone)
        QMessageBox::warning(this, tr("警告："), LinkState::lostText() + what);
}

void alarm::readAlarmFinish(bool isfinish)
{
    // A job ended by a lost link has been reported already.
    if (!isfinish && !jobRunning())
        return;
    if (!isfinish && LinkState::isDown()) {
        endOnLostLink(!MotionSafety::portOpen(m_serial));
        return;
    }
    if (isfinish)
        fillTable();

    const bool clearing = m_clearRunning;
    const bool resetting = m_resetRunning;
    if (m_updateRunning || m_clearRunning || m_resetRunning) {
        m_updateRunning = m_clearRunning = m_resetRunning = false;
        setButtonsEnabled(true);
    }
    const bool mainWaiting = m_mainWaiting;
    m_mainWaiting = false;
    if (mainWaiting)
        emit readFinished();

    if (!isfinish) {
        // The worker gave the job up: no answer, a refusal, or the link closed under it.
        QString text;
        if (clearing)
            text = tr("清除警报记录失败！\n驱动器未确认清除或未能读回警报记录，请检查通讯连接后重试。");
        else if (resetting)
            text = tr("用户参数复位失败！\n驱动器未确认复位或未能读回警报记录，请检查通讯连接后重试。");
        else
            text = tr("警报记录读取失败！\n驱动器未应答或拒绝了请求，请检查通讯连接后重试。");
        QMessageBox::warning(this, tr("警告："), text);
        return;
    }
    if (mainWaiting && !isVisible())
        exec();
}

void alarm::OnTableClicked(QModelIndex modelIndex)
{
    if (!modelIndex.isValid())
        return;
    const QTableWidgetItem *item = ui->tableWidget->item(modelIndex.row(), ColCode);
    bool ok = false;
    uint code = item ? item->text().toUInt(&ok) : 0;
    if (!ok)
        code = 0;

    const QString header = tr("[AlarmId:") + QString::number(code) + QLatin1String("]");
    QFile file(AppPath::resolve(QString::fromLatin1(kAlarmTipsFile)));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    setGb2312(in);
    const AlarmText::Details details = AlarmText::lookup(in, header);
    file.close();
    ui->textBrowser->clear();
    if (!details.found) {
        // An empty pane would read as "no alarm"; a code the table lacks is named as such.
        appendParagraph(ui->textBrowser, tr("警报名称："));
        appendParagraph(ui->textBrowser, tr("未知的警报代码：") + QString::number(code)
                                             + tr("（警报说明表中没有此代码）"));
        return;
    }

    for (const AlarmText::DetailLine &line : details.lines) {
        appendParagraph(ui->textBrowser, line.isSolution ? tr("警报原因及处理方法：") : tr("警报名称："));
        appendParagraph(ui->textBrowser, line.text);
    }
}
