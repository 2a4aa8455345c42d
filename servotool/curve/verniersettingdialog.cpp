/*
 * Edits the cursor styles directly in m_parameter._Cursor, without a working copy. showEvent loads
 * the buttons and sliders from that structure, and each slot writes one field of it back.
 * Confirming differs from cancelling only by the _finished signal.
 */
#include "curve/verniersettingdialog.h"
#include "ui_verniersettingdialog.h"

#include "curve/swatch.h"
#include "serial/parameter.h"

vernierSettingDialog::vernierSettingDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui_vernierSettingDialog)
{
    ui->setupUi(this);
}

vernierSettingDialog::~vernierSettingDialog()
{
    delete ui;
}

void vernierSettingDialog::showEvent(QShowEvent *event)
{
    Q_UNUSED(event)
    const CURSOR_PARA &c = m_parameter._Cursor;
    Swatch::paint(ui->pushButton, c.VernierXLineColor);
    Swatch::paint(ui->pushButton_2, c.VernierXBackColor);
    Swatch::paint(ui->pushButton_1, c.VernierXSelectColor);
    ui->horizontalSlider->setValue(c.VernierXLineWidth); // clamped to 1..5, written back if moved
    Swatch::paint(ui->pushButton_4, c.VernierYLineColor);
    Swatch::paint(ui->pushButton_5, c.VernierYBackColor);
    Swatch::paint(ui->pushButton_3, c.VernierYSelectColor);
    ui->horizontalSlider_2->setValue(c.VernierYLineWidth);
}

void vernierSettingDialog::lineColorX()
{
    Swatch::choose(this, ui->pushButton, &m_parameter._Cursor.VernierXLineColor);
}

void vernierSettingDialog::selectColorX()
{
    Swatch::choose(this, ui->pushButton_1, &m_parameter._Cursor.VernierXSelectColor);
}

void vernierSettingDialog::backgroundColorX()
{
    Swatch::choose(this, ui->pushButton_2, &m_parameter._Cursor.VernierXBackColor);
}

void vernierSettingDialog::lineWidthX(int w)
{
    m_parameter._Cursor.VernierXLineWidth = w;
}

void vernierSettingDialog::lineColorY()
{
    Swatch::choose(this, ui->pushButton_4, &m_parameter._Cursor.VernierYLineColor);
}

void vernierSettingDialog::selectColorY()
{
    Swatch::choose(this, ui->pushButton_3, &m_parameter._Cursor.VernierYSelectColor);
}

void vernierSettingDialog::backgroundColorY()
{
    Swatch::choose(this, ui->pushButton_5, &m_parameter._Cursor.VernierYBackColor);
}

void vernierSettingDialog::lineWidthY(int w)
{
    m_parameter._Cursor.VernierYLineWidth = w;
}

void vernierSettingDialog::_OK()
{
    // The dialog is already hidden when the receivers of _finished run.
    close();
    emit _finished();
}

void vernierSettingDialog::_Cancel()
{
    // Nothing is rolled back: colours and widths already chosen stay in m_parameter._Cursor.
    close();
}
