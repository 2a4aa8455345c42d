#ifndef JOGANDGAINTIPS_H
#define JOGANDGAINTIPS_H

#include <QDialog>

namespace Ui
{
class JogAndGainTips;
}

// "伺服自调整中": shown (not modal) while the drive tunes its gains; its only job is to let the
// user cancel the tuning.
class JogAndGainTips : public QDialog
{
    Q_OBJECT

public:
    explicit JogAndGainTips(QWidget *parent = nullptr);
    ~JogAndGainTips() override;

    // Esc cancels as the button does: hiding the box alone would leave the tuning running with
    // no way to stop it in sight.
    void reject() override;

signals:
    void cutDown();

private slots:
    void cancelAdj();

private:
    Ui::JogAndGainTips *ui;
};

#endif // JOGANDGAINTIPS_H
