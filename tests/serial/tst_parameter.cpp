/*
 * Compares the global parameter store, as it stands before a window or the worker has used it,
 * with literal expected values. Most slots bind a const reference to one group of m_parameter and
 * sample its fields and tables. Two of them take their cases as rows from a matching _data slot.
 * The last two slots build records of their own, so they can write to them and watch how aliased
 * and flag fields behave. No slot changes the shared store, so they can run singly or in any
 * order.
 */
#include "serial/parameter.h"

#include <QtTest>

// The store as the program finds it at start: the values and tables other windows and the worker
// rely on before anyone has written to it. Nothing here writes to m_parameter; writes go to
// private records.
class tst_parameter : public QObject
{
    Q_OBJECT

private slots:
    void linkDefaults();
    void groupLists();
    // Qt Test does not count a slot ending in _data as a test. It calls it once to fill the table,
    // then runs the slot of the same name once per row, so the two names must stay in step.
    void scalarDefaults_data();
    void scalarDefaults();
    void didoTables();
    void channelSources_data();
    void channelSources();
    void channelSourceTable();
    void triggerSources();
    void registerTables();
    void aliasesFollowTheirScripts();
    void atomicFieldsKeepPlainSyntax();
};

void tst_parameter::linkDefaults()
{
    const MODBUS_PARA &m = m_parameter._modbus;
    QVERIFY(m.LoopRun);
    QVERIFY(m.CyclicPoll);
    // The cast gives both sides of the comparison the same plain type, whatever wrapper the field
    // is stored in.
    QCOMPARE(quint16(m.DiviceNum), quint16(1));
    QVERIFY(m.LowWordFirst);
    QVERIFY(!m.SerialOpen);
    QVERIFY(m.ReceiveData.isEmpty());
    QVERIFY(m.RequestType.isEmpty() && m.RequestData.isEmpty() && m.RequestAddress.isEmpty());
}

void tst_parameter::groupLists()
{
    const PARATABLE_PARA &t = m_parameter._ParaTable;
    // The sizes fit the list of hidden groups below: 28 groups less 8 hidden ones leaves 20.
    QCOMPARE(t.GroupList.size(), 28);
    QCOMPARE(t.GroupListLock.size(), 20);
    QCOMPARE(t.GroupList.first(), QString());
    // mid(1, 3) passes over the entry at index 0 and takes indexes 1 to 3.
    QCOMPARE(t.GroupList.mid(1, 3), (QStringList{"C", "P", "P00"}));
    QCOMPARE(t.GroupList.last(), QStringLiteral("USERD"));
    // The locked list is the developer list without its developer-only groups.
    const QStringList hidden{"P0D", "P10", "P11", "P14", "P15", "P1B", "P2D", "P2E"};
    // This is a copy, so the removals below leave the store's own list alone.
    QStringList expected = t.GroupList;
    for (const QString &g : hidden)
        expected.removeOne(g);
    // List equality goes element by element, so the locked list must also keep the order of the
    // full one.
    QCOMPARE(t.GroupListLock, expected);
    QCOMPARE(t.CurGroup, QStringLiteral("P"));
    QCOMPARE(t.GroupKind, QStringLiteral("N"));
}

