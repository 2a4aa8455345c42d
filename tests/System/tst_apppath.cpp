/*
 * Checks how AppPath::resolve places a path under the program folder: each table row pairs an
 * input with the result expected while that folder is set to /prog.
 */
#include <QtTest>

#include "System/apppath.h"

class tst_apppath : public QObject
{
    Q_OBJECT
private slots:
    void resolve_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("expected");
        QTest::newRow("leading slash") << "/Data/Tmp" << "/prog/Data/Tmp";
        QTest::newRow("plain") << "Data/VIVuvev_P.mdb" << "/prog/Data/VIVuvev_P.mdb";
        QTest::newRow("backslashes") << "\\curve\\config\\scope.ini" << "/prog/curve/config/scope.ini";
        // A path that already lies under the program folder must not get the prefix twice.
        QTest::newRow("already inside") << "/prog/LOG/a.LOG" << "/prog/LOG/a.LOG";
        QTest::newRow("empty") << "" << "/prog";
    }
    void resolve()
    {
        QFETCH(QString, relative);
        QFETCH(QString, expected);
        AppPath::setProgramDir("/prog");
        QCOMPARE(AppPath::resolve(relative), expected);
        AppPath::setProgramDir(QString());
    }
};

QTEST_MAIN(tst_apppath)
#include "tst_apppath.moc"
