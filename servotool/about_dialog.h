#ifndef ABOUT_DIALOG_H
#define ABOUT_DIALOG_H

#include <QDialog>

namespace Ui
{
class about_Dialog;
}

// Version number, brand and contact block; "确定" closes it.
class about_Dialog : public QDialog
{
    Q_OBJECT

public:
    explicit about_Dialog(QWidget *parent = nullptr);
    ~about_Dialog() override;

private slots:
    void closeabout();

private:
    Ui::about_Dialog *ui;
};

#endif // ABOUT_DIALOG_H
