// The worker's answer matching as its own waits, drains and repeats drive it, against the faults
// real links have: requests the drive never heard, answers garbled in any wait, a drive that
// restarts, a link that does not pace its bytes; and the stops owed across a silence.
#include <QtTest>

#include "batchrig.h"
#include "serial/driveregister.h"
#include "stoprig.h"
#include "wizardsettings.h"

class tst_LinkFaults : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        stops.finish();
        batch.stop();
    }
    void owedStopGoesWithinOneExchangeOfTheFirstAnswer_data();
    void owedStopGoesWithinOneExchangeOfTheFirstAnswer();
    void lostRequestCostsOnlyItsOwnTries_data();
    void lostRequestCostsOnlyItsOwnTries();
    void lateAnswersOfEveryKindStoreNothingWrong_data();
    void lateAnswersOfEveryKindStoreNothingWrong();
    void staleCopyCostsItsOneValue_data();
    void staleCopyCostsItsOneValue();
    void copyFoundWithItsRealAnswerShowsTheDriveSendsCopies();
    void repeatAnsweredLateLeavesTheNextReadItsOwn_data();
    void repeatAnsweredLateLeavesTheNextReadItsOwn();
    void repeatAnsweredTooSoonLeavesTheNextReadItsOwn();
    void repeatsAnswerInTheNextReadsWaitIsToldByWhatFollows_data();
    void repeatsAnswerInTheNextReadsWaitIsToldByWhatFollows();
    void backlogAnswerAloneInTheNextReadsWaitIsNotItsValue_data();
    void backlogAnswerAloneInTheNextReadsWaitIsNotItsValue();
    void eStopCutsTheLookPastAnEqualAnswer_data();
    void eStopCutsTheLookPastAnEqualAnswer();
    void promptAnswersAreTakenAfterSlowOnesOnALinkThatAnswersAtOnce_data();
    void promptAnswersAreTakenAfterSlowOnesOnALinkThatAnswersAtOnce();

private:
    // The drive answers nothing for eleven requests in a row: the link is reported lost.
    static constexpr int kSilentToLoss = 11;

    // The worker on a drive that paces its answers at this baud rate, or answers at once; the link
    // shows how it carries its bytes in the first status pass.
    bool startLink(int baudIndex, bool paced)
    {
        if (!batch.start(baudIndex))
            return false;
        if (!paced)
            batch.sim->setLineBaud(-1);
        return batch.waitForCycles(1);
    }

    // Parameters 0x0500 on, each holding a value no other holds (heldBy), as the read's items.
    static int heldBy(int i) { return 1000 + 37 * i; }
    QList<BatchRig::Item> addParameters(int count)
    {
        QList<BatchRig::Item> items;
        for (int i = 0; i < count; ++i) {
            batch.params->addParameter(quint16(0x0500 + i), 16, 0, 30000, heldBy(i));
            items.append({0x0500 + i, 16, 0});
        }
        return items;
    }
    // The read's items that failed or hold another value than the drive's (empty: none); `copy` is
    // an item whose value may be the one before it, as a copy of that answer stands in for it.
    static QString notTheDrives(int count, int copy = -1)
    {
        const QList<qint16> codes = resultCodes();
        const QList<int> values = readValues();
        if (codes.size() != count)
            return QString(" %1 results of %2").arg(codes.size()).arg(count);
        QString wrong;
        for (int i = 0; i < count; ++i) {
            const bool copied = i == copy && values.value(i) == heldBy(i - 1);
            if (codes[i] != 0 || (values.value(i) != heldBy(i) && !copied))
                wrong += QString(" 0x%1: %2 (code %3)").arg(0x0500 + i, 0, 16).arg(values.value(i)).arg(codes[i]);
        }
        return wrong;
    }

    // Reads the items with `observer` watching each request as the drive takes it up; `from` is
    // where the read begins in the drive's log. False when the read did not end.
    bool readWatched(const QList<BatchRig::Item> &items, const std::function<void(const DriveSim::Request &)> &observer,
                     int *from)
    {
        *from = batch.logSize();
        batch.sim->setArrivalObserver(observer);
        BatchRig::clearRead();
        BatchRig::postRead(items);
        const bool ended = batch.waitFor("ParamPrift", 1, 60000);
        batch.sim->setArrivalObserver(nullptr);
        return ended;
    }
    // The drive never heard the first try of reg's read and heard the second.
    bool firstTryLostRepeatHeard(quint16 reg, int from)
    {
        const QVector<DriveSim::Request> reads = batch.requests(0x03, reg, from);
        return reads.size() >= 2 && !reads[0].heard && reads[1].heard;
    }

    StopRig stops;
    BatchRig batch;
};