void tst_parameter::scalarDefaults_data()
{
    // Both columns are qint64 so that fields of different integer types fit one table. The values
    // are read while the table is being filled, and the row name is what a failure reports.
    QTest::addColumn<qint64>("actual");
    QTest::addColumn<qint64>("expected");

    const PARAMETER &p = m_parameter;
    QTest::newRow("RestartAfterDownload") << qint64(p._ParaTransfer.RestartAfterDownload) << qint64(1);
    QTest::newRow("Jog.ButtonReleased") << qint64(p._Jog.ButtonReleased) << qint64(1);
    QTest::newRow("EStop.Register") << qint64(p._EStop.Register) << qint64(0x0D05);
    QTest::newRow("Alarm.CurAlarm") << qint64(p._Alarm.CurAlarm) << qint64(0);
    QTest::newRow("Project.StartMode") << qint64(p._Project.StartMode) << qint64(1);
    QTest::newRow("Gain.RatioReadPending") << qint64(p._Gain.RatioReadPending) << qint64(1);
    QTest::newRow("Gain.RatioWritePending") << qint64(p._Gain.RatioWritePending) << qint64(1);
    QTest::newRow("Gain.TestRunStart") << qint64(p._Gain.TestRunStart) << qint64(1);
    QTest::newRow("DATACURVE.UploadIdle") << qint64(p._DATACURVE.UploadIdle) << qint64(1);
    QTest::newRow("DATACURVE.TriggerMode") << qint64(p._DATACURVE.TriggerMode) << qint64(1);
    QTest::newRow("DATACURVE.SegmentStart") << qint64(p._DATACURVE.SegmentStart) << qint64(1);
    // 0xAD00 is 44288, above the signed 16-bit maximum of 32767. If the field became a qint16, it
    // would widen to -21248 here and the row would fail.
    QTest::newRow("DATACURVE.UploadAddress") << qint64(p._DATACURVE.UploadAddress) << qint64(0xAD00);
    QTest::newRow("DATACURVE.FrequencyFactor") << qint64(p._DATACURVE.FrequencyFactor) << qint64(10);
    QTest::newRow("DATACURVE.ScopeRegister") << qint64(p._DATACURVE.ScopeRegister) << qint64(0x320A);
    QTest::newRow("DATACURVE.CommandRegister") << qint64(p._DATACURVE.CommandRegister) << qint64(0x3214);
    QTest::newRow("MC.SampleFreq") << qint64(p._MC.SampleFreq) << qint64(16000);
    QTest::newRow("MC.TestState") << qint64(p._MC.TestState) << qint64(1);
    QTest::newRow("MC.ClosedLoop") << qint64(p._MC.ClosedLoop) << qint64(1);
    QTest::newRow("MC.Step") << qint64(p._MC.Step) << qint64(1);
    QTest::newRow("MC.UploadAddress") << qint64(p._MC.UploadAddress) << qint64(0xAD00);
    QTest::newRow("MC.ReadyRegister") << qint64(p._MC.ReadyRegister) << qint64(0x2F1C);
    QTest::newRow("MC.FreqRegister") << qint64(p._MC.FreqRegister) << qint64(0x2F33);
    QTest::newRow("MC.StateRegister") << qint64(p._MC.StateRegister) << qint64(0x2F37);
    QTest::newRow("MC.SegmentRegister") << qint64(p._MC.SegmentRegister) << qint64(0x3207);
    // From here on the row names carry no group prefix, so each has to stay distinct by itself for
    // a failure to point at one field.
    const JOGANDGAIN_PARA &j = p._JogAndGain;
    QTest::newRow("JogSpeed") << qint64(j.JogSpeed) << qint64(100);
    QTest::newRow("JogAccTime") << qint64(j.JogAccTime) << qint64(50);
    QTest::newRow("MoveDistance") << qint64(j.MoveDistance) << qint64(10000);
    QTest::newRow("MaxMoveSpeed") << qint64(j.MaxMoveSpeed) << qint64(600);
    QTest::newRow("AccDecTime") << qint64(j.AccDecTime) << qint64(100);
    QTest::newRow("WaitTime") << qint64(j.WaitTime) << qint64(500);
    QTest::newRow("AllowedMaxSpeed") << qint64(j.AllowedMaxSpeed) << qint64(1000);
    QTest::newRow("AllowedMaxLoad") << qint64(j.AllowedMaxLoad) << qint64(1500);
    QTest::newRow("AllowedMaxDisplacement") << qint64(j.AllowedMaxDisplacement) << qint64(100);
    QTest::newRow("SettingIndex") << qint64(j.SettingIndex) << qint64(2);
    // tst_owedstops.cpp spells out 0x2F0B, 0x2F17 and 0x2F21 as literals to recognise start words,
    // so a changed address in these rows has to be changed there too.
    QTest::newRow("JogRegister") << qint64(j.JogRegister) << qint64(0x2F0B);
    QTest::newRow("RunModeRegister") << qint64(j.RunModeRegister) << qint64(0x2F16);
    QTest::newRow("RunRegister") << qint64(j.RunRegister) << qint64(0x2F17);
    QTest::newRow("TuneRunRegister") << qint64(j.TuneRunRegister) << qint64(0x2F21);
    QTest::newRow("PositiveLimitRegister") << qint64(j.PositiveLimitRegister) << qint64(0x2F0E);
    QTest::newRow("CurrentPositionRegister") << qint64(j.CurrentPositionRegister) << qint64(0x2F12);
    QTest::newRow("NegativeLimitRegister") << qint64(j.NegativeLimitRegister) << qint64(0x2F10);
}

