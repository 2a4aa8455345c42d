// Saves a project's parameter set over and over, changing a value between saves, and says
// "saved <n>" after each: the test of a killed save kills this program at moments of its own.
// Arguments: program folder, project folder.
#include "System/apppath.h"
#include "para/parawidget.h"
#include "serial/parameter.h"
#include "sql/data_sql.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    Q_INIT_RESOURCE(para);
    AppPath::setProgramDir(QString::fromLocal8Bit(argv[1]));
    const QString project = QString::fromLocal8Bit(argv[2]);
    parawidget page(nullptr);
    page.loadParaTable(QStringLiteral("Data/VIVuvev_P.mdb"));
    for (int n = 1;; ++n) {
        data_sql::storeValue(n % 100, QStringLiteral("P0609"));
        if (!page.saveParaToPro(project))
            return 1;
        std::printf("saved %d\n", n);
        std::fflush(stdout);
        QCoreApplication::processEvents();
    }
}
