// A hostile drive for a while: every round arms one fault (a late answer, a bad CRC, another
// station, another function, a cut or split reply, trailing bytes, silence) on a register of a
// reading job, runs the job the way its window does, and checks that every value the job reports
// as read is the value the drive held for that register. LINK_SOAK_SECONDS sets how long (a short
// run by default, for CI). The long soak also lifts Qt Test's five-minute limit on a test function:
//   QTEST_FUNCTION_TIMEOUT=1200000 LINK_SOAK_SECONDS=900 tst_linksoak
#include <QtTest>

#include "batchrig.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

namespace
{
const quint16 kParamFirst = 0x0500;
constexpr int kParams = 8;

int soakSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("LINK_SOAK_SECONDS", &ok);
    return ok && s > 0 ? s : 20;
}
}

class tst_LinkSoak : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(rig.start()); }
    void cleanup() { rig.stop(); }
    void storesOnlyWhatTheDriveHeld();

private:
    void armFault(quint16 reg);
    void parameterRead();
    void didoRead();
    void gainRead();

    BatchRig rig;
    QRandomGenerator random{20261216};
    int jobs = 0;
};

void tst_LinkSoak::armFault(quint16 reg)
{
    DriveSim &sim = *rig.sim;
    switch (random.bounded(8)) {
    // Up to five reply time-outs late: the worker has given the request up and asked again by then.
    case 0: sim.answerLate(reg, 100 + random.bounded(400)); break;
    case 1: sim.corruptCrcNext(); break;
    case 2: sim.wrongSlaveNext(); break;
    case 3: sim.wrongFunctionNext(); break;
    case 4: sim.shortNext(random.bounded(1, 7)); break;
    case 5: sim.setSplit(random.bounded(1, 5), random.bounded(1, 15)); break;
    case 6: sim.trailingNext(QByteArray(random.bounded(1, 9), char(random.bounded(256)))); break;
    default: sim.muteFor(1); break;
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
    armFault(quint16(kParamFirst + random.bounded(kParams)));
    const int before = rig.count("ParamPrift");
    BatchRig::postRead(items);
    QVERIFY(rig.waitFor("ParamPrift", before + 1, 60000));
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    QMutexLocker lock(&pt.Mutex);
    for (int i = 0; i < pt.ReadValue.size() && i < pt.ResultCode.size(); ++i)
        if (pt.ResultCode.at(i) == 0)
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
    armFault(DriveParams::DIDORegisters[random.bounded(16)]);
    const int before = rig.count("readDIDOFinish");
    m_parameter._modbus.CyclicPoll = false;
    d.ReadRequest = true;
    QVERIFY(rig.waitFor("readDIDOFinish", before + 1, 60000));
    // A code is either still unread or the drive's.
    for (int i = 0; i < 16; ++i)
        if (*codes[i] != -1)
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
    armFault(DriveParams::GainRegisters[random.bounded(GAIN_PARA::ConfigCount)]);
    const int before = rig.count("readGainConfigParaFinish");
    g.ReadSent = 0;
    g.ReadDone = 0;
    m_parameter._modbus.CyclicPoll = false;
    g.ReadConfigRequest = 1;
    QVERIFY(rig.waitFor("readGainConfigParaFinish", before + 1, 60000));
    for (int i = 0; i < GAIN_PARA::ConfigCount; ++i)
        if (!g.ReadFail[i])
            QCOMPARE(qint64(g.paraConfigData[i]), rig.params->parameter(DriveParams::GainRegisters[i]));
    // The inertia window gives the link back.
    m_parameter._modbus.CyclicPoll = true;
}

void tst_LinkSoak::storesOnlyWhatTheDriveHeld()
{
    for (int i = 0; i < kParams; ++i)
        rig.params->addParameter(quint16(kParamFirst + i), 16, 0, 1000, 0);
    QElapsedTimer clock;
    clock.start();
    const int baud = 115200;
    rig.sim->setLineBaud(baud);
    while (clock.elapsed() < soakSeconds() * 1000LL) {
        switch (random.bounded(3)) {
        case 0: parameterRead(); break;
        case 1: didoRead(); break;
        default: gainRead(); break;
        }
        if (QTest::currentTestFailed())
            return;
        rig.sim->clearFaults();
        ++jobs;
    }
    qInfo() << "jobs:" << jobs << "late replies:" << rig.sim->counters().late;
}

QTEST_MAIN(tst_LinkSoak)
#include "tst_linksoak.moc"
