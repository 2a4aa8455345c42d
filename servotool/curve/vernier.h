#ifndef VERNIER_H
#define VERNIER_H

#include <QDialog>

class Ui_Vernier;
class vernierSettingDialog;

// The measuring-cursor panel of the oscilloscope. It never calls the plot: it switches, locks and
// recovers the cursors through its signals and the cursor fields of m_parameter._DATACURVE, and it
// shows what the plot reports through showX and showY.
class Vernier : public QDialog
{
    Q_OBJECT
public:
    explicit Vernier(QWidget *parent);
    ~Vernier() override;

    vernierSettingDialog *settingDialog;

signals:
    void isXA(bool isChecked);
    void isXB(bool isChecked);
    void isYA(bool isChecked);
    void isYB(bool isChecked);
    void startXPosition();
    void startYPosition();
    void y0Reference(bool isChecked);
    void y1Reference(bool isChecked);
    void y2Reference(bool isChecked);
    void y3Reference(bool isChecked);
    void XisRecover(bool isChecked);
    void YisRecover(bool isChecked, short Num);

public slots:
    void showX(int Num, float xValue);
    void showY(int Num, float yValue0, float yValue1, float yValue2, float yValue3);

private slots:
    void CheckXA(bool isChecked);
    void CheckXB(bool isChecked);
    void xDistanceFlag(bool isDistance);
    void xDistance();
    void CheckYA(bool isChecked);
    void CheckYB(bool isChecked);
    void yDistanceFlag(bool isDistance);
    void yDistance();
    void y0ReferenceAix(bool isChecked);
    void y1ReferenceAix(bool isChecked);
    void y2ReferenceAix(bool isChecked);
    void y3ReferenceAix(bool isChecked);
    void Xrecover();
    void Yrecover();
    void setting();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setReferenceEnabled(bool enabled);

    Ui_Vernier *ui;
};

#endif // VERNIER_H
