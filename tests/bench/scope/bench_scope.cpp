// Benchmark of the sampler jobs against the simulated drive (not a test: it only reports).
//
// 1. Single-capture upload at 115200, 57600 and 19200 baud, the drive pacing its replies at the
//    line's byte time: the time from the flag the oscilloscope sets to SingleSampleFinish, divided by
//    what a bare master takes for the same exchanges on the same kind of drive in the same run
//    (the wire plus the drive's turnaround). The wire alone is printed beside it.
// 2. Continuous sampling at the minimum period (factor 1, 8 points per group every 0.5 ms) for
//    the given time, once paced by a 115200-baud line and once with no line limit: groups taken
//    per second against the rate the period and the line give, and the backlog at the end.
// 3. Continuous drawing on the oscilloscope page (scopedrawing.cpp).
//
// Each figure is taken in several runs and printed as the median with the spread, beside the
// machine's load at the start and the end.
//
//   bench_scope [seconds of continuous sampling per run, default 60] [drawing | window PORT]
//   ("drawing" runs only part 3; "window PORT" runs part 3 in the main window as the program
//   builds it, linked to the drive on PORT, e.g. drivesim's pseudo-terminal, on the display
//   DISPLAY names, off screen without one)

#include "../benchrun.h"
#include "../idealmaster.h"
#include "scopedrawing.h"
#include "scoperig.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace
{
struct Baud
{
    int index;
    int baud;
};

// The upload's exchanges: per segment the select and its 64 blocks, then the segment back to 0
// and the two trigger positions.
QVector<IdealMaster::Exchange> uploadExchanges()
{
    QVector<IdealMaster::Exchange> out;
    for (int segment = 0; segment < 2; ++segment) {
        out.append(IdealMaster::write(0x3207, segment));
        for (int b = 0; b < 64; ++b)
            out.append(IdealMaster::block(0xAD00 + b));
    }
    out.append(IdealMaster::write(0x3207, 0));
    out.append(IdealMaster::read(0x3213, 1));
    out.append(IdealMaster::read(0x3216, 1));
    return out;
}

double idealUploadMs(int baud)
{
    DriveSim sim(1);
    if (!sim.start())
        return -1;
    ScopeMotionDrive drive(sim);
    drive.setStreamBaud(0);
    sim.setLineBaud(baud);
    return IdealMaster::run(sim.slavePath(), uploadExchanges());
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

struct Upload
{
    double tookMs;
    double idealMs;
    bool same;
};

Upload capture(const Baud &b)
{
    ScopeRig rig;
    if (!rig.start(b.index)) {
        std::fprintf(stderr, "link to the simulated drive failed\n");
        std::exit(1);
    }
    rig.sim->setLineBaud(b.baud);
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    const qint32 words[11] = {10, 4, 0x8081, 0x8283, 0, 0, 0, 0, 0, 500, 1};
    for (int i = 0; i < 11; ++i)
        dc.ScopeData[i] = words[i];
    dc.UploadIdle = 0;
    m_parameter._modbus.CyclicPoll = false;
    dc.SingleStart = 1;
    rig.waitForArg("SingleSampleResponse", 2, 20000);

    rig.sim->clearLog();
    // From the flag the oscilloscope sets to the finish signal: what the user waits for.
    const qint64 flagAt = rig.sim->elapsedMs();
    ScopeRig::startUpload();
    if (!rig.waitFor("SingleSampleFinish", 1, 120000)) {
        std::fprintf(stderr, "upload at %d baud did not finish\n", b.baud);
        std::exit(1);
    }
    const double took = rig.sim->elapsedMs() - flagAt;
    bool same = true;
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 1024; ++i)
            same = same && dc.SampleBuffer[ch][i] == rig.drive->scope.captureSample(ch, i);
    return {took, idealUploadMs(b.baud), same};
}

void captures()
{
    const Baud bauds[] = {{6, 115200}, {5, 57600}, {3, 19200}};
    for (const Baud &b : bauds) {
        QVector<double> took, ideal, ratio;
        bool same = true;
        for (int run = 0; run < BenchRun::Runs; ++run) {
            const Upload u = capture(b);
            took.append(u.tookMs);
            ideal.append(u.idealMs);
            ratio.append(u.tookMs / u.idealMs);
            same = same && u.same;
        }
        const double wire = IdealMaster::wireMs(uploadExchanges(), b.baud);
        QVector<double> overWire;
        for (double t : took)
            overWire.append(t / wire);
        std::printf("capture upload %6d baud, median (spread) of %d runs: %s ms; bare master %s ms (wire %.0f ms); "
                    "upload / (wire + drive turnaround) %s, upload / wire %s; data %s\n",
                    b.baud, BenchRun::Runs, BenchRun::medianAndSpread(took, "%.0f").constData(),
                    BenchRun::medianAndSpread(ideal, "%.0f").constData(), wire,
                    BenchRun::medianAndSpread(ratio, "%.3f").constData(),
                    BenchRun::medianAndSpread(overWire, "%.3f").constData(), same ? "equal" : "DIFFERENT");
        std::fflush(stdout);
    }
}

struct Stream
{
    double seconds;
    double takenPerS;
    double ratio; // against the rate the period and the line give
    long long backlog;
    long long backlogAfter;
    int worstLag;
};

Stream continuous(int seconds, int lineBaud)
{
    ScopeRig rig;
    if (!rig.start(6)) {
        std::fprintf(stderr, "link to the simulated drive failed\n");
        std::exit(1);
    }
    rig.drive->setStreamBaud(lineBaud);
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    dc.ScopeData[0] = 11;
    dc.ScopeData[1] = 1; // minimum period: 62.5 us
    dc.ScopeData[2] = 0x8081;
    dc.ScopeData[3] = 0x8283;
    dc.ContinuousFirst = 1;
    m_parameter._modbus.CyclicPoll = false;
    dc.ContinuousStart = 1;
    TestSupport::waitUntil([&] { return dc.ContinuousRunning.load(); }, 10000);

    auto received = [&] {
        QMutexLocker lock(&dc.ContinuousMutex);
        return dc.ContinuousData.size();
    };
    // The oscilloscope takes the groups on its own timer; here they are only counted and dropped
    // now and then so the list does not grow without bound.
    QElapsedTimer clock;
    clock.start();
    long long taken = 0;
    int worstLag = 0;
    while (clock.elapsed() < seconds * 1000LL) {
        pump(200);
        const int sent = rig.drive->scope.groupsSent();
        QMutexLocker lock(&dc.ContinuousMutex);
        const long long got = taken + dc.ContinuousData.size();
        worstLag = qMax(worstLag, int(sent - got));
        taken += dc.ContinuousData.size();
        dc.ContinuousData.clear();
    }
    const double elapsed = clock.nsecsElapsed() / 1e9;
    const int sentAtEnd = rig.drive->scope.groupsSent();
    const long long gotAtEnd = taken + received();
    pump(500);
    const long long gotAfter = taken + received();
    const int sentAfter = rig.drive->scope.groupsSent();
    dc.ContinuousRunning = 0;
    dc.ContinuousStop = 1;
    rig.waitFor("stopContinuousSample", 1, 10000);

    const double periodRate = 1.0 / (8 * 62.5e-6);
    const double lineRate = lineBaud > 0 ? lineBaud / (137.0 * 10) : periodRate;
    const double expected = qMin(periodRate, lineRate);
    return {elapsed, gotAtEnd / elapsed, (gotAtEnd / elapsed) / expected, sentAtEnd - gotAtEnd,
            sentAfter - gotAfter, worstLag};
}

void continuousRuns(int seconds, int lineBaud)
{
    QVector<double> rate, ratio, backlog, after, lag;
    for (int run = 0; run < BenchRun::Runs; ++run) {
        const Stream s = continuous(seconds, lineBaud);
        rate.append(s.takenPerS);
        ratio.append(s.ratio);
        backlog.append(s.backlog);
        after.append(s.backlogAfter);
        lag.append(s.worstLag);
    }
    const double periodRate = 1.0 / (8 * 62.5e-6);
    const double expected = qMin(periodRate, lineBaud > 0 ? lineBaud / (137.0 * 10) : periodRate);
    std::printf("continuous %s, median (spread) of %d runs of %d s: groups taken %s/s, rate the period and line "
                "give %.1f/s (ratio %s); backlog at the end %s groups, %s half a second later; worst lag %s groups\n",
                lineBaud > 0 ? "at 115200 baud" : "without line limit", BenchRun::Runs, seconds,
                BenchRun::medianAndSpread(rate, "%.1f").constData(), expected,
                BenchRun::medianAndSpread(ratio, "%.3f").constData(), BenchRun::medianAndSpread(backlog, "%.0f").constData(),
                BenchRun::medianAndSpread(after, "%.0f").constData(), BenchRun::medianAndSpread(lag, "%.0f").constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    // The window run is meant for a display (an X server, Xvfb); the others draw off screen.
    const bool windowRun = argc > 3 && qstrcmp(argv[2], "window") == 0;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !(windowRun && qEnvironmentVariableIsSet("DISPLAY")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 60;
    const bool drawingOnly = argc > 2 && qstrcmp(argv[2], "drawing") == 0;
    BenchRun::printLoad("start");
    if (windowRun) {
        windowDrawing(seconds, QString::fromLocal8Bit(argv[3]));
        BenchRun::printLoad("end");
        return 0;
    }
    if (!drawingOnly) {
        captures();
        continuousRuns(seconds, 115200);
        continuousRuns(seconds, 0);
    }
    continuousDrawing(seconds);
    BenchRun::printLoad("end");
    return 0;
}