void tst_parameter::scalarDefaults()
{
    // QFETCH looks the column up by the variable's name, and its type must be the one given to
    // addColumn.
    QFETCH(qint64, actual);
    QFETCH(qint64, expected);
    QCOMPARE(actual, expected);
}

void tst_parameter::didoTables()
{
    const DIDO_PARA &d = m_parameter._DIDO;
    QCOMPARE(d.DIFunctionName[0], QStringLiteral("不分配"));
    // Samples well into the tables catch an entry inserted or dropped ahead of them, which would
    // shift every later name to a wrong index.
    QCOMPARE(d.DIFunctionName[34], QStringLiteral("急停"));
    QCOMPARE(d.DIFunctionName[39], QStringLiteral("探针2"));
    QCOMPARE(d.DOFunctionName[12], QStringLiteral("故障输出信号"));
    QCOMPARE(d.DOFunctionName[18], QStringLiteral("电气原点回归信号"));
    QCOMPARE(d.DILogicName[4], QStringLiteral("上/下降沿均有效"));
    QCOMPARE(d.DOLogicName[1], QStringLiteral("有效输出时为高电平"));
    // An array initialised with too few names is filled up with empty strings, which the sampled
    // indexes above could miss.
    for (const QString &name : d.DIFunctionName)
        QVERIFY(!name.isEmpty());
    for (const QString &name : d.DOFunctionName)
        QVERIFY(!name.isEmpty());
    // Logic registers follow the function registers: DI4 logic is 0x117, DO4 logic 0x213.
    QCOMPARE(d.DIRegister[3] + DIDO_PARA::LogicOffset, 0x117);
    QCOMPARE(d.DORegister[3] + DIDO_PARA::LogicOffset, 0x213);
    // Both tables have the same layout: from the first function register to the fourth logic
    // register is 0x117 - 0x104 = 0x13 for DI and 0x213 - 0x200 = 0x13 for DO.
    QCOMPARE(d.DIRegister[0], 0x104);
    QCOMPARE(d.DORegister[0], 0x200);
}