void tst_LinkFaults::owedStopGoesWithinOneExchangeOfTheFirstAnswer_data()
{
    QTest::addColumn<bool>("stalls");
    QTest::newRow("the drive falls silent, then answers") << false;
    QTest::newRow("the drive stalls, then answers its backlog at once") << true;
}

// The JOG test's servo is on when the drive falls silent until the link is declared lost; when
// it answers again, the owed servo-off goes out at once: it does not wait out the drain the first
// answer arms (one status reply time-out, 270 ms at 115200 baud), since its echo is known by
// register and value. A stalled drive answers first, in one burst, everything it was sent.
void tst_LinkFaults::owedStopGoesWithinOneExchangeOfTheFirstAnswer()
{
    QFETCH(bool, stalls);
    QVERIFY(stops.start());
    m_parameter._Jog.ServoOn = true;
    QVERIFY(TestSupport::waitUntil([&] { return stops.full->status.jogWord() == 1; }, 10000));
    if (stalls)
        stops.sim->stall();
    else
        stops.sim->muteFor(1 << 30);
    QVERIFY(stops.waitForArg("warming", LinkCode::Lost, 60000));
    const int back = stops.logSize();
    // When the drive sent its first answer again, on its own clock.
    auto firstAnswerMs = std::make_shared<std::atomic<qint64>>(-1);
    DriveSim *sim = stops.sim;
    sim->setRequestObserver([firstAnswerMs, sim](const DriveSim::Request &r) {
        qint64 none = -1;
        if (r.answered)
            firstAnswerMs->compare_exchange_strong(none, sim->elapsedMs());
    });
    stops.sim->clearFaults();
    QVERIFY(TestSupport::waitUntil([&] { return !stops.writesOf(DriveRegister::JogCommand, DriveRegister::RunWordServoOff, back).isEmpty(); }, 20000));

    const QVector<DriveSim::Request> log = stops.sim->requests();
    int stop = back;
    while (stop < log.size() && !(log[stop].address == DriveRegister::JogCommand && log[stop].function == 0x06
                                  && log[stop].value == DriveRegister::RunWordServoOff))
        ++stop;
    QVERIFY(stop < log.size());
    QVERIFY(firstAnswerMs->load() >= 0);
    // Well inside the drain it used to wait for: the stop's own frame and the line's quiet.
    const qint64 afterFirstAnswer = log[stop].timeMs - firstAnswerMs->load();
    QVERIFY2(afterFirstAnswer < 200, qPrintable(QString("%1 ms after the first answer").arg(afterFirstAnswer)));
    // Nothing enables or turns the motor after it.
    QVERIFY(stops.writesOf(DriveRegister::JogCommand, 1, stop + 1).isEmpty());
    stops.finish();
}

void tst_LinkFaults::lostRequestCostsOnlyItsOwnTries_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<bool>("paced");
    for (bool paced : {true, false}) {
        const QString link = paced ? "paced" : "at once";
        QTest::newRow(qPrintable("DI/DO read, one read lost, 115200, " + link)) << "DI/DO" << 6 << paced;
        QTest::newRow(qPrintable("parameter read, one read lost, 115200, " + link)) << "lost" << 6 << paced;
        QTest::newRow(qPrintable("parameter read, one never answered, 115200, " + link)) << "never" << 6 << paced;
    }
    QTest::newRow("DI/DO read, one read lost, 9600, paced") << "DI/DO" << 2 << true;
    QTest::newRow("parameter read, one read lost, 9600, at once") << "lost" << 2 << false;
    QTest::newRow("parameter read, the drive restarts, 115200, paced") << "restart" << 6 << true;
    QTest::newRow("parameter read, the drive restarts, 9600, at once") << "restart" << 2 << false;
}

// A request the drive never hears (noise broke its CRC on the line) costs its own tries: the
// answers to the requests after it, of the same shape, are taken for their own requests, every
// value stored is its register's, and every other request is written once. The one right after it
// may be written twice: while the repeat is owed, its answer read later than the drive usually
// answers is the repeat's, and a busy machine reads late.
static int triesAllowed(int reg, int lost, int next, int lostTries)
{
    return reg == lost ? lostTries : reg == next ? 2 : 1;
}

