#ifndef ATUOTUNERES_H
#define ATUOTUNERES_H

#include <QDialog>

namespace Ui
{
class AtuoTuneRes;
}

// "自调整结果": the index figures the drive measured during auto-tuning and the tuned parameters
// whose values differ from those before tuning. It reads m_parameter._JogAndGain each time it is
// shown and sends nothing.
class AtuoTuneRes : public QDialog
{
    Q_OBJECT

public:
    explicit AtuoTuneRes(QWidget *parent = nullptr);
    ~AtuoTuneRes() override;

private slots:
    void closeThis();
    void LoadPara();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Ui::AtuoTuneRes *ui;
};

#endif // ATUOTUNERES_H
