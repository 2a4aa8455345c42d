/*
 * Keeps the buttons, distance fields and read-outs of the cursor panel in step with the cursor
 * fields of m_parameter._DATACURVE. Readings come in through showX and showY, which fill the
 * fields and work out the differences. A lock goes through xDistanceFlag or yDistanceFlag, which
 * refuse it unless both cursors of the pair are on; switching off either cursor runs the same
 * functions to release the lock. Shared fields are written before the signal that concerns them,
 * and new code has to keep that order. Showing the panel turns on the cursors that are off, and
 * closing it turns all four off.
 */
#include "curve/vernier.h"
#include "System/motionsafety.h"
#include "ui_vernier.h"

#include <QCloseEvent>
#include <QDebug>
#include <QMessageBox>

#include "curve/verniersettingdialog.h"
#include "serial/parameter.h"

namespace {

QString twoDecimals(double v)
{
    return QString::number(v, 'f', 2);
}

// Read-outs and distances: a text that is not a number counts as 0.
float number(const QLineEdit *edit)
{
    bool ok = false;
    const float v = edit->text().toFloat(&ok);
    return ok ? v : 0.0f;
}

// Differences are taken from the two-decimal texts on display, so they match what the user reads.
void showDifference(QLineEdit *a, QLineEdit *b, QLineEdit *diff)
{
    // With readings 1.004 and 2.006 the fields show 1.00 and 2.01, so the difference shown is
    // 1.01, although the raw values differ by only 1.002.
    diff->setText(twoDecimals(number(b) - number(a)));
}

} // namespace

Vernier::Vernier(QWidget *parent)
    : QDialog(parent), ui(new Ui_Vernier)
{
    ui->setupUi(this);
    // The cursors' distances are on the plot's axes, with decimals.
    MotionSafety::numbersOnly(ui->lineEdit_16, true);
    MotionSafety::numbersOnly(ui->lineEdit_17, true);
    // The settings dialog is a child of this panel, so Qt deletes it; ui is not a QObject and
    // needs the delete in the destructor.
    settingDialog = new vernierSettingDialog(this);
    // No pair is locked yet, so the reference choice and both distance fields start greyed; the
    // distance flag functions enable them with a lock.
    setReferenceEnabled(false);
    ui->lineEdit_16->setEnabled(false);
    ui->lineEdit_17->setEnabled(false);
}

Vernier::~Vernier()
{
    delete ui;
}

// Changes only whether the Y0 to Y3 choice can be clicked, not which button is checked.
void Vernier::setReferenceEnabled(bool enabled)
{
    ui->radioButton_11->setEnabled(enabled);
    ui->radioButton_12->setEnabled(enabled);
    ui->radioButton_13->setEnabled(enabled);
    ui->radioButton_14->setEnabled(enabled);
}

void Vernier::showX(int Num, float xValue)
{
    // Num 0 is cursor A and 1 is cursor B. Any other value leaves both readings alone and only
    // recomputes the difference.
    if (Num == 0)
        ui->lineEdit->setText(twoDecimals(xValue));
    else if (Num == 1)
        ui->lineEdit_2->setText(twoDecimals(xValue));
    showDifference(ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3);
}

void Vernier::showY(int Num, float yValue0, float yValue1, float yValue2, float yValue3)
{
    // Index k ties one channel's A, B and difference fields together across the three arrays, so
    // their order must match that of values.
    QLineEdit *const a[4] = {ui->lineEdit_4, ui->lineEdit_7, ui->lineEdit_10, ui->lineEdit_13};
    QLineEdit *const b[4] = {ui->lineEdit_5, ui->lineEdit_8, ui->lineEdit_11, ui->lineEdit_14};
    QLineEdit *const d[4] = {ui->lineEdit_6, ui->lineEdit_9, ui->lineEdit_12, ui->lineEdit_15};
    const float values[4] = {yValue0, yValue1, yValue2, yValue3};
    if (Num == 0 || Num == 1) {
        for (int k = 0; k < 4; ++k)
            (Num == 0 ? a : b)[k]->setText(twoDecimals(values[k]));
    }
    for (int k = 0; k < 4; ++k)
        showDifference(a[k], b[k], d[k]);
}

void Vernier::CheckXA(bool isChecked)
{
    if (!isChecked) {
        // The lock button is cleared before the call; were it still checked with a cursor off,
        // xDistanceFlag would warn and return with XDistanceOn still set.
        ui->radioButton_5->setChecked(false);
        xDistanceFlag(false);
    }
    emit isXA(isChecked);
}

void Vernier::CheckXB(bool isChecked)
{
    if (!isChecked) {
        ui->radioButton_5->setChecked(false);
        xDistanceFlag(false);
    }
    emit isXB(isChecked);
}

void Vernier::CheckYA(bool isChecked)
{
    if (!isChecked) {
        ui->radioButton_6->setChecked(false);
        yDistanceFlag(false);
    }
    // Sent last, so YDistanceOn is already false when the plot hears that the cursor went off.
    emit isYA(isChecked);
}

void Vernier::CheckYB(bool isChecked)
{
    if (!isChecked) {
        ui->radioButton_6->setChecked(false);
        yDistanceFlag(false);
    }
    emit isYB(isChecked);
}

