#include "controller.h"

#include "config.h"
#include "terminationsignals.h"
#include "updateprocess.h"
#include "framework/messagebox.h"
#include "framework/progressdialog.h"

#include <QTimer>

namespace {
// The user sees the last state for a moment before the updater goes away.
constexpr int kFinishDelayMs = 1000;
} // namespace

Controller::Controller(QObject *parent)
    : QObject(parent)
{
    m_progressDialog = new ProgressDialog(QString(), 0, 100, nullptr);
    m_progressDialog->setCancelButtonVisible(true);
    m_progressDialog->setConfirmButtonDisabled(true);

    m_process = new UpdateProcess(nullptr);
    m_process->setAutoDelete(false);
    m_process->moveToThread(&m_thread);

    connect(this, &Controller::start, m_process, &UpdateProcess::start);
    connect(&m_thread, &QThread::finished, m_process, &QObject::deleteLater);
    connect(m_process, &UpdateProcess::afterFinished, m_progressDialog, [this] { onProcessAfterFinished(); });
    connect(m_progressDialog, &ProgressDialog::canceled, this, &Controller::canleAct);
    connect(m_progressDialog, &Widget::confirmed, this, &Controller::finishAct);
    connect(m_process, &UpdateProcess::message, m_progressDialog, &ProgressDialog::setText);
    connect(m_process, &UpdateProcess::progress, m_progressDialog, QOverload<double>::of(&ProgressDialog::setValue));
    connect(m_process, &UpdateProcess::updateProcessRequest, this,
            [this](const QString &info) { onUpdateProcessRequest(info); });

    m_thread.start(QThread::InheritPriority);
}

Controller::~Controller()
{
    // Ending while the task runs (a signal): it stops where it stands, the package check included,
    // so the worker is joined at once and nothing of the download is kept.
    if (m_process->isRunning())
        m_process->stop();
    m_thread.quit();
    m_thread.wait();
    delete m_progressDialog;
}

QString Controller::configProblem() const
{
    return m_process->configProblem();
}

void Controller::onUpdateProcessRequest(QString info)
{
    const QString appName = m_process->config()->appName();
    const int answer = MessageBox::question(info, nullptr, appName + tr("<更新确认>"));
    if (answer == 1) {
        m_process->requestUpdater();
        m_progressDialog->setWindowTitle(appName + tr("<更新>"));
        m_progressDialog->setText(tr("开始更新"));
        m_progressDialog->show(false, false, Widget::Independent);
    } else {
        m_process->stop();
    }
}

void Controller::onProcessAfterFinished()
{
    if (m_progressDialog->isVisible())
        m_progressDialog->enableConfirmButton();
    else
        finishAct();
}

void Controller::finishAct()
{
    // Ending the question's loop on a signal reads as a declined question, which would start the
    // installed application as the updater goes.
    if (m_process && !TerminationSignals::received())
        startPrograms();
    QTimer::singleShot(kFinishDelayMs, this, [this] { emit finished(); });
}

void Controller::startPrograms()
{
    // A program that does not start is said, not passed over: after a package that cannot run,
    // the installed application is what the user gets.
    const QString title = m_process->config()->appName() + tr("<更新>");
    // A cancel that came while the task was ending: the user did not ask for the package.
    QString problem = m_process->startApplication(!m_canceled);
    if (problem.isEmpty())
        return;
    MessageBox::warning(problem, nullptr, title);
    // A signal that closed the box ended the run, as it does at any other box: the user asked
    // for nothing more to be started.
    if (TerminationSignals::received())
        return;
    problem = m_process->startInstalledApplication();
    if (!problem.isEmpty())
        MessageBox::warning(problem, nullptr, title);
}

void Controller::canleAct()
{
    m_canceled = true;
    if (m_process->isRunning())
        m_process->stop();
    QTimer::singleShot(kFinishDelayMs, this, [this] { emit finished(); });
}

void Controller::delayToFinish()
{
    QTimer::singleShot(kFinishDelayMs, this, [this] { emit finished(); });
}
