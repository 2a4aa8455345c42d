#ifndef TIPS_H
#define TIPS_H

#include <QDialog>

namespace Ui {
class Tips;
}

// An empty modal box the parameter page keeps; thisTips opens or closes it.
class Tips : public QDialog
{
    Q_OBJECT

public:
    explicit Tips(QWidget *parent = nullptr);
    ~Tips() override;

public slots:
    void thisTips(bool OK);

private:
    Ui::Tips *ui;
};

#endif // TIPS_H
