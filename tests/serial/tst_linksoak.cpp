// A hostile drive for a while: every round arms one fault (a late answer, up to 1.3 s late; a
// backlog, where the drive sleeps through every try of a request and answers all it was asked
// meanwhile at once; a drive slow on every request, whose first try and repeat both come late; a
// stale duplicate of the previous answer before the right one; a bad CRC, another station,
// another function, a cut or split reply, trailing bytes, silence) on a register of a reading job,
// runs the job the way its window does, and checks that every value the job reports as read is
// the value the drive held for that register (but for the one value a stale duplicate stands in
// for, which no master can tell). The jobs take turns, so even the short run (the default, for CI)
// runs each of them. LINK_SOAK_SECONDS sets how long. The long soak also lifts Qt Test's
// five-minute limit on a test function:
//   QTEST_FUNCTION_TIMEOUT=1200000 LINK_SOAK_SECONDS=900 tst_linksoak
// To chase one fault, LINK_SOAK_FAULT arms only that kind (by its number below) and LINK_SOAK_JOB
// runs only that job (by its place in the mix).
#include <QtTest>

#include "batchrig.h"
#include "scoperig.h"
#include "wizardsettings.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <functional>

namespace
{
const quint16 kParamFirst = 0x0500;
constexpr int kParams = 8;
// Registers the status page's monitor windows show.
const quint16 kMonitorFirst = 0x0600;
constexpr int kMonitors = 3;

int soakSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("LINK_SOAK_SECONDS", &ok);
    return ok && s > 0 ? s : 20;
}

// A number the environment fixes, or -1.
int fixedByEnvironment(const char *name, int limit)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v >= 0 && v < limit ? v : -1;
}
}

class tst_LinkSoak : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(rig.startFull()); }
    void cleanup() { rig.stop(); }
    void storesOnlyWhatTheDriveHeld();

private:
    // Arms one fault on reg; `blocks`: the job reads capture blocks; `staleOk`: the job's check
    // lets the one value a stale duplicate stands in for be the duplicate's.
    void armFault(quint16 reg, bool blocks = false, bool staleOk = false);
    // A stale duplicate's value may stand in for this register's.
    bool mayBeStale(quint16 reg) const { return reg == staleReg; }
    void parameterRead();
    void didoRead();
    void gainRead();
    void ratioRead();
    void alarmHistory();
    void statusAndMonitor();
    void capture();
    void frequencyTest();
    void wizardSettingsRead();

    BatchRig rig;
    QRandomGenerator random{20261216};
    int jobs = 0;
    int faults = 0;
    QString lastFault;
    // The register a stale duplicate was armed on (-1: none).
    int staleReg = -1;
    // Faults armed, by kind: late, bad CRC, station, function, cut, split, trailing, mute, backlog,
    // slow (the first try and its repeat both late), stale duplicate.
    QVector<int> armed = QVector<int>(11, 0);
};

void tst_LinkSoak::armFault(quint16 reg, bool blocks, bool staleOk)
{
    DriveSim &sim = *rig.sim;
    ++faults;
    staleReg = -1;
    const int drawn = random.bounded(staleOk ? 11 : 10);
    const int fixed = fixedByEnvironment("LINK_SOAK_FAULT", staleOk ? 11 : 10);
    const int kind = fixed >= 0 ? fixed : drawn;
    lastFault = QString("fault %1 on 0x%2").arg(kind).arg(reg, 0, 16);
    ++armed[kind];
    switch (kind) {
    // Up to thirteen reply time-outs late.
    case 0: sim.answerLate(reg, 100 + random.bounded(1200)); break;
    case 1: sim.corruptCrcNext(); break;
    case 2: sim.wrongSlaveNext(); break;
    case 3: sim.wrongFunctionNext(); break;
    case 4: sim.shortNext(random.bounded(1, 7)); break;
    // Every reply split until the job ends: each must still arrive within its wait (50 ms for a
    // short one to complete at 115200 baud, a 137-byte block within its 170 ms).
    case 5: sim.setSplit(blocks ? random.bounded(16, 65) : random.bounded(1, 5), random.bounded(1, 6)); break;
    case 6: sim.trailingNext(QByteArray(random.bounded(1, 9), char(random.bounded(256)))); break;
    case 7: sim.muteFor(1); break;
    // A backlog: the drive sleeps through every try of this request and the first of the next,
    // then answers all of them at once.
    case 8: sim.answerLate(reg, 700 + random.bounded(600)); break;
    // A drive slow on every request: the first try and its repeat both answered late, with a
    // quiet line between two answers it still owes.
    case 9:
        sim.answerLate(reg, 150 + random.bounded(250));
        sim.answerLate(reg, 150 + random.bounded(150));
        break;
    // The drive sends its previous answer again the moment the request arrives, then the right one.
    default:
        sim.staleDuplicateBefore(0x03, reg);
        staleReg = reg;
        break;
    }
}

