#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

ModalAnswerer::ModalAnswerer(QObject *parent)
    : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(20);
    connect(m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer->start();
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::answer(const QString &buttonText)
{
    m_answers.append(buttonText);
}

static QString plain(QString s)
{
    return s.remove('&');
}

void ModalAnswerer::poll()
{
    QWidget *w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || w == m_lastAnswered)
        return;
    // A window made modal for good (the main window, the project wizard, the inertia steps) is
    // shown rather than run with exec(): the test drives it itself, and an answer spent on it
    // would be missing for the box that comes next.
    if (w->testAttribute(Qt::WA_SetWindowModality))
        return;
    if (m_answers.isEmpty() && !m_hasDefault)
        return;
    const auto buttons = w->findChildren<QAbstractButton *>();
    auto hasButton = [&](const QString &text) {
        for (QAbstractButton *b : buttons)
            if (plain(b->text()) == plain(text) && b->isVisible())
                return true;
        return false;
    };
    // A box that came unasked before the one an answer was queued for (a late report of the
    // window) takes the default when the queued button is not on it; the answer waits for its box.
    const bool queuedFits = !m_answers.isEmpty() && (m_answers.first().isEmpty() || hasButton(m_answers.first())
                                                     || !m_hasDefault || !hasButton(m_default));
    const QString text = queuedFits ? m_answers.takeFirst() : m_default;
    if (auto *box = qobject_cast<QMessageBox *>(w))
        m_seen << box->windowTitle() + "|" + box->text();
    else
        m_seen << w->objectName() + "|" + w->windowTitle();
    if (onShown)
        onShown(w);
    m_lastAnswered = w;
    QPointer<QWidget> guard(w);
    connect(w, &QObject::destroyed, this, [this, w] { if (m_lastAnswered == w) m_lastAnswered = nullptr; });
    if (text.isEmpty()) {
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
        else
            w->close();
    } else {
        for (QAbstractButton *b : buttons) {
            if (plain(b->text()) == plain(text) && b->isVisible()) {
                b->click();
                break;
            }
        }
    }
    // A box that stays open after its answer (e.g. validation refused it) may be answered again.
    QTimer::singleShot(200, this, [this, guard] {
        if (guard && m_lastAnswered == guard.data() && !guard->isVisible())
            m_lastAnswered = nullptr;
        else if (guard && m_lastAnswered == guard.data())
            m_lastAnswered = nullptr;
    });
}

bool TestSupport::waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

namespace
{
enum class Reply { There, Here };

// Posts a call to each target, which counts itself in the target's thread or, with Reply::Here,
// posts the count back to this one; probes (objects made for the call alone) are deleted by
// their call. Runs the event loop until every call has counted and the boxes are as asked.
bool postAndWait(const QList<QObject *> &targets, Reply reply, bool probes, int timeoutMs,
                 TestSupport::Boxes boxes)
{
    auto counted = std::make_shared<std::atomic<int>>(0);
    for (QObject *target : targets) {
        QMetaObject::invokeMethod(target, [target, counted, reply, probes] {
            if (reply == Reply::Here)
                QMetaObject::invokeMethod(qApp, [counted] { ++*counted; }, Qt::QueuedConnection);
            else
                ++*counted;
            if (probes)
                delete target;
        }, Qt::QueuedConnection);
    }
    const int sent = targets.size();
    auto boxOpen = [] {
        QWidget *modal = QApplication::activeModalWidget();
        return modal && !modal->testAttribute(Qt::WA_SetWindowModality);
    };
    return TestSupport::waitUntil([counted, sent, boxes, boxOpen] {
        return *counted == sent && (boxes == TestSupport::Boxes::Ignored || !boxOpen());
    }, timeoutMs);
}

// A round trip through each thread: a probe of its own is moved there for the call.
bool roundTrips(const QList<QThread *> &threads, int timeoutMs, TestSupport::Boxes boxes)
{
    QList<QObject *> probes;
    for (QThread *thread : threads) {
        auto *probe = new QObject;
        probe->moveToThread(thread);
        probes << probe;
    }
    return postAndWait(probes, Reply::Here, true, timeoutMs, boxes);
}
}

bool TestSupport::passedBy(QObject *target, int timeoutMs, Boxes boxes)
{
    return postAndWait({target}, Reply::There, false, timeoutMs, boxes);
}

bool TestSupport::roundTrip(QThread *thread, int timeoutMs, Boxes boxes)
{
    return roundTrips({thread}, timeoutMs, boxes);
}

bool TestSupport::roundTripUnder(QObject *root, int timeoutMs, Boxes boxes)
{
    QList<QThread *> running;
    for (QThread *thread : root->findChildren<QThread *>())
        if (thread->isRunning())
            running << thread;
    return roundTrips(running, timeoutMs, boxes);
}

bool TestSupport::fuzzyEqual(double a, double b, double eps)
{
    const double scale = std::max({1.0, std::fabs(a), std::fabs(b)});
    return std::fabs(a - b) <= eps * scale;
}

QString TestSupport::tempDir()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path();
}

void TestSupport::saveShot(QWidget *w, const QString &fileName)
{
    // A window that was never shown has not laid out its children yet: lay it out as showing would.
    if (QLayout *layout = w->layout())
        layout->activate();
    saveShot(w->grab().toImage(), fileName);
}

QString TestSupport::shotsDir()
{
    const QString named = qEnvironmentVariable("SCREENSHOT_DIR");
    return named.isEmpty() ? QStringLiteral(TESTS_BINARY_DIR "/shots") : named;
}

void TestSupport::saveShot(const QImage &image, const QString &fileName)
{
    const QString dir = shotsDir();
    if (image.isNull() || !QDir().mkpath(dir) || !image.save(dir + '/' + fileName))
        qWarning("screenshot %s not saved", qPrintable(fileName));
}
