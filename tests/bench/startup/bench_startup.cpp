// Benchmark of the start-up and of opening a project (not a test: it only reports).
//
// 1. The main window from its construction to its first paint, against a bare Qt window (a
//    QMainWindow with a tab widget, shown maximized) in the same run.
// 2. Opening a saved project (parameter file and a curve file of CurveRows rows) from the call to
//    the parameter table's first paint: the first open of the session and a later one.
//
// A start is only a first start in a fresh process: each run is one, and the figures are printed
// as the median of the runs with their spread, beside the machine's load at the start and the end.
//
//   bench_startup

#include "../../shell/shellfixture.h"
#include "paintwatch.h"

#include "../benchrun.h"

#include "para/parawidget.h"

#include <QApplication>
#include <QProcess>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTabWidget>
#include <QTableView>
#include <QTextCodec>
#include <QTextStream>

#include <cstdio>

namespace
{
constexpr double WindowGoalS = 0.2;
constexpr double OpenGoalS = 0.4;
constexpr int CurveRows = 8192;
constexpr int PaintTimeoutMs = 30000;

// Seconds from `clock`'s start until `w` has been painted.
double untilPainted(QWidget *w, const QElapsedTimer &clock)
{
    PaintWatch watch(w);
    while (!watch.painted && clock.elapsed() < PaintTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!watch.painted) {
        std::fprintf(stderr, "no paint within %d ms\n", PaintTimeoutMs);
        std::exit(1);
    }
    return clock.nsecsElapsed() / 1e9;
}

double bareWindow()
{
    QElapsedTimer clock;
    clock.start();
    QMainWindow window;
    window.setCentralWidget(new QTabWidget);
    window.showMaximized();
    return untilPainted(&window, clock);
}

void writeCurveFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        std::exit(1);
    QTextStream out(&file);
    out.setCodec(QTextCodec::codecForName("GB2312"));
    out << QStringLiteral("文件识别标志(ID),KorVane_CurveData_PMotor\n采样模式(M),单次采样模式\n采样时间(t),x\n"
                          "基础采样周期(T/us),62.5\n采样分频数(n),1\n采样周期(Tn/ms),0.0625\n")
        << QStringLiteral("采样点数(N),%1\n").arg(CurveRows)
        << QStringLiteral("反馈速度(rpm),指令转矩(%),NULL,母线电压(V)\n");
    for (int r = 0; r < CurveRows; ++r)
        out << (r % 3000) << ',' << (r % 200) * 0.5 << ",NULL," << 310 + r % 7 << '\n';
}

double openProject(MainWindow *window, const QString &projectFile)
{
    QElapsedTimer clock;
    clock.start();
    QMetaObject::invokeMethod(window, "openfileFromPro", Q_ARG(QString, projectFile));
    auto *table = window->paraPage()->findChild<QTableView *>(QStringLiteral("para_tableView"));
    return untilPainted(table->viewport(), clock);
}

const char *verdict(double s, double goal) { return s <= goal ? "met" : "NOT met"; }

// The runs, each in a process of its own, and their figures summed up.
int summarizeRuns(const QString &program)
{
    BenchRun::printLoad("start");
    QVector<double> figures[5];
    for (int run = 0; run < BenchRun::Runs; ++run) {
        QProcess once;
        once.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        once.start(program, {QStringLiteral("once")});
        if (!once.waitForFinished(120000) || once.exitCode() != 0) {
            std::fprintf(stderr, "run %d failed\n", run + 1);
            return 1;
        }
        const QList<QByteArray> lines = once.readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            if (!line.startsWith("figures "))
                continue;
            const QList<QByteArray> f = line.mid(8).split(' ');
            for (int i = 0; i < 5 && i < f.size(); ++i)
                figures[i].append(f[i].toDouble());
            std::printf("  run %d: main window %s s, bare %s s; project open first %s s, again %s s\n", run + 1,
                        f.value(0).constData(), f.value(1).constData(), f.value(3).constData(), f.value(4).constData());
        }
    }
    const BenchRun::Summary ours = BenchRun::summarize(figures[0]);
    const BenchRun::Summary first = BenchRun::summarize(figures[3]);
    const BenchRun::Summary again = BenchRun::summarize(figures[4]);
    std::printf("median (spread) of %d runs, each in a fresh process:\n", BenchRun::Runs);
    std::printf("main window, built -> painted: %s s; bare Qt window: %s s; ratio %s; goal <= %.1f s: %s\n",
                BenchRun::medianAndSpread(figures[0], "%.3f").constData(),
                BenchRun::medianAndSpread(figures[1], "%.3f").constData(),
                BenchRun::medianAndSpread(figures[2], "%.1f").constData(), WindowGoalS, verdict(ours.median, WindowGoalS));
    std::printf("project open -> parameter table painted: first %s s, again %s s; goal <= %.1f s: %s\n",
                BenchRun::medianAndSpread(figures[3], "%.3f").constData(),
                BenchRun::medianAndSpread(figures[4], "%.3f").constData(), OpenGoalS,
                verdict(qMax(first.median, again.median), OpenGoalS));
    BenchRun::printLoad("end");
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || qstrcmp(argv[1], "once") != 0) {
        QCoreApplication app(argc, argv);
        return summarizeRuns(QCoreApplication::applicationFilePath());
    }
    QApplication app(argc, argv);
    initShellResources();
    ShellFixture::isolateUserFolders();
    const QString programDir = CatalogueFixture::makeProgramDir();

    // Fonts, styles and the platform's first window are paid for before either window is timed.
    {
        QWidget warm;
        warm.show();
        QElapsedTimer clock;
        clock.start();
        untilPainted(&warm, clock);
    }

    const double bare = bareWindow();
    QElapsedTimer clock;
    clock.start();
    MainWindow *window = ShellFixture::makeWindow();
    const double ours = untilPainted(window, clock);

    // A saved project with a curve file, as a session leaves it.
    const QString folder = programDir + QStringLiteral("/Bench");
    const QString projectFile = folder + QStringLiteral(".ZTPro");
    {
        QFile file(projectFile);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(folder.toUtf8() + "\r\n");
    }
    m_parameter._Project.ProjectFile = folder;
    m_parameter._Project.ProjectDir = projectFile;
    QMetaObject::invokeMethod(window, "ChooseServo", Q_ARG(int, 1));
    window->makeConfigFile(folder, projectFile);
    writeCurveFile(folder + QStringLiteral("/Bench.csv"));
    window->unloadProject();

    const double first = openProject(window, projectFile);
    window->unloadProject();
    const double again = openProject(window, projectFile);
    std::printf("figures %.4f %.4f %.2f %.4f %.4f\n", ours, bare, ours / bare, first, again);
    window->unloadProject();
    window->closeWithoutAsking();
    delete window;
    return 0;
}
