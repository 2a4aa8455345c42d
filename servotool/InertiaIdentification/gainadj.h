#ifndef GAINADJ_H
#define GAINADJ_H

#include <QDialog>

namespace Ui
{
class GainAdj;
}

// An empty dialog kept with the wizard; nothing opens it.
class GainAdj : public QDialog
{
    Q_OBJECT

public:
    explicit GainAdj(QWidget *parent = nullptr);
    ~GainAdj() override;

private:
    Ui::GainAdj *ui;
};

#endif // GAINADJ_H