// The plot reads the distance when the lock signal arrives, so it is written before the flag and
// the flag before the signal.
void Vernier::xDistanceFlag(bool isDistance)
{
    // Three cases: with both cursors on, the typed distance is stored; with one missing and the
    // lock button checked, the request is refused and XDistanceOn stays as it was; otherwise this
    // is a release, which goes on to clear the flag.
    if (ui->radioButton->isChecked() && ui->radioButton_2->isChecked()) {
        m_parameter._DATACURVE.XDistance = number(ui->lineEdit_16);
    } else if (ui->radioButton_5->isChecked()) {
        QMessageBox::critical(this, tr("提示："), tr("请先同时启用XA和XB游标！"), QMessageBox::Ok);
        ui->radioButton_5->setChecked(false);
        return;
    }
    m_parameter._DATACURVE.XDistanceOn = isDistance;
    ui->lineEdit_16->setEnabled(isDistance);
    if (isDistance)
        emit startXPosition();
}

void Vernier::yDistanceFlag(bool isDistance)
{
    if (ui->radioButton_4->isChecked() && ui->radioButton_3->isChecked()) {
        m_parameter._DATACURVE.YDistance = number(ui->lineEdit_17);
    } else if (ui->radioButton_6->isChecked()) {
        QMessageBox::critical(this, tr("提示："), tr("请先同时启用YA和YB游标！"), QMessageBox::Ok);
        ui->radioButton_6->setChecked(false);
        return;
    }
    setReferenceEnabled(isDistance);
    ui->lineEdit_17->setEnabled(isDistance);
    m_parameter._DATACURVE.YDistanceOn = isDistance;
    if (isDistance) {
        emit startYPosition();
    } else {
        // An unlocked Y pair is always drawn on Y0.
        ui->radioButton_11->setChecked(true);
        // Set and announced here directly, because setChecked emits no toggled signal when
        // radioButton_11 was already checked.
        m_parameter._DATACURVE.YReferenceAxis = 0;
        emit y0Reference(true);
    }
}

void Vernier::xDistance()
{
    // The new distance must be stored before Xrecover signals, as the signal carries only the lock
    // state and not the distance.
    m_parameter._DATACURVE.XDistance = number(ui->lineEdit_16);
    Xrecover();
}

void Vernier::yDistance()
{
    m_parameter._DATACURVE.YDistance = number(ui->lineEdit_17);
    Yrecover();
}

void Vernier::y0ReferenceAix(bool isChecked)
{
    m_parameter._DATACURVE.YReferenceAxis = 0;
    emit y0Reference(isChecked);
}

void Vernier::y1ReferenceAix(bool isChecked)
{
    // The axis number is stored first, so a directly connected receiver of the signal already
    // finds it.
    m_parameter._DATACURVE.YReferenceAxis = 1;
    emit y1Reference(isChecked);
}

void Vernier::y2ReferenceAix(bool isChecked)
{
    m_parameter._DATACURVE.YReferenceAxis = 2;
    emit y2Reference(isChecked);
}

void Vernier::y3ReferenceAix(bool isChecked)
{
    m_parameter._DATACURVE.YReferenceAxis = 3;
    emit y3Reference(isChecked);
}

void Vernier::Xrecover()
{
    emit XisRecover(ui->radioButton_5->isChecked());
}

void Vernier::Yrecover()
{
    // Without a lock the reference has no meaning and 0 is sent; with one, the number sent is the
    // position of the checked button, for example 2 for radioButton_13.
    if (!ui->radioButton_6->isChecked()) {
        emit YisRecover(false, 0);
        return;
    }
    const QRadioButton *const refs[4] = {ui->radioButton_11, ui->radioButton_12,
                                         ui->radioButton_13, ui->radioButton_14};
    for (short n = 0; n < 4; ++n)
        if (refs[n]->isChecked())
            emit YisRecover(true, n);
}

void Vernier::setting()
{
    settingDialog->exec();
}

void Vernier::showEvent(QShowEvent *event)
{
    // Each signal is emitted only for a cursor that was off, so showing the panel again with its
    // cursors on does not announce them twice.
    Q_UNUSED(event)
    if (!ui->radioButton->isChecked()) {
        ui->radioButton->setChecked(true);
        emit isXA(true);
    }
    if (!ui->radioButton_2->isChecked()) {
        ui->radioButton_2->setChecked(true);
        emit isXB(true);
    }
    if (!ui->radioButton_4->isChecked()) {
        ui->radioButton_4->setChecked(true);
        emit isYA(true);
    }
    if (!ui->radioButton_3->isChecked()) {
        ui->radioButton_3->setChecked(true);
        emit isYB(true);
    }
}

// Closing switches every cursor off as the user would: the pairs are unlocked first.
void Vernier::closeEvent(QCloseEvent *event)
{
    // The button is cleared before CheckXA runs, so xDistanceFlag sees an incomplete pair and does
    // not store the distance again.
    ui->radioButton->setChecked(false);
    CheckXA(false);
    ui->radioButton_2->setChecked(false);
    CheckXB(false);
    ui->radioButton_4->setChecked(false);
    CheckYA(false);
    ui->radioButton_3->setChecked(false);
    CheckYB(false);
    event->accept();
}