void tst_LinkFaults::lostRequestCostsOnlyItsOwnTries()
{
    QFETCH(QString, job);
    QFETCH(int, baudIndex);
    QFETCH(bool, paced);
    QVERIFY(startLink(baudIndex, paced));
    const int from = batch.logSize();
    auto readsOf = [&](int reg) { return batch.countRequests(0x03, quint16(reg), from); };

    if (job == "DI/DO") {
        batch.sim->loseRequests(0x0105);
        DIDO_PARA &d = m_parameter._DIDO;
        m_parameter._modbus.CyclicPoll = false;
        d.ReadRequest = true;
        QVERIFY(batch.waitFor("readDIDOFinish"));
        QCOMPARE(batch.named("readDIDOFinish").first().args.at(0).toBool(), true);
        const QVector<qint16 *> codes = BatchRig::didoCodes(d);
        int next = -1;
        for (int i = 0; i + 1 < 16; ++i)
            if (DriveParams::DIDORegisters[i] == 0x0105)
                next = DriveParams::DIDORegisters[i + 1];
        for (int i = 0; i < 16; ++i) {
            const int reg = DriveParams::DIDORegisters[i];
            QCOMPARE(int(*codes[i]), int(DriveParams::DIDOFactory[i]));
            const int reads = readsOf(reg);
            QVERIFY2(reads >= (reg == 0x0105 ? 2 : 1) && reads <= triesAllowed(reg, 0x0105, next, 2),
                     qPrintable(QString("0x%1 read %2 times").arg(reg, 0, 16).arg(reads)));
        }
        return;
    }

    const int count = 24;
    const int special = 0x0505;
    const QList<BatchRig::Item> items = addParameters(count);
    if (job == "lost") {
        batch.sim->loseRequests(special);
    } else if (job == "never") {
        batch.sim->silentOn(special);
    } else {
        DriveSim *sim = batch.sim;
        sim->setRequestObserver([sim](const DriveSim::Request &r) {
            if (r.function == 0x03 && r.address == 0x0505) {
                sim->setRequestObserver(nullptr);
                sim->restartFor(2000);
            }
        });
    }
    BatchRig::clearRead();
    BatchRig::postRead(items);
    QVERIFY(batch.waitFor("ParamPrift", 1, 60000));
    batch.sim->setRequestObserver(nullptr);
    const QList<qint16> codes = resultCodes();
    const QList<int> values = readValues();
    QCOMPARE(codes.size(), count);
    int failed = 0;
    QString wrong;
    for (int i = 0; i < count; ++i) {
        if (codes[i] != 0)
            ++failed;
        else if (values.value(i) != heldBy(i))
            wrong += QString(" 0x%1: %2").arg(0x0500 + i, 0, 16).arg(values.value(i));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable("values of other registers:" + wrong));
    if (job == "restart") {
        // The items asked while the drive is away fail, as few as its tries of them allow.
        QVERIFY2(failed <= 3, qPrintable(QString("%1 failed").arg(failed)));
        return;
    }
    QCOMPARE(failed, job == "never" ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        const int reg = 0x0500 + i;
        const int lostTries = job == "lost" ? 2 : 3;
        const int reads = readsOf(reg);
        QVERIFY2(reads >= (reg == special ? lostTries : 1) && reads <= triesAllowed(reg, special, special + 1, lostTries),
                 qPrintable(QString("0x%1 read %2 times").arg(reg, 0, 16).arg(reads)));
    }
}

void tst_LinkFaults::lateAnswersOfEveryKindStoreNothingWrong_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("noise before a late answer, taken by a late look") << "noise";
    QTest::newRow("a late answer garbled in the drain, the next one late too") << "garbled";
    QTest::newRow("answers after the link-lost report") << "after report";
    QTest::newRow("answers owed from before the link-lost report, each alone in a later wait") << "handed out";
}

