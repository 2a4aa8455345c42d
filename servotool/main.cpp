/*
 * Creates the application and registers its resources before servotoolMain takes over.
 */
#include "startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(shell);
    Q_INIT_RESOURCE(para);
    Q_INIT_RESOURCE(inertia);
    return servotoolMain(app);
}
