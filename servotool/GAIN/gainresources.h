#ifndef GAINRESOURCES_H
#define GAINRESOURCES_H

// The JOG dialogs' pictures live in a resource file of the static library; registering it from
// the dialogs themselves means no program or test has to remember to.
namespace GainResources
{
void init();
}

#endif // GAINRESOURCES_H
