// Page 3 of the wizard: the tuning presets, the start of the drive's auto-tuning, the values it
// reports while tuning, the progress box with its cancel, and the result dialog.

#include "GAIN/jogandgain.h"
#include "ui_jogandgain.h"

#include "GAIN/atuotuneres.h"
#include "GAIN/jogandgaintips.h"
#include "System/motionsafety.h"
#include "serial/linkstate.h"
#include "serial/parameter.h"

#include <QMessageBox>

void JogAndGain::Modechoose(int num)
{
    if (num == 1) {
        ui->groupBox_5->setEnabled(true);
    } else if (num == 2) {
        ui->groupBox_5->setEnabled(false);
        ui->tabWidget_2->setTabEnabled(1, true);
        ui->tabWidget_2->setCurrentIndex(1);
        ui->tabWidget_2->setTabEnabled(0, false);
    }
}

// The load-mode items carry the drive's value, one more than their index.
void JogAndGain::LoadMode(int num)
{
    m_parameter._JogAndGain.TuneStart[0].Value = quint16(num + 1);
}

void JogAndGain::ResPnLevel(int num)
{
    m_parameter._JogAndGain.TuneStart[1].Value = quint16(num);
}

void JogAndGain::LctCondition(bool isCheck)
{
    m_parameter._JogAndGain.TuneStart[2].Value = isCheck ? 1 : 0;
}

// Served by the worker inside a positioning move, which takes request passes anyway; without a
// move in progress the request waits for the next one.
void JogAndGain::GoToAdj()
{
    if (MotionSafety::refuseMotion(this))
        return;
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    jg.storeListValue(jg.TuneResultList[0], 0);
    jg.TuneRequest = 1;
}

void JogAndGain::ValueChanged(int value)
{
    ui->horizontalSlider_3->setValue(value);
    ui->progressBar->setValue(value);
    ui->progressBar->repaint();
}

void JogAndGain::cutDown()
{
    m_parameter._JogAndGain.TuneCancel = 1;
    ENAoff();
}

void JogAndGain::showTuningPrepared()
{
    const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    // A second start has begun the preparation again meanwhile.
    if (jg.TuneState != 0)
        return;
    const int rigidity = jg.TuneList[10].Value; // 0x0301
    ui->spinBox->setValue(rigidity);
    ValueChanged(rigidity);
    // Inertia ratio 0x0302, gravity load 0x0E16, friction forward 0x0E17 and reverse 0x0E18.
    const int estimates[4] = {9, 12, 13, 14};
    for (int r = 0; r < 4; ++r)
        ui->tableWidget_3->setItem(r, 2, new QTableWidgetItem(QString::number(jg.TuneList[estimates[r]].Value)));
    setTuningControlsEnabled(false);
    ui->tabWidget_2->setTabEnabled(0, false);
    ui->tabWidget_2->setTabEnabled(1, true);
    ui->tabWidget_2->setCurrentIndex(1);
    tips->show();
}

void JogAndGain::showTuningStatus()
{
    const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    // The report that follows the final status finds the monitoring over.
    if (jg.TuneResultState == 0)
        return;
    // One copy of the list: the worker keeps storing into it meanwhile.
    const QVector<quint16> values = jg.tuneResultValues();
    auto value = [&](int k) { return values.value(k); };
    for (int c = 1; c <= 3; ++c)
        ui->tableWidget_4->setItem(2, c, new QTableWidgetItem(QString::number(value(c))));
    ui->comboBox_4->setCurrentIndex(value(4));
    ui->comboBox_5->setCurrentIndex(value(5));
    ui->spinBox->setValue(value(6));
    ValueChanged(value(6));
    for (int r = 0; r < 4; ++r)
        ui->tableWidget_3->setItem(r, 2, new QTableWidgetItem(QString::number(value(7 + r))));
    ui->lineEdit_7->setText(QString::number(value(11)));
    ui->doubleSpinBox->setValue(jg.VibrationThreshold / 10.0);
}

void JogAndGain::setTuningControlsEnabled(bool enabled)
{
    ui->comboBox_3->setEnabled(enabled);
    ui->spinBox->setEnabled(enabled);
    ui->pushButton_17->setEnabled(enabled);
    ui->pushButton_18->setEnabled(enabled);
}

bool JogAndGain::tuningUnderWay() const
{
    const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    return tips->isVisible() || jg.TuneState != 0 || jg.TuneResultState != 0;
}

void JogAndGain::GetWarming(int index)
{
    // A silent drive owes its stop to the worker; the wizard shows the servo off.
    if (index == LinkCode::Lost)
        stopMotion();
    if (!tuningUnderWay() || !LinkState::isDown(index))
        return;
    // Without the link the tuning's progress and its results can no longer be read: the progress
    // box goes, and the page is ready for a new tuning once the link is back.
    tips->hide();
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    jg.TuneRequest = 0;
    jg.TuneState = 0;
    jg.TuneResultState = 0;
    setTuningControlsEnabled(true);
    // The main window may close this wizard on the same code: the box must not hang on it.
    QMessageBox::warning(parentWidget() ? parentWidget() : this, tr("警告："),
                         LinkState::lostText() + tr("自动调整未完成，请重连后确认伺服状态！"));
}

void JogAndGain::showTuningResults()
{
    // Hidden, not closed: closing the box counts as its cancel.
    tips->hide();
    setTuningControlsEnabled(true);
    // Shown afresh, so a dialog still open from an earlier tuning reads the new results.
    if (resultDialog->isVisible())
        resultDialog->hide();
    resultDialog->show();
}
