#include "ALARM/diconfig.h"
#include "ui_diconfig.h"

#include "serial/parameter.h"

#include <QMessageBox>

DIConfig::DIConfig(QWidget *parent)
    : QDialog(parent), ui(new Ui::DIConfig)
{
    ui->setupUi(this);
}

DIConfig::~DIConfig()
{
    delete ui;
}

namespace
{
// The logic buttons in the order of the logic codes: 0 low level, 1 high level, 2 rising edge,
// 3 falling edge, 4 both edges (the form places them in two columns, so screen order differs).
QList<QRadioButton *> logicButtons(const Ui::DIConfig *ui)
{
    return {ui->radioButton, ui->radioButton_2, ui->radioButton_3, ui->radioButton_4, ui->radioButton_5};
}
} // namespace

void DIConfig::LAFChoose(QString lstr, QString fstr)
{
    QRadioButton *chosen = ui->radioButton;
    for (QRadioButton *b : logicButtons(ui)) {
        if (b->text() == lstr) {
            chosen = b;
            break;
        }
    }
    chosen->setChecked(true);

    // Looked up by the record's name, never by the list text ("P-OT禁止正向驱动", not
    // "14-P-OT 禁止正向驱动"); an unknown name leaves the list where it was.
    for (int k = 0; k < DIDO_PARA::DIFunctionCount; ++k) {
        if (m_parameter._DIDO.DIFunctionName[k] == fstr) {
            ui->listWidget->setCurrentRow(k);
            break;
        }
    }
}

void DIConfig::setOK()
{
    QString logic = ui->radioButton->text();
    for (QRadioButton *b : logicButtons(ui)) {
        if (b->isChecked()) {
            logic = b->text();
            break;
        }
    }
    const int code = ui->listWidget->currentRow();
    // Nothing chosen in the list yet: there is no function to send.
    if (code < 0 || code >= DIDO_PARA::DIFunctionCount) {
        QMessageBox::information(this, tr("提示"), tr("请先在列表中选择端子功能！"));
        return;
    }
    emit LAFSet(logic, code);
}

void DIConfig::didoarm(bool ok)
{
    if (ok) {
        close();
        return;
    }
    QMessageBox::critical(this, tr("警告："), tr("DI输入端口功能不可重复，请重新选择设置！"), QMessageBox::Ok);
}

void DIConfig::setCancel()
{
    close();
}
