#ifndef UNWRITABLECATALOGUE_H
#define UNWRITABLECATALOGUE_H

// The catalogue tests' user who may not write the catalogue's working folder. Apart from the page
// fixture: <unistd.h> declares a function alarm() that hides the alarm window's class.

#include "System/apppath.h"
#include "testsupport.h"
#include "unprivileged.h"

namespace PageFixture {

// While one of these lives, the catalogue's working folder is closed to the user and the test acts
// as that user; every box is answered "OK" and saved as a screenshot "<shots>_N.png". The folder
// opens again once the user's rights are back, also when a check ends the test early.
struct UnwritableCatalogue
{
    explicit UnwritableCatalogue(const QString &shots)
    {
        answerer.setDefaultAnswer("OK");
        answerer.onShown = [this, shots](QWidget *w) {
            TestSupport::saveShot(w, QString("%1_%2.png").arg(shots).arg(++shown));
        };
    }

    struct Locked
    {
        ~Locked() { QFile::setPermissions(folder, Unprivileged::openFolder); }
        const QString folder = Unprivileged::lockWorkingFolder(AppPath::programDir());
    } locked; // first made, last gone
    Unprivileged user;
    ModalAnswerer answerer;
    int shown = 0;
};

} // namespace PageFixture

#endif // UNWRITABLECATALOGUE_H
