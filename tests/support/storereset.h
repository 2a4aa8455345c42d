#ifndef STORERESET_H
#define STORERESET_H

// The shared store back to the state the program starts with. The values come from the store's
// own declarations, so no test restates them and none drifts when a default changes. Header only,
// for the tests of servotool: the support library itself does not link the store.

#include "serial/parameter.h"

#include <new>

namespace StoreReset
{
// One part of the store rebuilt in place, its mutex and atomics included: no other thread may
// touch the part meanwhile.
template <typename Part>
void renew(Part &part)
{
    part.~Part();
    new (&part) Part();
}

// Every part of the store. Call it while no worker thread runs: end the rig's worker first.
inline void all()
{
    PARAMETER &p = m_parameter;
    renew(p._modbus);
    renew(p._ParaTable);
    renew(p._Jog);
    renew(p._Monitor);
    renew(p._Alarm);
    renew(p._ParaTransfer);
    renew(p._Access);
    renew(p._DIDO);
    renew(p._Gain);
    renew(p._EStop);
    renew(p._DATACURVE);
    renew(p._Fft);
    renew(p._Cursor);
    renew(p._MC);
    renew(p._JogAndGain);
    renew(p._ServoState);
    renew(p._Project);
    renew(p._ParaFilePath);
}
} // namespace StoreReset

#endif // STORERESET_H
