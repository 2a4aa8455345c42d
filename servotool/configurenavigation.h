#ifndef CONFIGURENAVIGATION_H
#define CONFIGURENAVIGATION_H

#include <QDialog>

namespace Ui
{
class ConfigureNavigation;
}

// The three-step commissioning guide: motor and encoder model, run mode with rotation direction
// and the DI/DO assignment, pulses per revolution. One step is open at a time. Only the DI/DO
// button reaches the drive (through the main window's DI/DO read); the choices are a guide and
// are written nowhere.
class ConfigureNavigation : public QDialog
{
    Q_OBJECT

public:
    explicit ConfigureNavigation(QWidget *parent = nullptr);
    ~ConfigureNavigation() override;

signals:
    void readIOConfig();

public slots:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void next1();
    void return1();
    void next2();
    void return2();
    void Over();
    void cancel();
    void IO();

private:
    Ui::ConfigureNavigation *ui;
};

#endif // CONFIGURENAVIGATION_H
