#ifndef HOME_H
#define HOME_H

#include <QDialog>

namespace Ui
{
class home;
}

// "回零": the drive's homing settings as a form. It reads nothing from the drive and sends
// nothing; what the user enters stays in the widgets while the program runs.
class home : public QDialog
{
    Q_OBJECT

public:
    explicit home(QWidget *parent = nullptr);
    ~home() override;

private:
    Ui::home *ui;
};

#endif // HOME_H
