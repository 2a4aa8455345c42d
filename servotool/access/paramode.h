#ifndef PARAMODE_H
#define PARAMODE_H

#include <QDialog>

namespace Ui {
class ParaMode;
}

// The access-level dialog: unlocks the manufacturer or developer parameter level once the drive
// reports the matching password accepted (its password word), after the user confirms. The
// program keeps and compares no password of its own.
class ParaMode : public QDialog
{
    Q_OBJECT

public:
    explicit ParaMode(QWidget *parent = nullptr);
    ~ParaMode() override;

signals:
    // A level flag was written; the parameter page filters again.
    void tableFlash();

public slots:
    void showEvent(QShowEvent *event) override;
    void UserMode();
    void FirmMode();
    void DevelopMode();
    void closeThis();
    void OK();

private:
    // Asks to unlock the level of `bit` when the drive has accepted its password; returns the
    // flag to store.
    bool unlock(int bit, const QString &question, const QString &refusal, QPushButton *button);

    Ui::ParaMode *ui;
};

#endif // PARAMODE_H
