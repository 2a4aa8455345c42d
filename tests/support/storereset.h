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

// The whole store. Call it while no worker thread runs: end the rig's worker first.
inline void all()
{
    renew(m_parameter);
}
} // namespace StoreReset

#endif // STORERESET_H
