// Page 2 of the wizard: the positioning trial settings, single and continuous moves between the
// limit positions, and the way on to page 3 (which needs a continuous move in progress).

#include "GAIN/jogandgain.h"
#include "ui_jogandgain.h"

#include "System/motionsafety.h"
#include "serial/parameter.h"

#include <QMessageBox>

namespace
{
// One row of the trial settings table: its range and, for four rows, a rule against another
// setting. Distances are in 0.0001 rev, the allowed displacement in 0.1 rev (factor 1000).
struct TrialRow
{
    qint64 min;
    qint64 max;
};
// Indexed by table row, in the same order as the fields array in OnTableEnter2; both ends are
// accepted.
const TrialRow kTrialRows[7] = {{0, 1048576}, {1, 3000}, {1, 5000}, {0, 5000}, {1, 3500}, {0, 3000}, {1, 1050}};

// Room left to a limit as the drive counts it: a signed 32-bit difference.
qint32 room(qint32 to, qint32 from)
{
    // Unsigned subtraction wraps where a signed one would overflow: from 2147483647 to -2147483646
    // the room is 3.
    return qint32(quint32(to) - quint32(from));
}
}

void JogAndGain::OnTableEnter2(int Row, int Column)
{
    // Values are taken from column 1 alone; the row bounds keep the seven-entry arrays below from
    // being overrun.
    if (Column != 1 || Row < 0 || Row > 6)
        return;
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    const int value = ui->tableWidget_2->currentIndex().data(Qt::DisplayRole).toString().toInt();

    if (value < kTrialRows[Row].min || value > kTrialRows[Row].max) {
        refuseCell(2, Row, tr("参数设置超出范围或数据类型错误，请重新输入！"));
        return;
    }
    QString rule;
    // Rows 0 and 6 check the same pair from both sides, as rows 1 and 4 do for the speeds, so the
    // pair holds whichever is edited last. Equal values pass.
    switch (Row) {
    case 0:
        // An allowed displacement of 5 gives 5000: a distance of 5000 passes, 5001 is refused.
        if (qint64(value) > qint64(jg.AllowedMaxDisplacement) * 1000)
            rule = tr("参数设置超过允许最大位移，请重新输入！");
        break;
    case 1:
        if (value > jg.AllowedMaxSpeed)
            rule = tr("参数设置超过允许最高转速，请重新输入！");
        break;
    case 4:
        if (value < jg.MaxMoveSpeed)
            rule = tr("允许最高速度小于当前最高转速，请重新输入！");
        break;
    case 6:
        if (qint64(value) * 1000 < qint64(jg.MoveDistance))
            rule = tr("允许最大位移小于移动距离，请重新输入！");
        break;
    default:
        break;
    }
    // Nothing is stored before this point, so a refused entry leaves the settings as they were.
    if (!rule.isEmpty()) {
        refuseCell(2, Row, rule);
        return;
    }

    qint32 *fields[7] = {&jg.MoveDistance, &jg.MaxMoveSpeed, &jg.AccDecTime, &jg.WaitTime,
                         &jg.AllowedMaxSpeed, &jg.AllowedMaxLoad, &jg.AllowedMaxDisplacement};
    // The trial settings start two entries into Settings: row 0 is entry 2, row 6 is entry 8.
    const int entry = Row + 2;
    *fields[Row] = value;
    jg.Settings[entry].Value = value;
    // Value and index are set before the flag, so whoever acts on the flag finds the entry it
    // means.
    jg.SettingIndex = quint16(entry);
    jg.SettingChanged = 1;
}

void JogAndGain::OneTime(bool isTrue)
{
    m_parameter._JogAndGain.RunMode = 0;
    m_parameter._JogAndGain.RunModeChanged = isTrue;
}

void JogAndGain::MoreTimes(bool isTrue)
{
    m_parameter._JogAndGain.RunMode = 1;
    m_parameter._JogAndGain.RunModeChanged = isTrue;
}