// The wizard's settings read at 115200 baud with the drive answering 0x2F1E late: whatever the
// worker collects after its exchange passes the checks of an answer collected in time, a garbled
// answer retires its request in the drain as in the exchange, and what comes after the link was
// reported lost is thrown away. No setting and no status value is ever another register's.
void tst_LinkFaults::lateAnswersOfEveryKindStoreNothingWrong()
{
    QFETCH(QString, fault);
    QVERIFY(batch.startFull(6));
    QRandomGenerator random(46);
    const QVector<WizardSetting> settings = putWizardSettings(*batch.full, random);
    DriveStatus &status = batch.full->status;
    status.setAlarm(11);
    status.setRunMode(3);
    status.setDriveModel(1234);
    status.setServoState(1);
    QVERIFY(batch.waitForCycles(1));
    DriveSim *sim = batch.sim;
    if (fault == "noise") {
        // Just past the reply time-out, with six bytes of noise in front.
        sim->answerLate(0x2F1E, 120);
        sim->setRequestObserver([sim](const DriveSim::Request &r) {
            if (r.address == 0x2F1E) {
                sim->setRequestObserver(nullptr);
                sim->leadingNext(QByteArray::fromHex("013456345600"));
            }
        });
    } else if (fault == "garbled") {
        // Past the reply time-out and the late look of its handler: in the drain.
        sim->answerLate(0x2F1E, 200);
        sim->answerLate(0x2F1F, 200);
        sim->setRequestObserver([sim](const DriveSim::Request &r) {
            if (r.address == 0x2F1E) {
                sim->setRequestObserver(nullptr);
                sim->corruptCrcNext();
            }
        });
    } else if (fault == "after report") {
        // The drive answers 0x2F1E three seconds late, and every request after it in turn.
        sim->answerLate(0x2F1E, 3000);
    } else {
        // The drive keeps back its answers to 0x2F1E and the ten requests after it, the eleventh
        // of which reports the link lost, then hands them out in the status passes, each alone
        // in the wait of a status read of another register.
        sim->keepReplies(0x2F1E, kSilentToLoss);
    }
    m_parameter._modbus.CyclicPoll = false;
    m_parameter._JogAndGain.ReadAllRequest = 1;

    const SERVOSTATE_PARA &st = m_parameter._ServoState;
    QString wrong;
    auto statusWrong = [&] {
        auto check = [&](const char *name, int value, int drive) {
            if (value != 0 && value != drive && wrong.isEmpty())
                wrong = QString("%1 %2, drive %3").arg(name).arg(value).arg(drive);
        };
        check("alarm", m_parameter._Alarm.CurAlarm, 11);
        check("run mode", st.RunMode, 3);
        check("drive model", st.DriveModel, 1234);
        check("servo state", st.ServoStatus, 1);
        check("access state", m_parameter._Access.PassWordState, status.accessBits() & 7);
        return !wrong.isEmpty();
    };
    if (fault == "handed out") {
        QVERIFY(batch.waitForArg("warming", LinkCode::Lost, 30000));
        // Every kept answer is out once the drive has heard a status read again.
        QVERIFY(TestSupport::waitUntil([&] {
            if (statusWrong())
                return true;
            const QVector<DriveSim::Request> log = sim->requests();
            int handedOut = 0;
            for (const DriveSim::Request &r : log) {
                handedOut += !r.heard;
                if (handedOut == kSilentToLoss && r.heard && r.address == DriveRegister::RunMode)
                    return true;
            }
            return false;
        }, 60000));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        return;
    }
    if (fault == "after report") {
        QVERIFY(batch.waitForArg("warming", LinkCode::Lost, 30000));
        // The backlog comes within the three status passes after the report.
        const int from = batch.logSize();
        TestSupport::waitUntil([&] { return statusWrong() || batch.countRequests(0x03, 0x2F3D, from) >= 3; }, 30000);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        return;
    }
    QVERIFY(TestSupport::waitUntil([&] { return statusWrong() || batch.count("readJogGainParaFinish") > 0; }, 30000));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(batch.named("readJogGainParaFinish").first().args.at(1).toBool());
    const QString setting = wrongWizardSetting(settings);
    QVERIFY2(setting.isEmpty(), qPrintable(setting));
}

void tst_LinkFaults::staleCopyCostsItsOneValue_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<bool>("paced");
    QTest::newRow("parameter read, 115200, paced") << "parameter read" << 6 << true;
    QTest::newRow("parameter read, 115200, at once") << "parameter read" << 6 << false;
    QTest::newRow("parameter read, 9600, paced") << "parameter read" << 2 << true;
    QTest::newRow("gain read, 115200, paced") << "gain read" << 6 << true;
    QTest::newRow("gain read, 115200, at once") << "gain read" << 6 << false;
}

