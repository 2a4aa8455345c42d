/*
 * Shows a fixed-size splash and hands over to the main window by way of its own closing. Showing
 * it emits mStart, which starts the timer in the splash thread; the timeout runs enterShow(),
 * which stops the timer and closes the dialog, and closeEvent() then creates the main window from
 * the start mode and file in m_parameter. Both must therefore be recorded before the splash
 * closes. The destructor deletes the main window first, then ends the timer's thread.
 */
#include "welcometokorvaneservo.h"

#include "mainwindow.h"
#include "serial/parameter.h"
#include "reconnect.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

WelcomeToKorvaneServo::WelcomeToKorvaneServo(QWidget *parent)
    : QDialog(parent)
{
    // The QDialog# rule in the style sheet below matches the dialog by this name.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("WelcomeToKorvaneServo"));
    resize(500, 240);
    setMinimumSize(500, 240);
    setMaximumSize(500, 240);
    setWindowIcon(QIcon(QStringLiteral(":/icon/qrc/image/LOGO.png")));
    setAutoFillBackground(false);
    setSizeGripEnabled(false);
    setModal(false);
    setStyleSheet(QStringLiteral(
        "QDialog#WelcomeToKorvaneServo{background-image: url(:/icon/qrc/image/LOGO.png);"
        "background-color: rgb(0, 170, 255);}"
        "QTextBrowser#textBrowser{background-image: url(:/icon/qrc/image/LOGO.png);"
        "background-color: rgb(0, 170, 255);}"));

    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);
    textBrowser = new QTextBrowser(this);
    textBrowser->setObjectName(QStringLiteral("textBrowser"));
    textBrowser->setFocusPolicy(Qt::NoFocus);
    textBrowser->setContextMenuPolicy(Qt::NoContextMenu);
    textBrowser->setFrameShape(QFrame::NoFrame);
    textBrowser->setFrameShadow(QFrame::Sunken);
    textBrowser->setLineWidth(0);
    textBrowser->setAcceptRichText(false);
    textBrowser->setOpenLinks(false);
    gridLayout->addWidget(textBrowser, 0, 0, 1, 1);

    setWindowTitle(QCoreApplication::translate("WelcomeToKorvaneServo", "Korvane伺服驱动器调试软件"));
    const QString banner = QStringLiteral(
        "<p align=\"center\" style=\"margin:0px; font-size:24pt; font-weight:600; color:#ffffff;\">%1</p>");
    // The inner arg() runs first and puts the title into the banner; the finished paragraph then
    // replaces %1 in the page.
    textBrowser->setHtml(QCoreApplication::translate(
        "WelcomeToKorvaneServo",
        "<html><body style=\"font-family:'SimSun'; font-size:9pt; font-weight:400;\">"
        "<p align=\"center\" style=\"margin:0px;\"><br/></p>"
        "<p align=\"center\" style=\"margin:0px; font-size:24pt; font-weight:600; color:#ffffff;\"><br/></p>"
        "<p align=\"center\" style=\"margin:0px; font-size:24pt; font-weight:600; color:#ffffff;\"><br/></p>"
        "%1</body></html>").arg(banner.arg(QStringLiteral("KORVANE SERVO"))));

    setWindowFlags(Qt::FramelessWindowHint);

    // The timer lives in a thread of its own; start and stop reach it queued from here, and its
    // timeout comes back queued to enterShow() in this thread.
    splashTimer = new QTimer;
    splashThread = new QThread(this);
    // Qt moves only objects without a parent, so the timer has none and is freed through
    // finished(), inside its own thread.
    splashTimer->moveToThread(splashThread);
    connect(splashThread, &QThread::finished, splashTimer, &QObject::deleteLater);
    splashThread->start(QThread::InheritPriority);
    splashTimer->setInterval(1500);
    splashTimer->setTimerType(Qt::PreciseTimer);

    reconnect(splashTimer, &QTimer::timeout, this, &WelcomeToKorvaneServo::enterShow);
    reconnect(this, &WelcomeToKorvaneServo::mStart, splashTimer, QOverload<>::of(&QTimer::start));
    reconnect(this, &WelcomeToKorvaneServo::mStop, splashTimer, &QTimer::stop);
}

WelcomeToKorvaneServo::~WelcomeToKorvaneServo()
{
    delete mainWindow;
    mainWindow = nullptr;
    // Destroying a QThread that still runs aborts the program, so its loop is ended and waited for
    // first.
    if (splashThread->isRunning()) {
        splashThread->quit();
        splashThread->wait();
    }
    delete splashThread;
    splashThread = nullptr;
}

void WelcomeToKorvaneServo::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    emit mStart();
}

void WelcomeToKorvaneServo::hideEvent(QHideEvent *)
{
}

void WelcomeToKorvaneServo::closeEvent(QCloseEvent *event)
{
    // The splash closes once, by its own timer; a second close must not build a second window.
    if (!mainWindow) {
        mainWindow = new MainWindow(m_parameter._Project.StartMode, m_parameter._Project.StartFile,
                                    nullptr);
        // Shown before the splash is hidden: by default Qt ends the event loop once no visible
        // top-level window is left.
        mainWindow->show();
    }
    event->accept();
}

void WelcomeToKorvaneServo::enterShow()
{
    // The timer repeats, so it is stopped before close(), which keeps this thread busy while the
    // main window is built.
    emit mStop();
    close();
}

void WelcomeToKorvaneServo::closeSplash()
{
    close();
}
