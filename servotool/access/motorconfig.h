#ifndef MOTORCONFIG_H
#define MOTORCONFIG_H

#include <QDialog>

class QTimer;

namespace Ui {
class MotorConfig;
}

// Programs the code of the connected motor model into the drive (the burn). While it is open it
// watches the drive once a second and allows the burn only without an encoder fault, with the
// servo not enabled and at the manufacturer or developer level; it also sends the digits of the
// manufacturer password the drive needs for that level. After a burn the drive restarts and the
// model is read back.
class MotorConfig : public QDialog
{
    Q_OBJECT

public:
    explicit MotorConfig(QWidget *parent = nullptr);
    ~MotorConfig() override;

signals:
    void AlarmMonitorStart();
    void AlarmMonitorStop();

public slots:
    void currentMotorID(ushort ID);
    void on_ServoStatus();
    void passWord();
    void write2motor();
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void log(const QString &text, const QColor &colour);
    // Logs what the drive allows, blue when burning is allowed and red when not, and sets the burn
    // and password buttons to match.
    void showBurnState(const QString &text, bool mayBurn, bool mayEnterPassword = true);

    Ui::MotorConfig *ui;
    QTimer *timer;
    quint16 lastAccessWord = 0;
    bool alarmGate = true;
    bool enableGate = true;
};

#endif // MOTORCONFIG_H
