/*
 * Drives a progress window whose bar shows either a fraction of its range or a byte count against
 * a total. Both setValue overloads write caption and position together, with toBarValue refusing
 * results that no int can hold. The constructor's range is kept in minimum and maximum, because an
 * unknown total switches the bar to busy mode and the next known total must bring that range back.
 * Button presses become accept or reject, passed on as confirmed and canceled.
 */
#include "progressdialog.h"
#include "ui_progressdialog.h"

#include <QDebug>
#include <limits>

ProgressDialog::ProgressDialog(const QString &title, int minimum, int maximum, QWidget *parent)
    : Widget(parent), ui(new Ui::ProgressDialog), minimum(minimum), maximum(maximum)
{
    ui->setupUi(this);
    setupFrame(38, true, true, true, false);
    // Has to follow setupFrame, which ends by setting the Normal strategy and would undo this one.
    setTopLevelStrategy(AlawysTop);
    setWindowTitle(title);
    ui->progressBar->setRange(minimum, maximum);
    // Both act on press, so a click that is dragged off the button still counts.
    connect(ui->pushButtonCancel, &QPushButton::pressed, this, &QDialog::reject);
    connect(ui->pushButtonConfirm, &QPushButton::pressed, this, &QDialog::accept);
    connect(this, &QDialog::rejected, this, &ProgressDialog::canceled);
    connect(this, &QDialog::accepted, this, &Widget::confirmed);
}

ProgressDialog::~ProgressDialog()
{
    delete ui;
}

void ProgressDialog::setRange(int minimum, int maximum)
{
    ui->progressBar->setRange(minimum, maximum);
}

void ProgressDialog::setCancelButtonVisible(bool visible)
{
    ui->pushButtonCancel->setVisible(visible);
}

void ProgressDialog::setConfirmButtonVisible(bool visible)
{
    ui->pushButtonConfirm->setVisible(visible);
}

void ProgressDialog::setCancelButtonDisabled(bool disabled)
{
    ui->pushButtonCancel->setDisabled(disabled);
}

void ProgressDialog::setConfirmButtonDisabled(bool disabled)
{
    ui->pushButtonConfirm->setDisabled(disabled);
}

void ProgressDialog::enableConfirmButton()
{
    ui->pushButtonConfirm->setEnabled(true);
}

// Divides by 1000 while more than 1000 is left: 1536000 becomes 1536, then 1.536 with MB. Exactly
// 1000 stays 1000B, and past TB the number just grows.
QString ProgressDialog::sizeText(quint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double x = double(bytes);
    int unit = 0;
    while (x > 1000 && unit < 4) {
        x /= 1000;
        ++unit;
    }
    return QString::number(x, 'g', 6) + QLatin1String(units[unit]);
}

// A bar value from a double, or nothing when it cannot be an int (the bar ignores out-of-range
// values anyway; this only keeps a wild fraction from overflowing the conversion).
static bool toBarValue(double v, int *out)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(v >= double(std::numeric_limits<int>::min()) && v <= double(std::numeric_limits<int>::max())))
        return false;
    *out = int(v);
    return true;
}

void ProgressDialog::setValue(double percent)
{
    ui->progressBar->setFormat(QStringLiteral("%p%"));
    const int low = ui->progressBar->minimum();
    const int high = ui->progressBar->maximum();
    int value;
    if (toBarValue(low + double(high - low) * percent, &value))
        ui->progressBar->setValue(value);
}

void ProgressDialog::setValue(qulonglong value, qulonglong total)
{
    if (value == 0 && total == 0) {
        qWarning() << "ProgressDialog::setValue: value and total is both zero";
        return;
    }
    // A range of 0 to 0 puts QProgressBar in busy mode; the caption then shows only the bytes
    // done.
    if (total == std::numeric_limits<qulonglong>::max()) {
        ui->progressBar->setRange(0, 0);
        ui->progressBar->setFormat(sizeText(value));
        return;
    }
    ui->progressBar->setRange(minimum, maximum);
    ui->progressBar->setFormat(sizeText(value) + QLatin1Char('/') + sizeText(total));
    // The caption is already set; a zero total cannot be divided by, so the bar keeps its
    // position.
    if (total == 0)
        return;
    int barValue;
    if (toBarValue(minimum + double(maximum - minimum) * double(value) / double(total), &barValue))
        ui->progressBar->setValue(barValue);
}

void ProgressDialog::setText(const QString &text)
{
    ui->labelStatus->setText(text);
}
