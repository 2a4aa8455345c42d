// Continuous drawing in the main window as the program builds it (part of bench_scope): the
// oscilloscope tab opened as the window's curve action opens it, the link opened through its serial
// settings dialog to a drive on a given port, and the window maximized, with everything else that
// runs on the GUI thread beside the drawing (the status timer, the window's own views).

#include "scopedrawing.h"

#include "../../shell/shellfixture.h"

#include "curve/datacurve.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>

void windowDrawing(int seconds, const QString &port)
{
    initShellResources();
    ShellFixture::isolateUserFolders();
    const QString programDir = CatalogueFixture::makeProgramDir();
    QDir().mkpath(programDir + QStringLiteral("/curve/config"));
    MainWindow *window = ShellFixture::makeWindow();
    window->showMaximized();
    // Without a window manager (a bare Xvfb) nothing maximizes the window: it takes the screen.
    window->setGeometry(window->screen()->availableGeometry());
    ShellFixture::openLink(window, port);
    if (!TestSupport::waitUntil([] { return m_parameter._modbus.SerialOpen.load(); }, 20000)) {
        std::fprintf(stderr, "the link to %s did not open\n", qPrintable(port));
        std::exit(1);
    }
    window->curve();
    auto *page = window->findChild<datacurve *>();
    if (!page) {
        std::fprintf(stderr, "the oscilloscope tab did not open\n");
        std::exit(1);
    }
    TestSupport::waitUntil([] { return false; }, 1000); // the window settles on its first status replies
    const QByteArray what = QStringLiteral("main window %1x%2 on %3")
                                .arg(window->width())
                                .arg(window->height())
                                .arg(port)
                                .toLocal8Bit();
    reportDrawing(what.constData(), page, window->serialDialog()->myThread, nullptr, seconds);
    window->closeWithoutAsking();
    delete window;
}
