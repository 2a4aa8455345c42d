#ifndef GAINTIPS_H
#define GAINTIPS_H

#include <QDialog>

class serialportsetup_Dialog;

namespace Ui
{
class GainTips;
}

// Page 2 of the inertia-identification wizard: the safety conditions to confirm. Confirming reads
// the drive's inertia ratio (P0815) and leads on to the test run when the read succeeded.
class GainTips : public QDialog
{
    Q_OBJECT

public:
    GainTips(serialportsetup_Dialog *serial, QWidget *parent = nullptr);
    ~GainTips() override;

signals:
    void return2up();
    void return2next();

public slots:
    void nextstep();
    void cancelGain();
    void readGainRunFinish(bool ok);

private:
    Ui::GainTips *ui;
    serialportsetup_Dialog *serial;
};

#endif // GAINTIPS_H
