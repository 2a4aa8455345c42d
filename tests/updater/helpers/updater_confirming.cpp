// The updater as its main() runs it, with one difference: the update question is answered "确认"
// by the tests' modal-box answerer. tst_updater starts it to end a run by a signal part-way
// through a download, which needs a confirmed question that no one could click in the real program.
// With --hold-question the question stays open and "question open" is printed once it shows.
#include "testsupport.h"
#include "update/controller.h"
#include "update/terminationsignals.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(updater_framework);
    QApplication::setQuitOnLastWindowClosed(false);
    ModalAnswerer answerer;
    QTimer watch;
    if (app.arguments().contains(QStringLiteral("--hold-question"))) {
        QObject::connect(&watch, &QTimer::timeout, [&watch] {
            if (!QApplication::activeModalWidget())
                return;
            std::printf("question open\n");
            std::fflush(stdout);
            watch.stop();
        });
        watch.start(50);
    } else {
        answerer.answer(QStringLiteral("确认"));
    }
    auto *controller = new Controller(nullptr);
    QObject::connect(controller, &Controller::finished, &app, &QCoreApplication::quit);
    TerminationSignals::quitApplicationOnSignal();
    emit controller->start();
    const int result = app.exec();
    delete controller;
    return result;
}
