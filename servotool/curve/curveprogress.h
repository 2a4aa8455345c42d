#ifndef CURVEPROGRESS_H
#define CURVEPROGRESS_H

#include <QDialog>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QThread;
class QTimer;

// Layout objects of the progress box (built in code).
struct Ui_CurveProgress
{
    QGridLayout *gridLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label = nullptr;
    QProgressBar *progressBar = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

// The busy box shown while data are fetched from the drive or processed: the text
// m_parameter._DATACURVE.ProgressText with moving dots above a bar showing
// m_parameter._DATACURVE.Progress. Its owners write the two fields; a 100 ms timer in a thread of
// its own refreshes the box.
class CurveProgress : public QDialog
{
    Q_OBJECT
public:
    explicit CurveProgress(QWidget *parent);
    ~CurveProgress() override;

    void initProgress(int maximum);
    // Shows the store's progress at once, for an owner that keeps the GUI thread busy meanwhile.
    void showNow();

signals:
    void Start();
    void Stop();

private slots:
    void DataDisplay();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui_CurveProgress *ui;
    QTimer *displayTimer;
    QThread *timerThread;
    unsigned int tickCount = 0;
    bool timerStarted = false;
};

#endif // CURVEPROGRESS_H
