/*
 * Builds the single m_parameter object and loads its lookup tables from constant arrays kept in
 * this translation unit. The arrays hold plain C strings and numbers; the constructors turn them
 * into QString, QStringList and parallel number arrays once, and the rest of the program reads
 * those copies by index. Row order is therefore part of the data: moving a row changes what an
 * index or stored function code means. Apart from construction, the one operation here is emptying
 * the read batch under its mutex.
 */
#include "serial/parameter.h"

#include <algorithm>
#include <iterator>

// Its constructor runs during static initialization and reads tables defined further down. That
// works because they are constant-initialized, which comes before any dynamic initialization;
// turning one into a QString array would leave it unbuilt at this point.
PARAMETER m_parameter;

namespace {

// Parameter groups of the drive. The locked list hides the developer groups.
const char *const kGroupList[] = {
    "",    "C",   "P",   "P00", "P01", "P02", "P03", "P05", "P06", "P07",
    "P08", "P09", "P0A", "P0B", "P0C", "P0D", "P0E", "P10", "P11", "P12",
    "P13", "P14", "P15", "P16", "P1B", "P2D", "P2E", "USERD"};

// Positions differ from kGroupList once a group is left out: P12 is entry 19 there and entry 16
// here, so an index taken from one list must not be used in the other.
const char *const kGroupListLock[] = {
    "",    "C",   "P",   "P00", "P01", "P02", "P03", "P05", "P06", "P07",
    "P08", "P09", "P0A", "P0B", "P0C", "P0E", "P12", "P13", "P16", "USERD"};

// DI function names by the function code the drive stores in P0104..P0107.
const char *const kDIFunctionName[DIDO_PARA::DIFunctionCount] = {
    "不分配",           "伺服使能",          "报警复位信号",     "增益切换",
    "指令切换",         "指令方向切换",      "内部指令切换0",    "内部指令切换1",
    "内部指令切换2",    "内部指令切换3",     "运行模式切换0",    "运行模式切换1",
    "零箝位",           "脉冲禁止",          "P-OT禁止正向驱动", "N-OT禁止反向驱动",
    "/P-CL正转外部转矩限制", "/N-CL反转外部转矩限制", "正向点动", "负向点动",
    "保留0",            "保留1",             "保留2",            "保留3",
    "电子齿轮切换",     "转矩指令方向",      "速度指令方向",     "位置指令方向",
    "多段位置运行使能", "取消中断定长动作",  "保留4",            "原点信号",
    "原点回归触发信号", "中断定长禁止",      "急停",             "位置偏差清除",
    "位置限制选择",     "脉冲指令禁止",      "探针1",            "探针2"};

// DO function names by the function code the drive stores in P0200..P0203.
const char *const kDOFunctionName[DIDO_PARA::DOFunctionCount] = {
    "不分配",       "伺服就绪信号", "电机旋转信号", "零速信号",
    "转矩到达信号", "速度到达信号", "位置到达信号", "位置接近信号",
    "转矩限制信号", "转速限制信号", "抱闸信号",     "警告输出信号",
    "故障输出信号", "保留0",        "保留1",        "保留2",
    "中断定长完成信号", "原点回零完成信号", "电气原点回归信号"};

// The explicit bound rejects surplus names at compile time, but a shortfall compiles and leaves
// null pointers at the end.
const char *const kDILogicName[DIDO_PARA::DILogicCount] = {
    "低电平有效", "高电平有效", "上升沿有效", "下降沿有效", "上/下降沿均有效"};

const char *const kDOLogicName[DIDO_PARA::DOLogicCount] = {
    "有效输出时为低电平", "有效输出时为高电平"};

// Signals the drive's sampler can record. The code is what goes into the capture request, the
// scale turns a raw sample into the unit in the name, the range bounds a trigger level.
struct SourceRow
{
    const char *name;
    // Has to fit in eight bits, since a set-up word carries two codes: 0x81 for CH1 and 0x84 for
    // CH2 give 0x8184.
    quint16 code;
    // For example, a raw 1234 at scale 0.1 is shown as 123.4.
    float scale;
    qint32 minimum;
    qint32 maximum;
};

// The number that starts each name equals the row index, which is how a channel's choice is
// stored. The code cannot be computed from that index: row 15 has 0x8E, row 16 has 0x95 and row 18
// has 0x91.
const SourceRow kChannelSources[DATACURVE_PARA::SourceCount] = {
    {"0-不添加", 0x00, 1.0f, 0, 0},
    {"1-指令位置(p)", 0x80, 1.0f, -32768, 32767},
    {"2-反馈位置(p)", 0x81, 1.0f, -32768, 32767},
    {"3-位置偏差(p)", 0x82, 1.0f, -32768, 32767},
    {"4-指令速度(rpm)", 0x83, 1.0f, -9000, 9000},
    {"5-反馈速度(rpm)", 0x84, 1.0f, -9000, 9000},
    {"6-反馈速度(滤波)(rpm)", 0x85, 1.0f, -9000, 9000},
    {"7-指令转矩(%)", 0x86, 0.1f, -3000, 3000},
    {"8-反馈电流(%)", 0x87, 0.1f, -3000, 3000},
    {"9-母线电压(V)", 0x88, 0.1f, 0, 10000},
    {"10-U相反馈电流(A)", 0x89, 0.01f, -10000, 10000},
    {"11-V相反馈电流(A)", 0x8A, 0.01f, -10000, 10000},
    {"12-W相反馈电流(A)", 0x8B, 0.01f, -10000, 10000},
    {"13-D轴反馈电流(%)", 0x8C, 0.1f, -3000, 3000},
    {"14-编码器多圈数据(Rev)", 0x8D, 1.0f, 0, 65525},
    {"15-编码器单圈数据(p)", 0x8E, 1.0f, -32768, 32767},
    {"16-混合控制脉冲偏差(p)", 0x95, 1.0f, -32768, 32767},
    {"17-平均负载率(H0B12)", 0x96, 0.1f, -32768, 32767},
    {"18-输入指令脉冲计数器(H0B13)", 0x91, 1.0f, -32768, 32767},
    {"19-当前绝对位置(H0B17)", 0x92, 1.0f, -32768, 32767},
    {"20-共振频率辨识结果(1HZ)", 0x93, 1.0f, -32768, 32767},
    {"21-惯量辨识结果(0.01)", 0x94, 1.0f, -32768, 32767},
    {"22-位置偏差(指令单位)", 0x97, 1.0f, -32768, 32767},
    {"23-实时输入指令脉冲计数器(指令单位)", 0x98, 1.0f, -32768, 32767},
    {"24-目标位置(607A+60B0)(指令单位)", 0x99, 1.0f, -32768, 32767},
    {"25-目标速度(60FF)(指令单位)", 0x9A, 1.0f, -32768, 32767},
    {"26-目标转矩(6071)(0.1%)", 0x9B, 0.1f, -5000, 5000},
    {"27-控制字(6040)", 0x9C, 1.0f, 0, 65535},
    {"28-状态字(6041)", 0x9D, 1.0f, 0, 65535},
    {"29-同步周期(12.5ms)", 0x9E, 1.0f, -32768, 32767},
    {"30-FUNC测试1", 0xA0, 1.0f, -32768, 32767},
    {"31-FUNC测试2", 0xA1, 1.0f, -32768, 32767},
    {"32-FUNC测试3", 0xA2, 1.0f, -32768, 32767},
    {"33-FUNC测试4", 0xA3, 1.0f, -32768, 32767},
    {"34-MTR测试1", 0xA4, 1.0f, -32768, 32767},
    {"35-MTR测试2", 0xA5, 1.0f, -32768, 32767},
    {"36-MTR测试3", 0xA6, 1.0f, -32768, 32767},
    {"37-MTR测试4", 0xA7, 1.0f, -32768, 32767},
    {"38-主循环程序运行时间", 0xA8, 1.0f, 0, 65535},
    {"39-转矩环中断程序运行时间", 0xA9, 1.0f, 0, 65535},
    {"40-位置环中断程序运行时间", 0xAA, 1.0f, 0, 65535},
    {"41-主循环调度时间", 0xAB, 1.0f, 0, 65535},
    {"42-转矩环中断调度时间", 0xAC, 1.0f, 0, 65535},
    {"43-位置环中断调度时间", 0xAD, 1.0f, 0, 65535},
    {"44-MCU转矩指令计算时间", 0xAE, 1.0f, 0, 65535},
    {"45-SYNC中断程序执行时间(us)", 0xAF, 1.0f, 0, 65535},
    {"46-SYNC中断程序调度时间(us)", 0xB0, 1.0f, 0, 65535},
    {"47-IRQ中断程序执行时间(us)", 0xB1, 1.0f, 0, 65535},
    {"48-IRQ中断程序调度时间(us)", 0xB2, 1.0f, 0, 65535},
    {"49-SYNC与IRQ相位(us)", 0xB3, 1.0f, 0, 65535},
};

// Digital trigger sources: the drive's terminals, then its internal bits 17..28.
const char *const kTriggerSourceName[] = {
    "DI1",  "DI2",  "DI3",  "DI4",  "DO1",  "DO2",  "DO3",  "DO4",  "VDI1", "VDI2",
    "VDI3", "VDI4", "VDO1", "VDO2", "VDO3", "VDO4", "17",   "18",   "19",   "20",
    "21",   "22",   "23",   "24",   "25",   "26",   "27",   "28"};

// Settings the trial wizard reads back: (register, register count). The positioning distance
// is 32-bit, the thirteen registers 0xE00..0xE0C are the adaptive filter mode and the four
// notch filters.
const REGISTER_PAIR kJogReadRegister[JOGANDGAIN_PARA::ReadCount] = {
    {0x2F09, 1}, {0x2F0A, 1}, {0x2F14, 2}, {0x2F1E, 1}, {0x2F1F, 1}, {0x2F18, 1},
    {0x2F19, 1}, {0x2F1A, 1}, {0x2F1B, 1}, {0x300, 1},  {0x301, 1},  {0xE2D, 1},
    {0x302, 1},  {0xE16, 1},  {0xE17, 1},  {0xE18, 1},  {0xE00, 1},  {0xE01, 1},
    {0xE02, 1},  {0xE03, 1},  {0xE04, 1},  {0xE05, 1},  {0xE06, 1},  {0xE07, 1},
    {0xE08, 1},  {0xE09, 1},  {0xE0A, 1},  {0xE0B, 1},  {0xE0C, 1},  {0xE24, 1}};

// Taking the array by reference keeps its length, so the list grows with the table and no separate
// count has to be maintained.
template<typename Array>
QStringList toList(const Array &names)
{
    QStringList list;
    for (const char *name : names)
        list << QString::fromUtf8(name);
    return list;
}

// N is deduced from both arguments, so a target and a table of different lengths do not compile.
template<int N>
void fill(QString (&target)[N], const char *const (&names)[N])
{
    for (int i = 0; i < N; ++i)
        target[i] = QString::fromUtf8(names[i]);
}

} // namespace

