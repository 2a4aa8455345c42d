#ifndef SHELLFIXTURE_H
#define SHELLFIXTURE_H

// The main window on a fresh program folder (with the delivered catalogue), with the desktop's
// per-user folders pointed at temporary ones so a test run touches nothing of the user's.

#include "../para/catalogue_fixture.h"
#include "driverig.h"
#include "mainwindow.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "storereset.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QTextCodec>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <memory>

inline void initShellResources()
{
    Q_INIT_RESOURCE(shell);
    Q_INIT_RESOURCE(para);
    Q_INIT_RESOURCE(inertia);
}

namespace ShellFixture {

// Per-user runtime and data folders of this test run.
inline void isolateUserFolders()
{
    qputenv("XDG_RUNTIME_DIR", TestSupport::tempDir().toUtf8());
    qputenv("XDG_DATA_HOME", TestSupport::tempDir().toUtf8());
}

// What every test of the windows does once before its first window: the resources, its own user
// folders, and a test's event loops that outlive a closed window.
inline void prepareWindowTests()
{
    initShellResources();
    isolateUserFolders();
    qApp->setQuitOnLastWindowClosed(false);
}

inline void resetStore()
{
    PARAMETER &p = m_parameter;
    StoreReset::renew(p._modbus);
    StoreReset::renew(p._EStop);
    StoreReset::renew(p._Access);
    StoreReset::renew(p._Alarm);
    StoreReset::renew(p._ServoState);
    StoreReset::renew(p._Jog);
    StoreReset::renew(p._Project);
}

// A main window as the splash builds it, on the current program folder. The window's own
// application modality would make it the modal-box answerer's target between two boxes, so the
// tests drop it; everything else is as built.
inline MainWindow *makeWindow(int mode = 1, const QString &path = QString())
{
    auto *window = new MainWindow(mode, path, nullptr);
    window->hide();
    window->setWindowModality(Qt::NonModal);
    window->show();
    return window;
}

// A fresh main window on a fresh program folder, offline, with no catalogue open; what the store
// holds is the caller's to reset first.
inline MainWindow *freshWindow()
{
    m_parameter._modbus.SerialOpen = false;
    data_sql::closeDB();
    CatalogueFixture::makeProgramDir();
    return makeWindow();
}

template <typename T>
T *child(QObject *parent, const QString &name)
{
    return parent->findChild<T *>(name);
}

inline QAction *action(QWidget *window, const QString &name)
{
    return window->findChild<QAction *>(name);
}

// Opens the link through the window's serial settings dialog as a user does: the port typed in,
// 115200 baud, "打开串口". What follows (online, a refusal box) is the test's to wait for.
inline void openLink(MainWindow *window, const QString &port)
{
    DriveRig::pressOpen(window->serialDialog(), port);
}

// Answers the next file dialog with `path`, or cancels it when `path` is empty. The name goes
// into the dialog's name field: selectFile() leaves that field alone while it has the focus.
inline void answerFileDialog(ModalAnswerer &answerer, const QString &path)
{
    answerer.onShown = [path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog || path.isEmpty())
            return;
        QTimer::singleShot(50, dialog, [dialog, path] {
            const QFileInfo info(path);
            dialog->setDirectory(info.absolutePath());
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(info.fileName());
            else
                dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        });
    };
    answerer.answer(path.isEmpty() ? QString() : QStringLiteral("#file"));
}

// Today's Warning.LOG of the program folder, as text; empty when nothing was warned.
inline QString warningLog(const QString &programDir)
{
    QFile log(programDir + "/LOG/" + QDate::currentDate().toString("yyyy-MM-dd") + "/Warning.LOG");
    return log.open(QIODevice::ReadOnly) ? QTextCodec::codecForName("GB2312")->toUnicode(log.readAll())
                                         : QString();
}

// The warnings an orderly exit must not leave: statements left on the catalogue connection, and
// timers stopped from outside their thread.
inline QStringList exitFaults()
{
    return {"unfinished statements", "Function sequence error", "Timers cannot be stopped"};
}

// With TOUR_SHOTS_DIR set, saves the screen as <name>.png there (run under Xvfb for pictures of
// the real windows). Inside a modal answer (`settle` false) no events may run (the answerer would
// see its own box again and spend the next answer on it), so the screen is not repainted yet:
// the widget itself is drawn instead.
inline void shoot(const QString &name, QWidget *fallback, bool settle = true)
{
    const QString dir = qEnvironmentVariable("TOUR_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    if (settle)
        QTest::qWait(150);
    QPixmap picture = settle && QGuiApplication::platformName() == "xcb"
                          ? QGuiApplication::primaryScreen()->grabWindow(0)
                          : fallback->grab();
    picture.save(dir + "/" + name + ".png");
}

} // namespace ShellFixture

#endif // SHELLFIXTURE_H
