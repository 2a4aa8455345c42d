#ifndef VERNIERSETTINGDIALOG_H
#define VERNIERSETTINGDIALOG_H

#include <QDialog>

class Ui_vernierSettingDialog;

// Line colour, selected colour, label background and width of the X and the Y cursor pair. Every
// choice goes at once into m_parameter._Cursor; "确认" announces it through _finished so the
// oscilloscope re-styles the cursors, "取消" only closes.
class vernierSettingDialog : public QDialog
{
    Q_OBJECT
public:
    explicit vernierSettingDialog(QWidget *parent);
    ~vernierSettingDialog() override;

signals:
    void _finished();

private slots:
    void lineColorX();
    void selectColorX();
    void backgroundColorX();
    void lineWidthX(int w);
    void lineColorY();
    void selectColorY();
    void backgroundColorY();
    void lineWidthY(int w);
    void _OK();
    void _Cancel();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui_vernierSettingDialog *ui;
};

#endif // VERNIERSETTINGDIALOG_H