// Before its answer to two of the reads the drive sends its previous answer once more, beginning as
// late as a real answer could (four characters after the request on a line that paces), and its
// real answer 2 ms after the copy began. A copy may stand in for its one register's value (no
// master can tell a copy from an equal answer when nothing follows it), but once the drive has
// shown on this port that it sends copies (the job's first run), the real answer that follows one
// is never taken for the next register, and the job goes on to its end.
void tst_LinkFaults::staleCopyCostsItsOneValue()
{
    QFETCH(QString, job);
    QFETCH(int, baudIndex);
    QFETCH(bool, paced);
    QVERIFY(startLink(baudIndex, paced));

    QVector<int> registers;
    QVector<int> held;
    QVector<int> stored;
    QVector<bool> failed;
    const QVector<int> copied = {2, 5}; // the registers whose answers a copy goes before
    const bool parameters = job == "parameter read";
    if (parameters) {
        for (int i = 0; i < 8; ++i) {
            registers.append(0x0500 + i);
            held.append(heldBy(i));
            batch.params->addParameter(quint16(registers[i]), 16, 0, 30000, held[i]);
        }
    } else {
        for (int i = 0; i < GAIN_PARA::ConfigCount; ++i) {
            registers.append(DriveParams::GainRegisters[i]);
            held.append(DriveParams::GainFactory[i]);
        }
    }
    for (int i : copied)
        batch.sim->staleDuplicateBefore(0x03, registers[i], 4);
    for (int run = 1; run <= 2; ++run) {
        // What the first run's copies cost is over once the status cycle has made a pass.
        if (run > 1) {
            m_parameter._modbus.CyclicPoll = true;
            QVERIFY(batch.waitForCycles(1));
        }
        stored.clear();
        failed.clear();
        if (parameters) {
            QList<BatchRig::Item> items;
            for (int reg : registers)
                items.append({reg, 16, 0});
            BatchRig::clearRead();
            BatchRig::postRead(items);
            QVERIFY(batch.waitFor("ParamPrift", run, 30000));
            const QList<qint16> codes = resultCodes();
            const QList<int> values = readValues();
            QCOMPARE(codes.size(), registers.size());
            for (int i = 0; i < registers.size(); ++i) {
                stored.append(values.value(i));
                failed.append(codes[i] != 0);
            }
        } else {
            GAIN_PARA &g = m_parameter._Gain;
            for (int i = 0; i < GAIN_PARA::ConfigCount; ++i)
                g.paraConfigData[i] = -1;
            postGain(false);
            QVERIFY(batch.waitFor("readGainConfigParaFinish", run, 30000));
            for (int i = 0; i < registers.size(); ++i) {
                stored.append(g.paraConfigData[i]);
                failed.append(g.ReadFail[i] != 0);
            }
        }
    }
    QString wrong;
    for (int i = 0; i < registers.size(); ++i) {
        const bool copy = copied.contains(i) && stored[i] == held[i - 1];
        if (failed[i] || (stored[i] != held[i] && !copy))
            wrong += QString(" 0x%1: %2%3").arg(registers[i], 0, 16).arg(stored[i]).arg(failed[i] ? " (failed)" : "");
    }
    QVERIFY2(wrong.isEmpty(), qPrintable("not the drive's:" + wrong));
}

// On a link that answers at once the drive sends a copy of its previous answer with the real answer
// right behind it, read together: the real answer is taken, and the drive has shown that it sends
// copies. So a later copy whose real answer comes 2 ms behind it costs at most its own register's
// value, never the next one's.
void tst_LinkFaults::copyFoundWithItsRealAnswerShowsTheDriveSendsCopies()
{
    QVERIFY(startLink(6, false));
    DriveSim *sim = batch.sim;
    const int count = 8;
    const QList<BatchRig::Item> items = addParameters(count);
    auto readAll = [&](int run) {
        BatchRig::clearRead();
        BatchRig::postRead(items);
        return batch.waitFor("ParamPrift", run, 30000);
    };
    sim->setArrivalObserver([sim](const DriveSim::Request &r) {
        if (r.function == 0x03 && r.address == 0x0502) {
            sim->setArrivalObserver(nullptr);
            sim->staleCopyNext(-1, -1);
        }
    });
    QVERIFY(readAll(1));
    bool copySent = false;
    QString reads;
    for (const DriveSim::Request &r : batch.requests(0x03, 0x0502)) {
        copySent = copySent || !r.staleCopy.isEmpty();
        reads += QString(" [t%1 heard %2 copy %3]").arg(r.timeMs).arg(r.heard).arg(QString(r.staleCopy.toHex()));
    }
    QVERIFY2(copySent, qPrintable(reads));
    QCOMPARE(readValues().value(2), heldBy(2));

    m_parameter._modbus.CyclicPoll = true;
    QVERIFY(batch.waitForCycles(1));
    sim->staleDuplicateBefore(0x03, 0x0505, -1);
    QVERIFY(readAll(2));
    const QString wrong = notTheDrives(count, 5);
    QVERIFY2(wrong.isEmpty(), qPrintable("not the drive's:" + wrong));
}

void tst_LinkFaults::repeatAnsweredLateLeavesTheNextReadItsOwn_data()
{
    QTest::addColumn<bool>("paced");
    QTest::newRow("115200, paced") << true;
    QTest::newRow("115200, at once") << false;
}

