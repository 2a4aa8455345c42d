/*
 * Builds a small progress dialog and keeps it current from the shared parameter store instead of
 * from arguments. Showing the box resets the tick count and the stored progress and starts the
 * timer; each timeout then runs DataDisplay, which rewrites the dots in the text and copies the
 * stored progress to the bar. The timer belongs to another thread, so the dialog steers it through
 * its Start and Stop signals and does not call it directly. The bar's range is set separately
 * through initProgress.
 */
#include "System/timerthread.h"
#include "curve/curveprogress.h"

#include "serial/parameter.h"
#include "reconnect.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSpacerItem>
#include <QThread>
#include <QTimer>

void Ui_CurveProgress::setupUi(QDialog *dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("CurveProgress"));
    dialog->resize(450, 52);
    dialog->setMinimumSize(450, 52);
    dialog->setMaximumSize(450, 52);
    gridLayout = new QGridLayout(dialog);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("label"));
    label->setMinimumSize(300, 0);
    label->setMaximumSize(300, 16777215);
    label->setAlignment(Qt::AlignCenter);
    horizontalLayout->addWidget(label);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    gridLayout->addLayout(horizontalLayout, 0, 0, 1, 1);
    progressBar = new QProgressBar(dialog);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setMinimum(0);
    gridLayout->addWidget(progressBar, 1, 0, 1, 1);
    retranslateUi(dialog);
}

void Ui_CurveProgress::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("CurveProgress", "数据读取进度"));
    label->setText(QCoreApplication::translate("CurveProgress", "伺服数据采集完成，上位正在获取数据中..."));
}

CurveProgress::CurveProgress(QWidget *parent)
    : QDialog(parent), ui(new Ui_CurveProgress), displayTimer(new QTimer), timerThread(new QThread(this))
{
    ui->setupUi(this);

    // The timer ticks in its own thread so a busy GUI still gets its refreshes queued.
    TimerThread::host(displayTimer, timerThread, 100, false);
    reconnect(displayTimer, SIGNAL(timeout()), this, SLOT(DataDisplay()));
    reconnect(this, SIGNAL(Start()), displayTimer, SLOT(start()));
    reconnect(this, SIGNAL(Stop()), displayTimer, SLOT(stop()));

    ui->progressBar->setValue(0);
    ui->progressBar->setMaximum(63);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

CurveProgress::~CurveProgress()
{
    delete ui;
    TimerThread::finish(timerThread);
    // The thread has ended: the timer can go from here.
    delete displayTimer;
    delete timerThread;
}

void CurveProgress::initProgress(int maximum)
{
    ui->progressBar->setValue(0);
    ui->progressBar->setMaximum(maximum);
}

void CurveProgress::showEvent(QShowEvent *)
{
    ui->label->setText(m_parameter._DATACURVE.ProgressText);
    tickCount = 0;
    // Progress written before the box is shown is lost here, so an owner has to write it
    // afterwards.
    m_parameter._DATACURVE.Progress = 0;
    // The timer lives in the other thread; whether it runs is known here from what was asked.
    if (timerStarted)
        emit Stop();
    emit Start();
    timerStarted = true;
}

void CurveProgress::showNow()
{
    DataDisplay();
    // repaint draws at once; update would wait for an event loop that a busy owner does not reach.
    repaint();
}

void CurveProgress::DataDisplay()
{
    // A null entry leaves the text alone for one tick, so at 100 ms a tick each dot count stays
    // for 200 ms and the cycle takes 600 ms: three dots at tick 0, two at tick 2, one at tick 4.
    static const char *const dots[] = {"...", nullptr, "..", nullptr, ".", nullptr};
    const char *tail = dots[tickCount % 6];
    if (tail) {
        QString &text = m_parameter._DATACURVE.ProgressText;
        // Takes out every full stop, wherever it stands, so that the dots do not pile up. The
        // reference means that the stored text itself changes.
        text.remove(QLatin1Char('.'));
        text.append(QLatin1String(tail));
        ui->label->setText(text);
    }
    ui->progressBar->setValue(m_parameter._DATACURVE.Progress);
    ++tickCount;
}