// Both lists keep the empty first entry, so the real groups start at index 1.
PARATABLE_PARA::PARATABLE_PARA()
    : GroupList(toList(kGroupList))
    , GroupListLock(toList(kGroupListLock))
{
}

// The index into each filled array is the code itself: DIFunctionName[34] is "急停". The reserved
// names must stay, because they hold the places of the codes after them.
DIDO_PARA::DIDO_PARA()
{
    fill(DIFunctionName, kDIFunctionName);
    fill(DOFunctionName, kDOFunctionName);
    fill(DILogicName, kDILogicName);
    fill(DOLogicName, kDOLogicName);
}

// A trigger source's position is not its printed number: sixteen terminals come first, so "17" is
// entry 16.
DATACURVE_PARA::DATACURVE_PARA()
    : TriggerSourceName(toList(kTriggerSourceName))
{
    // ChannelName starts empty and gains one entry per pass, which keeps its index in step with
    // the three arrays.
    for (int i = 0; i < SourceCount; ++i) {
        const SourceRow &source = kChannelSources[i];
        ChannelName << QString::fromUtf8(source.name);
        ChannelCode[i] = source.code;
        ChannelScale[i] = source.scale;
        // The limits are copied as they stand, without the scale: source 7 gets -3000 to 3000
        // beside a scale of 0.1.
        ChannelRange[i][0] = source.minimum;
        ChannelRange[i][1] = source.maximum;
    }
}

JOGANDGAIN_PARA::JOGANDGAIN_PARA()
{
    // Here the Value half of a pair is a register count, not a value read: {0x2F14, 2} asks for
    // two registers. Both arrays are sized by ReadCount, so the copy cannot overrun.
    std::copy(std::begin(kJogReadRegister), std::end(kJogReadRegister), std::begin(ReadRegister));
}

// Leaves the request flags, the totals and the write and download lists alone. The caller must not
// already hold Mutex, which is not recursive, or the call deadlocks.
void PARATRANSFER_PARA::clearReadLists()
{
    // Held until the function returns, so that a thread taking the same mutex never finds some
    // lists emptied and others still full.
    QMutexLocker lock(&Mutex);
    ReadRow.clear();
    ReadAddress.clear();
    ReadWidth.clear();
    ReadMin.clear();
    ReadValue.clear();
    ResultCode.clear();
    // Reset together with the lists, since an index left from the previous batch would point past
    // the end of the emptied ones.
    ReadIndex = 0;
}

// Each member sets itself up through its own initializers or constructor, in the order PARAMETER
// declares them.
PARAMETER::PARAMETER() = default;