// A drive that takes 10 ms over every request sleeps through the first try of 0x0505's read and
// answers its backlog when the read is asked again: the first try's answer 35 ms into the repeat's
// wait, later than the drive usually answers, and the repeat's own answer its usual 10 ms after
// that, when the next read (0x0506) is already on the line, just when that read's answer was due.
// The drive then takes 60 ms more over 0x0506: nothing follows the repeat's answer for longer than
// a busy drive's next answer would take. That answer is 0x0505's value all the same, never
// 0x0506's, and every register keeps its own value.
void tst_LinkFaults::repeatAnsweredLateLeavesTheNextReadItsOwn()
{
    QFETCH(bool, paced);
    QVERIFY(batch.start(6));
    DriveSim *sim = batch.sim;
    if (!paced)
        sim->setLineBaud(-1);
    sim->setDelay(10);
    // The drive's usual answer time is learnt in the status pass.
    QVERIFY(batch.waitForCycles(1));

    const int count = 8;
    const int first = 0x0505;
    const QList<BatchRig::Item> items = addParameters(count);
    // Two answers kept back, sent together 25 ms late (on top of the 10 ms), one answer apart:
    // every other reply of the batch is one 7-byte chunk.
    sim->holdReplies(first, 2);
    sim->answerLate(first, 25, 2);
    sim->answerLate(first + 1, 60);
    sim->setSplit(7, 10);
    const int from = batch.logSize();
    BatchRig::clearRead();
    BatchRig::postRead(items);
    QVERIFY(batch.waitFor("ParamPrift", 1, 60000));

    const QString wrong = notTheDrives(count);
    QVERIFY2(wrong.isEmpty(), qPrintable("not the drive's:" + wrong));
    // The drive heard the first try and kept its answer back: it was slow on it, never deaf to it.
    const QVector<DriveSim::Request> reads = batch.requests(0x03, quint16(first), from);
    QVERIFY(reads.size() >= 2);
    QVERIFY(reads[0].heard && reads[0].held);
}

// On a line that paces, the drive's answer to 0x0505's first try comes so late that it is on the
// line the moment the repeat is written, sooner than the repeat could be answered: it gives 0x0505
// its value, but the repeat's own answer is still to come. The drive sends that 8 ms late, when the
// next read (0x0506) is on the line, and takes 80 ms more over 0x0506: nothing follows the repeat's
// answer for longer than a busy drive's next answer would take. It is 0x0505's all the same, never
// 0x0506's.
void tst_LinkFaults::repeatAnsweredTooSoonLeavesTheNextReadItsOwn()
{
    QVERIFY(batch.start(2));
    DriveSim *sim = batch.sim;
    QVERIFY(batch.waitForCycles(1));

    const int count = 8;
    const quint16 first = 0x0505;
    const QList<BatchRig::Item> items = addParameters(count);
    QByteArray firstAnswer("\x01\x03\x02", 3);
    firstAnswer.append(char((heldBy(5)) >> 8)).append(char((heldBy(5)) & 0xFF));
    firstAnswer = DriveSim::withCrc(firstAnswer);
    auto tries = std::make_shared<std::atomic<int>>(0);
    int from = 0;
    QVERIFY(readWatched(items, [sim, tries, first, firstAnswer](const DriveSim::Request &r) {
        if (r.function != 0x03 || r.address != first)
            return;
        const int n = ++*tries;
        if (n == 1) {
            // Its answer comes with the repeat, below.
            sim->loseRequests(first);
        } else if (n == 2) {
            sim->pushBytes(firstAnswer);
            sim->answerLate(first, 8);
            sim->answerLate(first + 1, 80);
        }
    }, &from));

    const QString wrong = notTheDrives(count);
    QVERIFY2(wrong.isEmpty(), qPrintable("not the drive's:" + wrong));
    QVERIFY(firstTryLostRepeatHeard(first, from));
}

void tst_LinkFaults::repeatsAnswerInTheNextReadsWaitIsToldByWhatFollows_data()
{
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("followsMs");
    QTest::newRow("9600") << 2 << 15;
    QTest::newRow("115200") << 6 << 5;
}

// The drive never hears 0x0505's first try; the repeat is answered in the drive's usual time, and
// that answer may as well be the first try's, late: the repeat stays owed. 0x0506's read then gets
// 0x0505's answer again, in the drive's usual time, and its own answer right behind it, as a busy
// drive answers the repeat and then the read. The bytes cannot tell the first from 0x0506's answer
// (same shape) and neither can the line: only what follows can. 0x0506 keeps its own value.
void tst_LinkFaults::repeatsAnswerInTheNextReadsWaitIsToldByWhatFollows()
{
    QFETCH(int, baudIndex);
    QFETCH(int, followsMs);
    QVERIFY(startLink(baudIndex, true));
    DriveSim *sim = batch.sim;

    const int count = 8;
    const quint16 first = 0x0505;
    const QList<BatchRig::Item> items = addParameters(count);
    auto tries = std::make_shared<std::atomic<int>>(0);
    int from = 0;
    QVERIFY(readWatched(items, [sim, tries, first, followsMs](const DriveSim::Request &r) {
        if (r.function != 0x03)
            return;
        if (r.address == first && ++*tries == 1)
            sim->loseRequests(first);
        // The repeat's answer again, as late as a real answer could begin, then the read's own.
        else if (r.address == first + 1 && *tries == 2)
            sim->staleCopyNext(4, followsMs);
    }, &from));

    const QString wrong = notTheDrives(count);
    QVERIFY2(wrong.isEmpty(), qPrintable("not the drive's:" + wrong));
    QVERIFY(firstTryLostRepeatHeard(first, from));
    const QVector<DriveSim::Request> next = batch.requests(0x03, quint16(first + 1), from);
    QVERIFY(!next.isEmpty() && !next[0].staleCopy.isEmpty());
}

