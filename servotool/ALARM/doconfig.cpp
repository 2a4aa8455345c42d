/*
 * Lets the user pick the logic and function of a digital output and passes the pick on through
 * LAFSet. LAFDOChoose preselects both, setOK emits the logic text and the list row but leaves the
 * dialog open, and dodoarm then closes it on true or asks for another choice on false.
 */
#include "ALARM/doconfig.h"
#include "ui_doconfig.h"

#include "serial/parameter.h"

#include <QMessageBox>

DOConfig::DOConfig(QWidget *parent)
    : QDialog(parent), ui(new Ui::DOConfig)
{
    ui->setupUi(this);
}

DOConfig::~DOConfig()
{
    delete ui;
}

void DOConfig::LAFDOChoose(QString lstr, QString fstr)
{
    // Logic code 0: output low while active; 1: output high while active.
    if (ui->radioButton_2->text() == lstr && ui->radioButton->text() != lstr)
        ui->radioButton_2->setChecked(true);
    else
        ui->radioButton->setChecked(true);

    // An index into DOFunctionName serves as the list row, so both must keep the same order; an
    // unknown name leaves the selection unchanged.
    for (int k = 0; k < DIDO_PARA::DOFunctionCount; ++k) {
        if (m_parameter._DIDO.DOFunctionName[k] == fstr) {
            ui->listWidget->setCurrentRow(k);
            break;
        }
    }
}

void DOConfig::setOK()
{
    QString logic = ui->radioButton->text();
    if (!ui->radioButton->isChecked() && ui->radioButton_2->isChecked())
        logic = ui->radioButton_2->text();
    const int code = ui->listWidget->currentRow();
    // With nothing selected currentRow gives -1, which is no function code.
    if (code < 0 || code >= DIDO_PARA::DOFunctionCount) {
        QMessageBox::information(this, tr("提示"), tr("请先在列表中选择端子功能！"));
        return;
    }
    emit LAFSet(logic, code);
}

void DOConfig::dodoarm(bool ok)
{
    if (ok) {
        close();
        return;
    }
    QMessageBox::critical(this, tr("警告："), tr("DO输出端口功能不可重复，请重新选择设置！"), QMessageBox::Ok);
}

void DOConfig::setCancel()
{
    close();
}
