/*
 * Registers the gain resources on the first init() only.
 */
#include "GAIN/gainresources.h"

#include <QtGlobal>

// Kept global: Q_INIT_RESOURCE fails inside a namespace.
static void registerGainResources()
{
    Q_INIT_RESOURCE(gain);
}

namespace GainResources
{
void init()
{
    static const bool done = (registerGainResources(), true);
    Q_UNUSED(done)
}
}
