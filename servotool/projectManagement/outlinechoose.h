#ifndef OUTLINECHOOSE_H
#define OUTLINECHOOSE_H

#include <QDialog>

namespace Ui
{
class OutLineChoose;
}

// The project wizard: the user picks the drive's servo type and a project file; the wizard
// writes the project file (one line naming the project folder under the project root), sets the
// project paths and asks the main window for a fresh parameter page. Only the pulse type is
// supported; the folder itself is made by the first save. A project whose files exist already is
// refused, never opened afresh over them. While it is open no other window of
// the program takes input, and it stays in front of the main window.
class OutLineChoose : public QDialog
{
    Q_OBJECT

public:
    explicit OutLineChoose(QWidget *parent = nullptr);
    ~OutLineChoose() override;

    // 0 none, 1 pulse type, 2 bus type.
    quint16 chosenType() const { return servoType; }

signals:
    void ChooseServo(int Num);
    void closed();

public slots:
    void chooseClosed();

private slots:
    void ChooseServo1();
    void ChooseServo2();
    void thisClose();
    void OK();
    void ischecked(ushort id);
    void openfile();
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void keepOverOwner();
    // Says so and gives true when a file of the project `path` exists already.
    bool refuseExisting(const QString &path);

    Ui::OutLineChoose *ui;
    quint16 servoType = 0;
};

#endif // OUTLINECHOOSE_H