void tst_LinkFaults::backlogAnswerAloneInTheNextReadsWaitIsNotItsValue_data()
{
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<bool>("paced");
    QTest::newRow("115200, paced") << 6 << true;
    QTest::newRow("115200, at once") << 6 << false;
}

// The drive sleeps through 0x0504's first two tries and answers all three at the third, one answer
// after another: the first comes in the third try's wait, in the time the drive takes for one. The
// read goes on to 0x0505, which the drive never hears (it restarts), and the two answers still
// owed to 0x0504 come in 0x0505's wait, the second alone behind the first. The drive answers in
// order: both are 0x0504's, and 0x0505 keeps its own value.
void tst_LinkFaults::backlogAnswerAloneInTheNextReadsWaitIsNotItsValue()
{
    QFETCH(int, baudIndex);
    QFETCH(bool, paced);
    QVERIFY(startLink(baudIndex, paced));
    DriveSim *sim = batch.sim;

    const int count = 8;
    const quint16 slept = 0x0504;
    const QList<BatchRig::Item> items = addParameters(count);
    // One answer at a time, as a drive sends its backlog: each can be read alone.
    sim->setSplit(7, paced ? 2 : 1);
    sim->holdReplies(slept, 3);
    auto nextHeard = std::make_shared<std::atomic<bool>>(false);
    int from = 0;
    QVERIFY(readWatched(items, [sim, nextHeard, slept](const DriveSim::Request &r) {
        if (r.function == 0x03 && r.address == slept + 1 && !nextHeard->exchange(true))
            sim->loseRequests(slept + 1);
    }, &from));
    sim->setSplit(0, 0);

    const QString wrong = notTheDrives(count);
    QVERIFY2(wrong.isEmpty(), qPrintable("not the drive's:" + wrong));
    const QVector<DriveSim::Request> tries = batch.requests(0x03, slept, from);
    QCOMPARE(tries.size(), 3);
    QVERIFY(firstTryLostRepeatHeard(quint16(slept + 1), from));
}

// A drive that has sent an answer nobody asked for on this port makes the worker look for a further
// answer behind every answer equal to the one before. A parameter read of registers that all hold
// the same value, with the soft E-stop pressed while one of them is on the line, so that the look
// past its answer finds the stop pending: the stop is the request right after it, written once and
// echoed, and the read goes on to its end with every value the drive's.
// With a copy in front of the read's answer, the look ends at the press and takes the copy: the
// real answer then comes in the stop's own wait, and must not cost the stop its echo.
void tst_LinkFaults::eStopCutsTheLookPastAnEqualAnswer_data()
{
    QTest::addColumn<bool>("copy");
    QTest::newRow("the answer alone") << false;
    QTest::newRow("a copy of the answer before it") << true;
}