void tst_LinkSoak::parameterRead()
{
    QList<BatchRig::Item> items;
    QList<int> held;
    for (int i = 0; i < kParams; ++i) {
        const int value = random.bounded(1000);
        rig.params->setParameter(quint16(kParamFirst + i), value);
        held.append(value);
        items.append({kParamFirst + i, 16, 0});
    }
    BatchRig::clearRead();
    armFault(quint16(kParamFirst + random.bounded(kParams)), false, true);
    const int before = rig.count("ParamPrift");
    BatchRig::postRead(items);
    QVERIFY(rig.waitFor("ParamPrift", before + 1, 60000));
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    QMutexLocker lock(&pt.Mutex);
    for (int i = 0; i < pt.ReadValue.size() && i < pt.ResultCode.size(); ++i)
        if (pt.ResultCode.at(i) == 0 && !mayBeStale(quint16(kParamFirst + i)))
            QCOMPARE(pt.ReadValue.at(i), held.at(i));
}

void tst_LinkSoak::didoRead()
{
    DIDO_PARA &d = m_parameter._DIDO;
    const QVector<qint16 *> codes = BatchRig::didoCodes(d);
    for (int i = 0; i < 16; ++i) {
        rig.params->setParameter(DriveParams::DIDORegisters[i], random.bounded(DriveParams::DIDOMax[i] + 1));
        *codes[i] = -1;
    }
    armFault(DriveParams::DIDORegisters[random.bounded(16)], false, true);
    const int before = rig.count("readDIDOFinish");
    m_parameter._modbus.CyclicPoll = false;
    d.ReadRequest = true;
    QVERIFY(rig.waitFor("readDIDOFinish", before + 1, 60000));
    // A code is either still unread or the drive's.
    for (int i = 0; i < 16; ++i)
        if (*codes[i] != -1 && !mayBeStale(DriveParams::DIDORegisters[i]))
            QCOMPARE(qint64(*codes[i]), rig.params->parameter(DriveParams::DIDORegisters[i]));
}

void tst_LinkSoak::gainRead()
{
    GAIN_PARA &g = m_parameter._Gain;
    for (int i = 0; i < GAIN_PARA::ConfigCount; ++i) {
        rig.params->setParameter(DriveParams::GainRegisters[i], random.bounded(1, 1000));
        g.paraConfigData[i] = -1;
        g.ReadFail[i] = 0;
    }
    armFault(DriveParams::GainRegisters[random.bounded(GAIN_PARA::ConfigCount)], false, true);
    const int before = rig.count("readGainConfigParaFinish");
    g.ReadSent = 0;
    g.ReadDone = 0;
    m_parameter._modbus.CyclicPoll = false;
    g.ReadConfigRequest = 1;
    QVERIFY(rig.waitFor("readGainConfigParaFinish", before + 1, 60000));
    for (int i = 0; i < GAIN_PARA::ConfigCount; ++i)
        if (!g.ReadFail[i] && !mayBeStale(DriveParams::GainRegisters[i]))
            QCOMPARE(qint64(g.paraConfigData[i]), rig.params->parameter(DriveParams::GainRegisters[i]));
    // The inertia window gives the link back.
    m_parameter._modbus.CyclicPoll = true;
}

void tst_LinkSoak::ratioRead()
{
    GAIN_PARA &g = m_parameter._Gain;
    const quint16 reg = DriveParams::GainRegisters[4];
    const int ratio = random.bounded(1, 1000);
    rig.params->setParameter(reg, ratio);
    armFault(reg);
    g.paraConfigData[4] = -1;
    g.RatioReadPending = 1;
    g.RatioReadResult = 0;
    const int before = rig.count("readGainRunFinish");
    m_parameter._modbus.CyclicPoll = false;
    g.RatioReadRequest = 1;
    QVERIFY(rig.waitFor("readGainRunFinish", before + 1, 60000));
    QCOMPARE(int(g.paraConfigData[4]), g.RatioReadResult == 1 ? ratio : -1);
    m_parameter._modbus.CyclicPoll = true;
}

