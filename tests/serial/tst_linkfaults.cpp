// The worker's answer matching as its own waits, drains and repeats drive it, against the faults
// real links have: requests the drive never heard, answers garbled in any wait, a drive that
// restarts, a link that does not pace its bytes; and the stops owed across a silence.
#include <QtTest>

#include "batchrig.h"
#include "serial/driveregister.h"
#include "stoprig.h"

namespace {

QList<qint16> resultCodes()
{
    QMutexLocker lock(&m_parameter._ParaTransfer.Mutex);
    return m_parameter._ParaTransfer.ResultCode;
}

QList<int> readValues()
{
    QMutexLocker lock(&m_parameter._ParaTransfer.Mutex);
    return m_parameter._ParaTransfer.ReadValue;
}

} // namespace

class tst_LinkFaults : public QObject
{
    Q_OBJECT

private slots:
    void owedStopGoesWithinOneExchangeOfTheFirstAnswer();

private:
    StopRig stops;
    BatchRig batch;
};

// The JOG test's servo is on when the drive falls silent until the link is declared lost; when
// it answers again, the owed servo-off is the next request and goes out at once: it does not wait
// out the drain the first answer arms (one status reply time-out, 270 ms at 115200 baud), since
// its echo is known by register and value.
void tst_LinkFaults::owedStopGoesWithinOneExchangeOfTheFirstAnswer()
{
    QVERIFY(stops.start());
    m_parameter._Jog.ServoOn = true;
    QVERIFY(TestSupport::waitUntil([&] { return stops.full->status.jogWord() == 1; }, 10000));
    stops.sim->muteFor(1 << 30);
    QVERIFY(stops.waitForArg("warming", LinkCode::Lost, 60000));
    const int back = stops.logSize();
    stops.sim->clearFaults();
    QVERIFY(TestSupport::waitUntil([&] { return !stops.writesOf(DriveRegister::JogCommand, DriveRegister::RunWordServoOff, back).isEmpty(); }, 20000));

    const QVector<DriveSim::Request> log = stops.sim->requests();
    int answered = back;
    while (answered < log.size() && !log[answered].answered)
        ++answered;
    QVERIFY(answered + 1 < log.size());
    const DriveSim::Request &stop = log[answered + 1];
    QCOMPARE(int(stop.address), int(DriveRegister::JogCommand));
    QCOMPARE(int(stop.value), int(DriveRegister::RunWordServoOff));
    // Well inside the drain it used to wait for: the stop's own frame and the line's quiet.
    const qint64 afterFirstAnswer = stop.timeMs - log[answered].timeMs;
    QVERIFY2(afterFirstAnswer < 200, qPrintable(QString("%1 ms after the first answer").arg(afterFirstAnswer)));
    stops.finish();
}

QTEST_MAIN(tst_LinkFaults)
#include "tst_linkfaults.moc"
