#ifndef WIZARDSETTINGS_H
#define WIZARDSETTINGS_H

// The JOG and tuning wizard's settings as the whole simulated drive keeps them, for the tests of
// the wizard's read-all: each register, the value the test gave it, and the store's field the
// read-all puts it in.

#include "fulldrive.h"
#include "serial/parameter.h"

#include <QRandomGenerator>
#include <QString>
#include <QVector>

#include <functional>

struct WizardSetting
{
    quint16 reg;
    quint16 value;
    std::function<qint64()> stored;
};

// Gives every setting a random value and puts it into the drive.
inline QVector<WizardSetting> putWizardSettings(FullDrive &drive, QRandomGenerator &random)
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    auto v = [&](int hi) { return quint16(random.bounded(1, hi)); };
    // Trial-mode registers (the motion model keeps them), the move distance low word first.
    const QVector<WizardSetting> trial{
        {0x2F09, v(3000), [&jg] { return qint64(jg.JogSpeed); }},
        {0x2F0A, v(1000), [&jg] { return qint64(jg.JogAccTime); }},
        {0x2F14, v(65536), [&jg] { return qint64(jg.MoveDistance & 0xFFFF); }},
        {0x2F15, v(4), [&jg] { return qint64(jg.MoveDistance >> 16); }},
        {0x2F1E, v(3000), [&jg] { return qint64(jg.MaxMoveSpeed); }},
        {0x2F1F, v(1000), [&jg] { return qint64(jg.AccDecTime); }},
        {0x2F18, v(1000), [&jg] { return qint64(jg.WaitTime); }},
        {0x2F19, v(3000), [&jg] { return qint64(jg.AllowedMaxSpeed); }},
        {0x2F1A, v(3000), [&jg] { return qint64(jg.AllowedMaxLoad); }},
        {0x2F1B, v(1000), [&jg] { return qint64(jg.AllowedMaxDisplacement); }},
    };
    for (const WizardSetting &s : trial)
        drive.scope.motion.handleWrite(s.reg, s.value);
    QVector<WizardSetting> params{
        {0x300, v(1000), [&jg] { return qint64(jg.TuneMode); }},
        {0x301, v(1000), [&jg] { return qint64(jg.RigidityLevel); }},
        {0xE2D, v(1000), [&jg] { return qint64(jg.OnlineInertiaMode); }},
        {0x302, v(1000), [&jg] { return qint64(jg.InertiaRatio); }},
        {0xE16, v(1000), [&jg] { return qint64(jg.TorqueCompensation); }},
        {0xE17, v(1000), [&jg] { return qint64(jg.ForwardFriction); }},
        {0xE18, v(1000), [&jg] { return qint64(jg.ReverseFriction); }},
        {0xE00, v(1000), [&jg] { return qint64(jg.AdaptiveFilterMode); }},
        {0xE24, v(1000), [&jg] { return qint64(jg.VibrationThreshold); }},
    };
    for (int n = 0; n < 12; ++n)
        params.append({quint16(0xE01 + n), v(1000), [&jg, n] { return qint64(jg.Notch[n / 3][n % 3]); }});
    for (const WizardSetting &s : params)
        drive.sim.setRegister(s.reg, s.value);
    return trial + params;
}

// The first setting whose stored value is not the drive's, described; empty when all are.
inline QString wrongWizardSetting(const QVector<WizardSetting> &settings)
{
    for (const WizardSetting &s : settings)
        if (s.stored() != s.value)
            return QString("0x%1: %2, drive %3").arg(s.reg, 0, 16).arg(s.stored()).arg(s.value);
    return QString();
}

#endif // WIZARDSETTINGS_H
