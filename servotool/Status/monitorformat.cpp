#include "Status/monitorformat.h"

namespace
{
enum class Kind { Signed, Unsigned, Tenth, Hundredth, Binary };

struct Item
{
    Kind kind;
    const char *unit; // nullptr: the multi-turn unit passed in
};

// By list position. Speeds, torques and the analogue inputs are two's-complement words; pulse
// counts, voltages, temperatures and loads are unsigned and never turn negative.
const Item kItems[MonitorFormat::ItemCount] = {
    {Kind::Signed, "rpm"},        // P1302 motor speed
    {Kind::Signed, "rpm"},        // P1303 speed command
    {Kind::Signed, "\u2030"},     // P1304 torque command, per mille of rated
    {Kind::Signed, "\u2030"},     // P1305 torque feedback
    {Kind::Unsigned, "ins"},      // P1310 command pulses while enabled
    {Kind::Unsigned, "ins"},      // P1312 input pulses
    {Kind::Unsigned, "p"},        // P1314 feedback pulses
    {Kind::Unsigned, "ins"},      // P1316 following error, command units
    {Kind::Unsigned, "p"},        // P1318 following error, encoder units
    {Kind::Signed, "rpm"},        // P1320 command pulse speed
    {Kind::Tenth, "V"},           // P1321 bus voltage, 0.1 V
    {Kind::Tenth, "V"},           // P1322 control bus voltage
    {Kind::Hundredth, "A"},       // P1323 phase current, 0.01 A
    {Kind::Tenth, "V"},           // P1324 output line voltage (rms)
    {Kind::Tenth, "\u2103"},      // P1325 drive temperature, 0.1 degC
    {Kind::Tenth, "\u2103"},      // P1326 IGBT temperature
    {Kind::Unsigned, "\u2030"},   // P1327 drive load
    {Kind::Unsigned, "\u2030"},   // P1328 motor load
    {Kind::Binary, ""},           // P1329 DI terminals, one bit each
    {Kind::Binary, ""},           // P1330 DO terminals
    {Kind::Tenth, "\u00B0"},      // P1331 electrical angle, 0.1 degree
    {Kind::Unsigned, "p"},        // P1332 single-turn position
    {Kind::Unsigned, nullptr},    // P1334 multi-turn position
    {Kind::Signed, "mV"},         // P1352 AI1
    {Kind::Signed, "mV"},         // P1353 AI2
    {Kind::Signed, "mV"},         // P1354 AI3
};
} // namespace

int MonitorFormat::registerOf(const QString &itemText)
{
    if (itemText.size() < 5 || itemText.at(0) != QLatin1Char('P'))
        return -1;
    bool groupOk = false;
    bool numberOk = false;
    const int group = itemText.mid(1, 2).toInt(&groupOk, 16);
    const int number = itemText.mid(3, 2).toInt(&numberOk, 10);
    if (!groupOk || !numberOk || group < 0 || number < 0)
        return -1;
    return (group << 8) + number;
}

QString MonitorFormat::format(int position, qint32 raw, const QString &turns)
{
    if (position < 0 || position >= ItemCount)
        return QString();
    const Item &item = kItems[position];
    const quint32 u = quint32(raw) & 0xFFFFu;
    const QString unit = item.unit ? QString::fromUtf8(item.unit) : turns;
    switch (item.kind) {
    case Kind::Signed:
        return QString::number(qint16(quint16(u))) + unit;
    case Kind::Unsigned:
        return QString::number(u) + unit;
    case Kind::Tenth:
        return QString::number(u / 10.0, 'f', 1) + unit;
    case Kind::Hundredth:
        return QString::number(u / 100.0, 'f', 2) + unit;
    case Kind::Binary:
        return QString::number(u, 2) + unit;
    }
    return QString();
}