void tst_LinkFaults::eStopCutsTheLookPastAnEqualAnswer()
{
    QFETCH(bool, copy);
    QVERIFY(batch.startFull(6));
    DriveSim *sim = batch.sim;
    QVERIFY(batch.waitForCycles(1));
    // A copy of the previous answer the moment a status read is in: on a line that paces, too
    // soon to answer it.
    const int copiedFrom = batch.logSize();
    sim->staleCopyNext();
    QVERIFY(TestSupport::waitUntil([&] {
        const QVector<DriveSim::Request> log = sim->requests();
        for (int i = copiedFrom; i + 1 < log.size(); ++i)
            if (!log[i].staleCopy.isEmpty())
                return true;
        return false;
    }, 20000));

    const int count = 8;
    const quint16 pressOn = 0x0504;
    QList<BatchRig::Item> items;
    for (int i = 0; i < count; ++i) {
        batch.params->addParameter(quint16(0x0500 + i), 16, 0, 30000, 500);
        items.append({0x0500 + i, 16, 0});
    }
    if (copy)
        sim->staleDuplicateBefore(0x03, pressOn, 4);
    auto pressedAt = std::make_shared<std::atomic<int>>(-1);
    ESTOP_PARA &es = m_parameter._EStop;
    sim->setRequestObserver([pressedAt, sim, pressOn, &es](const DriveSim::Request &r) {
        if (r.function == 0x03 && r.address == pressOn && pressedAt->load() < 0) {
            pressedAt->store(sim->requests().size() - 1);
            es.StopRequest = true;
        }
    });
    BatchRig::clearRead();
    BatchRig::postRead(items);
    QVERIFY(batch.waitFor("ParamPrift", 1, 60000));
    QVERIFY(TestSupport::waitUntil([&] { return !es.StopRequest; }, 20000));
    sim->setRequestObserver(nullptr);

    const QVector<DriveSim::Request> log = sim->requests();
    QVector<int> stops;
    for (int i = 0; i < log.size(); ++i)
        if (log[i].function == 0x06 && log[i].address == DriveStatus::RegEStop && log[i].value == 1)
            stops.append(i);
    QVERIFY(pressedAt->load() >= 0);
    QCOMPARE(stops.size(), 1);
    QCOMPARE(stops[0], pressedAt->load() + 1);
    QVERIFY(log[stops[0]].answered && log[stops[0]].exception == 0);
    QVERIFY(batch.full->status.eStopActive());

    const QList<qint16> codes = resultCodes();
    const QList<int> values = readValues();
    QCOMPARE(codes.size(), count);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(int(codes[i]), 0);
        QCOMPARE(values[i], 500);
    }
}

void tst_LinkFaults::promptAnswersAreTakenAfterSlowOnesOnALinkThatAnswersAtOnce_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("a parameter read") << "read";
    QTest::newRow("the E-stop") << "stop";
    QTest::newRow("a parameter read whose first request is lost") << "lost";
}

// A link that answers at once, whose first answers are read a few milliseconds after their
// requests (the drive took its time over them, or a busy machine read them late): as late as a
// line pacing its bytes at 115200 would bring them. When the drive then answers at once, every
// answer is its request's own, taken at its first try: a parameter read asks each register once,
// and the E-stop is written once and its echo taken. Also when the first prompt answer comes for
// the repeat of a read the drive never heard, with nothing else on the line: the later reads are
// asked once.
void tst_LinkFaults::promptAnswersAreTakenAfterSlowOnesOnALinkThatAnswersAtOnce()
{
    QFETCH(QString, then);
    DriveSim *sim = nullptr;
    QVERIFY(batch.startFull(6, [&] {
        sim = batch.sim;
        sim->setLineBaud(-1);
        sim->setDelay(3);
    }));
    // A whole status pass so.
    QVERIFY(batch.waitForCycles(2));
    const int from = batch.logSize();
    if (then == "lost") {
        // The drive answers at once from the request it never hears on.
        sim->setArrivalObserver([sim](const DriveSim::Request &r) {
            if (r.function == 0x03 && r.address == 0x0500) {
                sim->setArrivalObserver(nullptr);
                sim->loseRequests(0x0500);
                sim->setDelay(0);
            }
        });
    } else {
        sim->setDelay(0);
    }

    if (then == "stop") {
        ESTOP_PARA &es = m_parameter._EStop;
        es.StopRequest = true;
        QVERIFY(TestSupport::waitUntil([&] { return !es.StopRequest; }, 20000));
        QVERIFY(batch.full->status.eStopActive());
        QCOMPARE(batch.countRequests(0x06, DriveStatus::RegEStop, from), 1);
        return;
    }
    const int count = 8;
    const QList<BatchRig::Item> items = addParameters(count);
    BatchRig::clearRead();
    BatchRig::postRead(items);
    QVERIFY(batch.waitFor("ParamPrift", 1, 60000));
    const QString wrong = notTheDrives(count);
    QVERIFY2(wrong.isEmpty(), qPrintable("not the drive's:" + wrong));
    QString repeated;
    for (int i = 0; i < count; ++i) {
        const int reads = batch.countRequests(0x03, quint16(0x0500 + i), from);
        // The lost read costs its own try; the one after it may cost one as well on a busy machine,
        // as in lostRequestCostsOnlyItsOwnTries.
        const bool ok = then != "lost" ? reads == 1 : i == 0 ? reads == 2 : i == 1 ? reads <= 2 : reads == 1;
        if (!ok)
            repeated += QString(" 0x%1: %2").arg(0x0500 + i, 0, 16).arg(reads);
    }
    QVERIFY2(repeated.isEmpty(), qPrintable("read more than once:" + repeated));
}

QTEST_MAIN(tst_LinkFaults)
#include "tst_linkfaults.moc"