void tst_LinkSoak::alarmHistory()
{
    // A record is drive data the window cannot make up: each round gives them new values.
    for (int i = 0; i < ALARM_PARA::RecordCount; ++i) {
        DriveParams::AlarmRecord r = DriveParams::defaultAlarmRecord(i);
        r.code = quint16(random.bounded(1, 100));
        r.time = random.generate();
        r.speed = qint16(random.bounded(-3000, 3000));
        r.busVoltage = quint16(random.bounded(200, 400));
        rig.params->setAlarmRecord(i, r);
    }
    armFault(quint16(DriveParams::RegAlarmSelect + random.bounded(11)));
    ALARM_PARA &al = m_parameter._Alarm;
    al.RecordIndex = 0;
    al.ReadIndex = 0;
    const int before = rig.count("readAlarmFinish");
    m_parameter._modbus.CyclicPoll = false;
    al.ReadRequest = 1;
    QVERIFY(rig.waitFor("readAlarmFinish", before + 1, 60000));
    if (!rig.named("readAlarmFinish").last().args.at(0).toBool())
        return;
    compareAlarmHistory(*rig.params);
}

// The status cycle stores what it reads as it goes: watched meanwhile, each value is the one its
// register held before or holds now, never another register's; after three passes, the new one.
void tst_LinkSoak::statusAndMonitor()
{
    MONITOR_PARA &mon = m_parameter._Monitor;
    std::atomic<quint16> &alarm = m_parameter._Alarm.CurAlarm;
    // Value ranges no other register of the soak holds.
    const quint16 newAlarm = quint16(random.bounded(2000, 3000));
    QVector<qint32> newValues;
    for (int i = 0; i < kMonitors; ++i) {
        newValues.append(10000 * (i + 1) + random.bounded(1000));
        mon.Register[i] = kMonitorFirst + i;
    }
    const quint16 oldAlarm = alarm;
    QVector<qint32> oldValues;
    for (int i = 0; i < kMonitors; ++i)
        oldValues.append(mon.Value[i]);
    rig.full->status.setAlarm(newAlarm);
    for (int i = 0; i < kMonitors; ++i)
        rig.params->setParameter(quint16(kMonitorFirst + i), newValues[i]);
    const quint16 faulted[] = {DriveStatus::RegAlarm, DriveStatus::RegServoState, kMonitorFirst, kMonitorFirst + 1,
                               kMonitorFirst + 2};
    armFault(faulted[random.bounded(5)]);
    mon.Enable = 1;

    const int target = rig.countRequests(0x03, DriveStatus::RegAlarm) + 3;
    QElapsedTimer clock;
    clock.start();
    while (rig.countRequests(0x03, DriveStatus::RegAlarm) < target && clock.elapsed() < 60000) {
        const quint16 a = alarm;
        QVERIFY2(a == oldAlarm || a == newAlarm, qPrintable(QString("alarm %1").arg(a)));
        for (int i = 0; i < kMonitors; ++i) {
            const qint32 v = mon.Value[i];
            QVERIFY2(v == oldValues[i] || v == newValues[i], qPrintable(QString("monitor %1: %2").arg(i).arg(v)));
        }
        QTest::qWait(2);
    }
    rig.sim->clearFaults();
    QVERIFY(rig.waitForCycles(1));
    QCOMPARE(alarm.load(), newAlarm);
    for (int i = 0; i < kMonitors; ++i)
        QCOMPARE(qint32(mon.Value[i]), newValues[i]);
    mon.Enable = 0;
    rig.full->status.setAlarm(0);
}

void tst_LinkSoak::capture()
{
    DriveScope &scope = rig.full->scope.scope;
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    const int trigger = random.bounded(1024);
    scope.setTriggerPosition(quint16(trigger));
    const quint16 faulted[] = {DriveRegister::CaptureBlockBase, DriveRegister::TriggerPositionSet,
                               DriveRegister::TriggerPosition, DriveRegister::CaptureState};
    const int pick = random.bounded(5);
    armFault(pick < 4 ? faulted[pick] : quint16(DriveRegister::CaptureBlockBase + random.bounded(64)), true);
    const int from = rig.events.size();
    ScopeRig::armSingleCapture();
    QVERIFY(rig.waitForArgAfter("SingleSampleResponse", 2, from));
    const int finished = rig.count("SingleSampleFinish");
    ScopeRig::startUpload();
    QVERIFY(rig.waitFor("SingleSampleFinish", finished + 1, 60000));
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 1024; ++i)
            if (dc.SampleBuffer[ch][i] != scope.captureSample(ch, i))
                QFAIL(qPrintable(QString("CH%1 sample %2: %3, drive recorded %4")
                                     .arg(ch + 1).arg(i).arg(dc.SampleBuffer[ch][i]).arg(scope.captureSample(ch, i))));
    QCOMPARE(int(dc.TriggerPosition), trigger);
    QCOMPARE(int(dc.TriggerPositionSet), int(dc.ScopeData[9]));
}