void tst_parameter::channelSources_data()
{
    // Each row below streams its values in this column order and with these exact types, hence the
    // f suffix on the scales.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<float>("scale");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");

    QTest::newRow("0 unused") << 0 << "0-不添加" << 0x00 << 1.0f << 0 << 0;
    QTest::newRow("5 speed") << 5 << "5-反馈速度(rpm)" << 0x84 << 1.0f << -9000 << 9000;
    QTest::newRow("9 bus voltage") << 9 << "9-母线电压(V)" << 0x88 << 0.1f << 0 << 10000;
    QTest::newRow("10 U current") << 10 << "10-U相反馈电流(A)" << 0x89 << 0.01f << -10000 << 10000;
    QTest::newRow("14 multi-turn") << 14 << "14-编码器多圈数据(Rev)" << 0x8D << 1.0f << 0 << 65525;
    // Up to index 14 the sampled codes from index 5 on equal 0x7F + index: 5 gives 0x84 and 14
    // gives 0x8D. Index 16 would give 0x8F but holds 0x95, so a code has to be looked up in
    // ChannelCode and cannot be computed from the index.
    QTest::newRow("16 out of code order") << 16 << "16-混合控制脉冲偏差(p)" << 0x95 << 1.0f << -32768 << 32767;
    QTest::newRow("17 load rate") << 17 << "17-平均负载率(H0B12)" << 0x96 << 0.1f << -32768 << 32767;
    QTest::newRow("18") << 18 << "18-输入指令脉冲计数器(H0B13)" << 0x91 << 1.0f << -32768 << 32767;
    QTest::newRow("26 target torque") << 26 << "26-目标转矩(6071)(0.1%)" << 0x9B << 0.1f << -5000 << 5000;
    // The skipped code moves the offset by one: index 26 is 0x81 + 26 = 0x9B, while index 30 is
    // 0x82 + 30 = 0xA0 and index 49 is 0x82 + 49 = 0xB3.
    QTest::newRow("30 skips 0x9F") << 30 << "30-FUNC测试1" << 0xA0 << 1.0f << -32768 << 32767;
    QTest::newRow("49 last") << 49 << "49-SYNC与IRQ相位(us)" << 0xB3 << 1.0f << 0 << 65535;
}

void tst_parameter::channelSources()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(float, scale);
    QFETCH(int, minimum);
    QFETCH(int, maximum);

    const DATACURVE_PARA &c = m_parameter._DATACURVE;
    QCOMPARE(c.ChannelName.at(index), name);
    QCOMPARE(int(c.ChannelCode[index]), code);
    QCOMPARE(c.ChannelScale[index], scale);
    // Element 0 of a range is its lower bound and element 1 its upper bound.
    QCOMPARE(c.ChannelRange[index][0], minimum);
    QCOMPARE(c.ChannelRange[index][1], maximum);
}

void tst_parameter::channelSourceTable()
{
    // Every source is named "<index>-..." and has its own code; 0x8F, 0x90 and 0x9F are not
    // sources of this drive.
    const DATACURVE_PARA &c = m_parameter._DATACURVE;
    // Checked before the loop, because at(i) below must not run past the end of the name list.
    QCOMPARE(c.ChannelName.size(), int(DATACURVE_PARA::SourceCount));
    QSet<int> codes;
    for (int i = 0; i < DATACURVE_PARA::SourceCount; ++i) {
        // The dash pins the whole number: "1-" does not match a name that begins with "10-".
        QVERIFY2(c.ChannelName.at(i).startsWith(QString::number(i) + '-'), qPrintable(c.ChannelName.at(i)));
        // Equal bounds are allowed, since source 0 has the range 0 to 0.
        QVERIFY(c.ChannelRange[i][0] <= c.ChannelRange[i][1]);
        QVERIFY(c.ChannelScale[i] > 0.0f);
        codes.insert(c.ChannelCode[i]);
    }
    // A set keeps one copy of equal values, so it reaches the full count only if no two sources
    // share a code.
    QCOMPARE(codes.size(), int(DATACURVE_PARA::SourceCount));
    QVERIFY(!codes.contains(0x8F) && !codes.contains(0x90) && !codes.contains(0x9F));
}

void tst_parameter::triggerSources()
{
    const QStringList &names = m_parameter._DATACURVE.TriggerSourceName;
    QCOMPARE(names.size(), 28);
    QCOMPARE(names.first(), QStringLiteral("DI1"));
    QCOMPARE(names.at(15), QStringLiteral("VDO4"));
    // From index 16 on the sampled names are plain numbers one above the index: index 16 is "17"
    // and the last, index 27, is "28".
    QCOMPARE(names.at(16), QStringLiteral("17"));
    QCOMPARE(names.last(), QStringLiteral("28"));
    QCOMPARE(m_parameter._DATACURVE.ProgressText, QStringLiteral("伺服数据处理中"));
}

