// The updater as its main() runs it, with one difference: the user's answers come from here.
// tst_updater and tst_updateprocess start it to end a run by a signal or by a disk limit
// part-way through, which needs a confirmed question that no one could click in the real program.
//   (no option)       the question is confirmed, and so is every box after it
//   --hold-question   the question stays open; "question open" is printed once it shows
//   --hold-box        the question is confirmed; the next box stays open and "box open: " with its
//                     text is printed once it shows
//   --hold-check      the question is confirmed; when the package check begins, "checking package"
//                     is printed and the worker waits there until the task is stopped (for at most
//                     10 s, then the check goes on)
// Once the progress dialog's confirm button is enabled, "progress dialog: " with the dialog's text
// is printed and the button pressed, as the user would.
#include "testsupport.h"
#include "framework/messagebox.h"
#include "framework/progressdialog.h"
#include "update/controller.h"
#include "update/terminationsignals.h"
#include "update/updateprocess.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {
void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

ProgressDialog *progressDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<ProgressDialog *>(w))
            return dialog;
    }
    return nullptr;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(updater_framework);
    QApplication::setQuitOnLastWindowClosed(false);
    const bool holdQuestion = app.arguments().contains(QStringLiteral("--hold-question"));
    const bool holdBox = app.arguments().contains(QStringLiteral("--hold-box"));
    ModalAnswerer answerer;
    if (holdBox)
        answerer.answer(QStringLiteral("确认"));
    else if (!holdQuestion)
        answerer.setDefaultAnswer(QStringLiteral("确认"));

    QTimer watch;
    bool boxSaid = false;
    bool progressConfirmed = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *box = qobject_cast<MessageBox *>(QApplication::activeModalWidget());
        // The box shows its text once its opening animation is over.
        if (box && box->isVisible() && !box->text().isEmpty() && !boxSaid
            && (holdQuestion || (holdBox && answerer.pending() == 0))) {
            boxSaid = true;
            say(holdQuestion ? QStringLiteral("question open") : "box open: " + box->text());
        }
        ProgressDialog *dialog = progressDialog();
        auto *confirm = dialog ? dialog->findChild<QPushButton *>(QStringLiteral("pushButtonConfirm")) : nullptr;
        if (!progressConfirmed && confirm && dialog->isVisible() && confirm->isEnabled()) {
            progressConfirmed = true;
            say("progress dialog: " + dialog->findChild<QLabel *>(QStringLiteral("labelStatus"))->text());
            // Clicked from its own event, not from this timer's: the boxes that follow run their
            // own loop, in which this timer must still fire.
            QTimer::singleShot(0, confirm, &QPushButton::click);
        }
    });
    watch.start(50);

    auto *controller = new Controller(nullptr);
    QObject::connect(controller, &Controller::finished, &app, &QCoreApplication::quit);
    if (app.arguments().contains(QStringLiteral("--hold-check"))) {
        UpdateProcess *process = controller->process();
        QObject::connect(process, &BusinessOperator::message, process, [process](const QString &text) {
            if (text != QStringLiteral("正在校验更新包"))
                return;
            say(QStringLiteral("checking package"));
            QDeadlineTimer bound(10000);
            while (process->isRunning() && !bound.hasExpired())
                QThread::msleep(10);
        }, Qt::DirectConnection);
    }
    TerminationSignals::quitApplicationOnSignal();
    emit controller->start();
    const int result = app.exec();
    delete controller;
    return result;
}