void JogAndGain::RunDirP()
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    // With the limit at 50000 and the position at 45000, a distance of 5000 passes and 5001 is
    // refused. Past the limit the room is negative, so even 0 is refused.
    if (jg.MoveDistance > room(jg.PositiveLimit, jg.CurrentPosition)) {
        QMessageBox::critical(this, tr("警告："), tr("移动距离过大，会超过正极限位置，请重新设置移动距离！"),
                              QMessageBox::Ok);
        return;
    }
    startRun(1);
}

void JogAndGain::RunDirN()
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (jg.MoveDistance > room(jg.CurrentPosition, jg.NegativeLimit)) {
        QMessageBox::critical(this, tr("警告："), tr("移动距离过大，会超过负极限位置，请重新设置移动距离！"),
                              QMessageBox::Ok);
        return;
    }
    startRun(2);
}

void JogAndGain::startRun(quint16 command)
{
    if (MotionSafety::refuseMotion(this))
        return;
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    // The disabled state also marks a run in progress: toTab3 reads it from pushButton_11.
    ui->pushButton_11->setEnabled(false);
    ui->pushButton_12->setEnabled(false);
    // The run values go in before the request; the link is handed over last.
    jg.RunCommand = command;
    // The mode is set again from the buttons, so the run follows what is shown; only a single move
    // records its start.
    if (ui->radioButton->isChecked()) {
        jg.RunMode = 0;
        jg.StartPosition = jg.CurrentPosition.load();
    } else if (ui->radioButton_2->isChecked()) {
        jg.RunMode = 1;
    }
    jg.RunRequest = 1;
    ui->radioButton->setEnabled(false);
    ui->radioButton_2->setEnabled(false);
    ui->tableWidget_2->setEnabled(false);
    m_parameter._modbus.CyclicPoll = false;
}

void JogAndGain::RunPause()
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    jg.RunCommand = 0;
    jg.PauseRequest = 1;
    enableRunControls();
}

void JogAndGain::toTab3()
{
    const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (ui->radioButton->isChecked() || ui->pushButton_11->isEnabled()) {
        QMessageBox::critical(this, tr("警告："), tr("伺服未进行连续运动模式，无法进行自调整！"), QMessageBox::Ok);
        return;
    }
    // The distance bound is strict: 10000, one revolution, is refused and 10001 passes.
    if (!(jg.MoveDistance > 10000 && jg.MaxMoveSpeed >= 400 && jg.AccDecTime >= 100 && jg.AccDecTime <= 400
          && jg.WaitTime >= 100)) {
        const QString text = tr("进入自调整测试，定位运行参数需要满足以下条件：\n") + tr("1.移动距离 > 10000。\n")
                             + tr("2.最高转速 >= 400rpm。\n") + tr("3.加减速时间 >= 100ms且 <= 400ms。\n")
                             + tr("4.等待时间 >= 100ms。");
        QMessageBox::critical(this, tr("警告："), text, QMessageBox::Ok);
        return;
    }
    showPage(2);
    // Tab 0 is made current before tab 1 is disabled, because Qt moves off a current tab that
    // becomes disabled.
    ui->tabWidget_2->setTabEnabled(0, true);
    ui->tabWidget_2->setCurrentIndex(0);
    ui->tabWidget_2->setTabEnabled(1, false);

    JOGANDGAIN_PARA &tune = m_parameter._JogAndGain;
    ui->comboBox_6->setCurrentIndex(0);
    ui->comboBox->setCurrentIndex(0);
    // Stored directly too, since a combo box already at index 0 emits no change; index 0 stands
    // for value 1.
    tune.TuneStart[0].Value = 1;
    ui->comboBox_2->setCurrentIndex(0);
    tune.TuneStart[1].Value = 0;
    ui->checkBox->setChecked(false);
    tune.TuneStart[2].Value = 0;
    ui->groupBox_5->setEnabled(false);
}

void JogAndGain::BtoTab2()
{
    showPage(1);
    ui->groupBox_5->setEnabled(false);
}