void tst_parameter::registerTables()
{
    const PARAMETER &p = m_parameter;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(qint32(p._Monitor.Register[i]), 0x0B00);
        QCOMPARE(p._Monitor.Text[i], QStringLiteral("00"));
    }
    QCOMPARE(p._Alarm.Register[0], 0x1339);
    QCOMPARE(p._Alarm.Register[2], 0x133C); // time takes two registers, so speed is at 0x133E
    // With speed at index 3 on 0x133E and one register per entry after it, index 8 falls on 0x133E
    // + 5 = 0x1343.
    QCOMPARE(p._Alarm.Register[8], 0x1343);
    QCOMPARE(p._Alarm.Code[9], QStringLiteral("0"));

    // The two arrays pair up by index and hold nine entries each, so ConfigCount cannot grow
    // without adding to both, or the loop reads past their ends.
    const qint32 gainRegister[] = {0x300, 0x301, 0x305, 0x306, 0x302, 0xE2E, 0xE2F, 0xE30, 0xE31};
    const qint16 gainValue[] = {0, 12, 250, 1000, 100, 0, 600, 200, 300};
    for (int i = 0; i < GAIN_PARA::ConfigCount; ++i) {
        QCOMPARE(p._Gain.ConfigRegister[i], gainRegister[i]);
        QCOMPARE(p._Gain.paraConfigData[i], gainValue[i]);
    }
    // The ratio's register stands at index 4, out of address order, so code must reach it through
    // RatioIndex and not by counting up from 0x300.
    QCOMPARE(p._Gain.ConfigRegister[GAIN_PARA::RatioIndex], 0x302);

    QCOMPARE(p._MC.PreScript[0].Register, quint16(0x320A));
    QCOMPARE(p._MC.PreScript[0].Value, quint16(3));
    QCOMPARE(p._MC.RunScript[5].Register, quint16(0x2F00));
    QCOMPARE(p._MC.RunScript[5].Value, quint16(50));
    // The stop script writes 40 to the same register that the run script sets to 50. The startWord
    // check in tst_owedstops.cpp takes any value but 40 there as a start, so the two must agree.
    QCOMPARE(p._MC.StopScript[2].Register, quint16(0x2F00));
    QCOMPARE(p._MC.StopScript[2].Value, quint16(40));
    QCOMPARE(p._MC.Kalman.Q, 0.05);
    QCOMPARE(p._MC.Kalman.K, 1.0);

    const JOGANDGAIN_PARA &j = p._JogAndGain;
    QCOMPARE(j.ReadRegister[0].Register, quint16(0x2F09));
    QCOMPARE(j.ReadRegister[2].Register, quint16(0x2F14));
    QCOMPARE(j.ReadRegister[2].Value, quint16(2)); // the distance is 32-bit
    for (int n = 0; n < 13; ++n)
        QCOMPARE(j.ReadRegister[16 + n].Register, quint16(0xE00 + n));
    QCOMPARE(j.ReadRegister[29].Register, quint16(0xE24));
    // In this table Value is the number of registers to read, not their content. Thirty entries,
    // 29 of one register and the distance of two, make 31.
    int registers = 0;
    for (const REGISTER_PAIR &r : j.ReadRegister)
        registers += r.Value;
    QCOMPARE(registers, 31);
    // Entering trial mode ends with 0x2F0B = 0, 0x2F0C = 0, 0x2F1D = 1, 0x2F01 = 1, 0x2F00 = 60, 0x2F08 = 1.
    QCOMPARE(j.WriteRegister[9], quint16(0x2F0B));
    // WriteDefault starts at WriteRegister[9], so WriteRegister[9 + i] belongs to WriteDefault[i]:
    // index 13 pairs with default 4, which is the 60 written to 0x2F00.
    QCOMPARE(j.WriteRegister[13], quint16(0x2F00));
    QCOMPARE(j.WriteDefault[4], quint16(60));
    QCOMPARE(j.Settings[2].Register, 0x2F14);
    QCOMPARE(j.Settings[10].Register, 0x2F0D);
    QCOMPARE(j.TuneStart[0].Register, quint16(0x0E25));
    QCOMPARE(j.TuneStart[0].Value, quint16(1));
    QCOMPARE(j.TuneList[10].Register, quint16(0x301));
    QCOMPARE(j.TuneResultList[0].Register, quint16(0x2F05));
    QCOMPARE(j.ResultList[10].Register, quint16(0x303));

    QCOMPARE(p._Fft.Color[0], QColor(Qt::green));
    // A default-constructed QColor is invalid, which tells a colour nobody has set from a real one
    // such as black.
    QVERIFY(!p._Fft.Color[1].isValid());
    QVERIFY(!p._Cursor.TracerLineColor.isValid());
    QCOMPARE(p._DATACURVE.XDistance, 10.0f);
}

