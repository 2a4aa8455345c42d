// Which window job holds the drive link, read from the store's request flags, and the box that
// refuses a second one.
#include <QtTest>

#include "System/drivejob.h"
#include "serial/parameter.h"
#include "storereset.h"
#include "testsupport.h"

#include <QWidget>

using DriveJob::Job;

// Each row starts from a reset store, raises the flags of one job and compares the box from
// DriveJob::refuseBusy with the expected text, so a new job needs both a branch in raise() and a
// row in the table.
class tst_drivejob : public QObject
{
    Q_OBJECT

private:
    // Raises the request flag of `which` the way its window does.
    static void raise(const QString &which)
    {
        PARAMETER &p = m_parameter;
        // A name that matches no branch changes nothing, which is how the row with the empty name
        // leaves the store idle; a misspelt name elsewhere fails its row for want of a refusal.
        if (which == "read") p._ParaTransfer.ReadRequest = true;
        if (which == "write") p._ParaTransfer.WriteRequest = true;
        if (which == "download") p._ParaTransfer.DownloadRequest = true;
        if (which == "alarm") p._Alarm.ReadRequest = 1;
        // Clearing and resetting raise the read flag as well, yet their rows expect their own
        // texts, so the more specific flag has to win over ReadRequest.
        if (which == "alarm clear") { p._Alarm.ReadRequest = 1; p._Alarm.ClearRequest = 1; }
        if (which == "alarm reset") { p._Alarm.ReadRequest = 1; p._Alarm.ResetRequest = 1; }
        if (which == "dido read") p._DIDO.ReadRequest = true;
        if (which == "dido write") p._DIDO.WriteRequest = true;
        // This flag is inverted: 0 means a single sampling is under way.
        if (which == "single") p._DATACURVE.UploadIdle = 0;
        if (which == "streaming") p._DATACURVE.ContinuousRunning = 1;
        if (which == "stream starting") p._DATACURVE.ContinuousStart = 1;
        if (which == "stream stopping") p._DATACURVE.ContinuousStop = 1;
        if (which == "gain read") p._Gain.ReadConfigRequest = 1;
        if (which == "gain write") p._Gain.WriteConfigRequest = 1;
        if (which == "ratio read") p._Gain.RatioReadRequest = 1;
        if (which == "ratio write") p._Gain.RatioWriteRequest = 1;
        if (which == "wizard read") p._JogAndGain.ReadAllRequest = 1;
        if (which == "wizard entry") p._JogAndGain.EnableRequest = 1;
        if (which == "wizard settings") p._JogAndGain.SettingsRequest = 1;
        if (which == "frequency test") p._MC.TestRunning = 1;
        // A step number rather than an on/off flag; step 2 counts as a write in progress.
        if (which == "motor model") p._Access.MotorWriteStep = 2;
    }

private slots:
    void runningJobIsNamed_data()
    {
        QTest::addColumn<QString>("which");
        // An empty text also means that refuseBusy must return false.
        QTest::addColumn<QString>("box");
        const QString wait = "，请等待其完成后再试！";
        QTest::newRow("none") << "" << "";
        QTest::newRow("read") << "read" << "驱动器正在进行参数读取" + wait;
        QTest::newRow("write") << "write" << "驱动器正在进行参数写入" + wait;
        QTest::newRow("download") << "download" << "驱动器正在进行参数下载" + wait;
        QTest::newRow("alarm") << "alarm" << "驱动器正在进行警报记录读取" + wait;
        QTest::newRow("alarm clear") << "alarm clear" << "驱动器正在进行清除警报记录" + wait;
        QTest::newRow("alarm reset") << "alarm reset" << "驱动器正在进行用户参数复位" + wait;
        QTest::newRow("dido read") << "dido read" << "驱动器正在进行输入输出（DI/DO）配置读取" + wait;
        QTest::newRow("dido write") << "dido write" << "驱动器正在进行输入输出（DI/DO）配置写入" + wait;
        QTest::newRow("single") << "single" << "驱动器正在进行单次采样" + wait;
        // The three streaming rows leave out the wait suffix, since the user has to stop the
        // sampling; starting and stopping count as streaming too.
        QTest::newRow("streaming") << "streaming" << "动态采样进行中，请先停止采样！";
        QTest::newRow("stream starting") << "stream starting" << "动态采样进行中，请先停止采样！";
        QTest::newRow("stream stopping") << "stream stopping" << "动态采样进行中，请先停止采样！";
        QTest::newRow("gain read") << "gain read" << "驱动器正在进行惯量辨识参数读取" + wait;
        QTest::newRow("gain write") << "gain write" << "驱动器正在进行惯量辨识参数写入" + wait;
        QTest::newRow("ratio read") << "ratio read" << "驱动器正在进行惯量比读取" + wait;
        QTest::newRow("ratio write") << "ratio write" << "驱动器正在进行惯量比写入" + wait;
        const QString wizard = "驱动器正在进行JOG运动及增益自调整参数读写" + wait;
        QTest::newRow("wizard read") << "wizard read" << wizard;
        QTest::newRow("wizard entry") << "wizard entry" << wizard;
        QTest::newRow("wizard settings") << "wizard settings" << wizard;
        QTest::newRow("frequency test") << "frequency test" << "驱动器正在进行机械特性测试" + wait;
        QTest::newRow("motor model") << "motor model" << "驱动器正在进行电机型号写入" + wait;
    }

    void runningJobIsNamed()
    {
        QFETCH(QString, which);
        QFETCH(QString, box);
        // The store is global and a failed check returns before the reset at the end, so flags
        // left by an earlier row are cleared here first.
        StoreReset::all();
        raise(which);
        QWidget parent;
        // Has to exist before refuseBusy opens its box, or nothing would answer it.
        ModalAnswerer answerer;
        answerer.setDefaultAnswer("OK");
        QCOMPARE(DriveJob::refuseBusy(&parent), !box.isEmpty());
        QCOMPARE(answerer.seen(), box.isEmpty() ? QStringList() : QStringList{"提示：|" + box});
        // A window's own job does not refuse the window.
        QVERIFY(!DriveJob::refuseBusy(&parent, DriveJob::running()));
        StoreReset::all();
    }
};

QTEST_MAIN(tst_drivejob)
#include "tst_drivejob.moc"