void tst_LinkSoak::frequencyTest()
{
    MC_PARA &mc = m_parameter._MC;
    DriveScope &scope = rig.full->scope.scope;
    const int frequency = 1000 * random.bounded(1, 9);
    scope.setTestFrequency(quint16(frequency));
    scope.setTestDurationMs(300);
    const quint16 faulted[] = {mc.ReadyRegister, mc.FreqRegister, mc.StateRegister, DriveRegister::CaptureBlockBase};
    const int pick = random.bounded(5);
    armFault(pick < 4 ? faulted[pick] : quint16(DriveRegister::CaptureBlockBase + random.bounded(64)), true);
    const int over = rig.count("MCCloseOver");
    const int failed = rig.count("MCTestFailed");
    mc.TestState = 0;
    m_parameter._modbus.CyclicPoll = false;
    mc.TestRunning = 1;
    QVERIFY(TestSupport::waitUntil([&] {
        return rig.count("MCCloseOver") > over || rig.count("MCTestFailed") > failed;
    }, 60000));
    if (rig.count("MCCloseOver") == over)
        return;
    QCOMPARE(int(mc.SampleFreq), frequency);
    compareFrequencyResult(scope);
}

void tst_LinkSoak::wizardSettingsRead()
{
    const QVector<WizardSetting> settings = putWizardSettings(*rig.full, random);
    armFault(settings[random.bounded(settings.size())].reg);
    const int from = rig.events.size();
    m_parameter._modbus.CyclicPoll = false;
    m_parameter._JogAndGain.ReadAllRequest = 1;
    QVERIFY(rig.waitForArgAfter("readJogGainParaFinish", MyThread::JogReportSettingsRead, from));
    // The read-all repeats each setting until the drive answers it: it ends with every one.
    const QString wrong = wrongWizardSetting(settings);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void tst_LinkSoak::storesOnlyWhatTheDriveHeld()
{
    for (int i = 0; i < kParams; ++i)
        rig.params->addParameter(quint16(kParamFirst + i), 16, 0, 1000, 0);
    for (int i = 0; i < kMonitors; ++i)
        rig.params->addParameter(quint16(kMonitorFirst + i), 16, 0, 32767, 0);
    const QVector<std::function<void()>> mix{
        [this] { parameterRead(); },   [this] { didoRead(); },         [this] { gainRead(); },
        [this] { ratioRead(); },       [this] { alarmHistory(); },     [this] { statusAndMonitor(); },
        [this] { capture(); },         [this] { frequencyTest(); },    [this] { wizardSettingsRead(); },
    };
    QElapsedTimer clock;
    clock.start();
    const int baud = 115200;
    rig.sim->setLineBaud(baud);
    // Every job at least once, then as long as asked, each round in another order.
    QVector<int> order;
    for (int i = 0; i < mix.size(); ++i)
        order.append(i);
    auto timeUp = [&] { return clock.elapsed() >= soakSeconds() * 1000LL; };
    for (int round = 0; round == 0 || !timeUp(); ++round) {
        std::shuffle(order.begin(), order.end(), random);
        const int onlyJob = fixedByEnvironment("LINK_SOAK_JOB", mix.size());
        for (int drawn : order) {
            if (round > 0 && timeUp())
                break;
            const int job = onlyJob >= 0 ? onlyJob : drawn;
            mix[job]();
            if (QTest::currentTestFailed()) {
                qInfo().noquote() << "failed in job" << job << "after" << jobs << "jobs," << lastFault;
                const QVector<DriveSim::Request> log = rig.sim->requests();
                for (int i = qMax(0, log.size() - 30); i < log.size(); ++i)
                    qInfo().noquote() << log[i].timeMs << QString("f%1 %2 n%3 v%4 %5")
                                                            .arg(log[i].function).arg(log[i].address, 0, 16)
                                                            .arg(log[i].count).arg(log[i].value).arg(log[i].answered);
                return;
            }
            rig.sim->clearFaults();
            ++jobs;
        }
    }
    const DriveSim::Counters c = rig.sim->counters();
    QStringList kinds;
    const char *names[] = {"late", "bad CRC", "station", "function", "cut", "split", "trailing", "mute", "backlog",
                           "slow", "stale duplicate"};
    for (int k = 0; k < armed.size(); ++k)
        kinds << QString("%1 %2").arg(names[k]).arg(armed[k]);
    // Any value stored for the wrong register would have failed the test before this line.
    qInfo().noquote() << QString("soak %1 s: jobs %2, faults armed %3 (%4), late replies sent %5, requests muted %6, "
                                 "wrong values stored 0")
                             .arg(clock.elapsed() / 1000).arg(jobs).arg(faults).arg(kinds.join(", "))
                             .arg(c.late).arg(c.muted);
}

QTEST_MAIN(tst_LinkSoak)
#include "tst_linksoak.moc"