void tst_parameter::aliasesFollowTheirScripts()
{
    // SpeedAmplitude is the value of the script pair that writes 0x2F34, TuneStatus the value
    // read back from 0x2F05, TuneIndex the first four tuning results: one store each, no copy.
    MC_PARA mc;
    // Reads the script's default through the alias first; the write through the alias must then
    // show up in the script pair.
    QCOMPARE(mc.SpeedAmplitude, quint16(10));
    mc.SpeedAmplitude = 25;
    QCOMPARE(mc.RunScript[0].Value, quint16(25));

    JOGANDGAIN_PARA j;
    // Here the write goes the other way, into the table, and is read back through the alias.
    j.TuneResultList[0].Value = 72;
    QCOMPARE(j.TuneStatus, quint16(72));
    j.ResultList[3].Value = 17;
    QCOMPARE(j.TuneIndex[3], quint16(17));
    // A second record's aliases point into that record, not into the first one.
    JOGANDGAIN_PARA other;
    // This record is built after j was changed, so an alias bound to j would show 72 here and 17
    // below instead of 0.
    QCOMPARE(other.TuneStatus, quint16(0));
    QCOMPARE(other.TuneIndex[3], quint16(0));
}

void tst_parameter::atomicFieldsKeepPlainSyntax()
{
    // The windows and the worker write the flags with plain assignments and read them in
    // conditions, arithmetic and formatting.
    JOG_PARA jog;
    // Much of this test is that it compiles: each line needs the field type to accept a plain
    // value or convert to one without a cast.
    jog.ServoOn = true;
    jog.Direction = 2;
    jog.ButtonReleased = 0;
    QVERIFY(jog.ServoOn);
    // Direction 2 with the button held gives 0x21, and any other state gives 1; startWord in
    // tst_owedstops.cpp counts both as start values for 0x1202.
    const int run = (jog.Direction == 2 && !jog.ButtonReleased) ? 0x21 : 1;
    QCOMPARE(run, 0x21);

    ALARM_PARA alarm;
    // The index starts at 0, so adding 1 and then 2 must print as 3.
    alarm.ReadIndex++;
    alarm.ReadIndex += 2;
    QCOMPARE(QString::number(alarm.ReadIndex), QStringLiteral("3"));
    alarm.CurAlarm = 0x1234;
    QCOMPARE(QString("%1").arg(alarm.CurAlarm, 4, 16), QStringLiteral("1234"));
    QCOMPARE(QVariant(alarm.CurAlarm).toInt(), 0x1234);
}

// Creates no application object, which is enough because nothing here needs an event loop or a
// window. The moc include after it is required since the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(tst_parameter)
#include "tst_parameter.moc"
