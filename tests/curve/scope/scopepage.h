#ifndef SCOPEPAGE_H
#define SCOPEPAGE_H

// The oscilloscope page as the main window builds it: a serial settings dialog (which owns the
// worker), the page constructed on it, its settings loader run at once and the worker's link
// codes wired to it; program folder in a fresh temporary folder with "curve/config". With a drive,
// the link is opened through the settings dialog to a simulated drive with the sampler.

#include "System/apppath.h"
#include "curve/datacurve.h"
#include "curve/mzccustomplot.h"
#include "drive_scopemotion.h"
#include "driverig.h"
#include "drivesim.h"
#include "serial/linkcode.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

#include "capturereset.h"

// The main window's icons (the offset arrows among them) come with the program.
inline void initShellResources()
{
    Q_INIT_RESOURCE(shell);
}

namespace ScopePage
{
inline void resetStore()
{
    resetCaptureState();
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    dc.ContinuousCount = 0;
    for (qint32 &w : dc.ScopeData)
        w = 0;
    for (int k = 0; k < 4; ++k) {
        dc.ChannelIndex[k] = 0;
        dc.ChannelSource[k] = 0;
        dc.AxisSpan[k] = 1.0;
        dc.ChannelOffset[k] = 0.0;
    }
    dc.ChannelChanged = 0;
    dc.FrequencyFactor = 10;
    dc.TriggerPosition = 0;
    dc.TriggerPositionSet = 0;
    m_parameter._modbus.CyclicPoll = true;
    m_parameter._modbus.LoopRun = true;
}

// A fresh program folder with the settings folder the page expects.
inline QString freshProgramDir()
{
    static int n = 0;
    const QString dir = TestSupport::tempDir() + QStringLiteral("/prog%1").arg(++n);
    QDir().mkpath(dir + "/curve/config");
    AppPath::setProgramDir(dir);
    return dir;
}

// Channel k (1..4) of `page` on with source index `source`, as a user clicks it.
inline void choose(datacurve *page, int k, int source)
{
    page->findChild<QComboBox *>(QStringLiteral("ch%1_comboBox_2").arg(k))->setCurrentIndex(source);
    auto *radio = page->findChild<QRadioButton *>(QStringLiteral("radioButton_CH%1").arg(k));
    if (!radio->isChecked())
        radio->click();
}

// The value axis of channel ch (0..3).
inline QCPAxis *axisOf(datacurve *page, int ch)
{
    QCPAxisRect *rect = page->customPlot->plotAxisRect;
    QCPAxis *axes[4] = {rect->axis(QCPAxis::atLeft, 0), rect->axis(QCPAxis::atLeft, 1),
                        rect->axis(QCPAxis::atRight, 0), rect->axis(QCPAxis::atRight, 1)};
    return axes[ch];
}

// The channel's curve: the graph whose value axis is the channel's axis.
inline QCPGraph *graphOf(datacurve *page, int ch)
{
    for (int i = 0; i < page->customPlot->graphCount(); ++i)
        if (page->customPlot->graph(i)->valueAxis() == axisOf(page, ch))
            return page->customPlot->graph(i);
    return nullptr;
}

struct Fixture
{
    QString dir;
    std::unique_ptr<DriveSim> sim;
    std::unique_ptr<ScopeMotionDrive> drive;
    serialportsetup_Dialog *serial = nullptr;
    datacurve *page = nullptr;
    QList<int> codes;
    QObject context;

    // Builds the page; with openLink, first brings up a simulated drive and opens the link.
    bool build(bool openLink)
    {
        initShellResources();
        resetStore();
        dir = freshProgramDir();
        serial = new serialportsetup_Dialog;
        QObject::connect(serial->myThread, &MyThread::warming, &context, [this](int c) { codes << c; });
        if (openLink) {
            sim = std::make_unique<DriveSim>(1);
            if (!sim->start())
                return false;
            drive = std::make_unique<ScopeMotionDrive>(*sim);
            if (!DriveRig::pressOpen(serial, sim->slavePath()))
                return false;
            if (!TestSupport::waitUntil([this] { return codes.contains(LinkCode::Opened); }, 10000))
                return false;
        }
        page = new datacurve(serial, nullptr);
        page->readScopeIni();
        QObject::connect(serial->myThread, &MyThread::warming, page, &datacurve::GetWarming);
        return true;
    }

    ~Fixture()
    {
        delete page;
        // The dialog ends and joins its worker; the drive goes last.
        delete serial;
        drive.reset();
        if (sim)
            sim->stop();
        AppPath::setProgramDir(QString());
    }

    template<typename T> T *child(const char *name) const { return page->findChild<T *>(name); }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    void choose(int k, int source) { ScopePage::choose(page, k, source); }
    QCPGraph *graphOf(int ch) const { return ScopePage::graphOf(page, ch); }
    QCPAxis *axis(int ch) const { return ScopePage::axisOf(page, ch); }
};

} // namespace ScopePage

#endif // SCOPEPAGE_H
