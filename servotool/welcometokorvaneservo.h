#ifndef WELCOMETOKORVANESERVO_H
#define WELCOMETOKORVANESERVO_H

#include <QDialog>

class MainWindow;
class QGridLayout;
class QTextBrowser;
class QThread;
class QTimer;

// The splash shown at start. It stays 1500 ms and, as it closes, builds and shows the main window
// with the start mode and file main() recorded. It holds the only pointer to the main window and
// deletes it once the event loop has ended.
class WelcomeToKorvaneServo : public QDialog
{
    Q_OBJECT

public:
    explicit WelcomeToKorvaneServo(QWidget *parent = nullptr);
    ~WelcomeToKorvaneServo() override;

    MainWindow *mainWindow = nullptr;

signals:
    void mStart();
    void mStop();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void enterShow();

private:
    void closeSplash();

    QGridLayout *gridLayout = nullptr;
    QTextBrowser *textBrowser = nullptr;
    QTimer *splashTimer = nullptr;
    QThread *splashThread = nullptr;
};

#endif // WELCOMETOKORVANESERVO_H
