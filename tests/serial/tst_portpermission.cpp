// A device the user has no right to open (a USB adapter of the "dialout" group) is told apart
// from a missing or busy one: the box names the problem and the group. The test runs without
// administrator rights, which would open any device.
#include <QtTest>

#include "driverig.h"
#include "qextserialport/win_qextserialport.h"
#include "serial/linkcode.h"

#include <QLabel>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

class tst_PortPermission : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void openFailureNamesItsCause_data();
    void openFailureNamesItsCause();
};

void tst_PortPermission::initTestCase()
{
    // As "nobody": only an ordinary user meets permission checks.
    const uid_t nobody = 65534;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
        QSKIP("cannot leave administrator rights here");
}

void tst_PortPermission::openFailureNamesItsCause_data()
{
    QTest::addColumn<bool>("forbidden");
    QTest::addColumn<QString>("text");
    QTest::newRow("no right") << true << "没有使用该串口设备的权限";
    QTest::newRow("missing") << false << "该串口设备不存在或已被占用";
}

void tst_PortPermission::openFailureNamesItsCause()
{
    QFETCH(bool, forbidden);
    QFETCH(QString, text);
    DriveRig rig;
    QVERIFY(rig.start());
    const QString path = forbidden ? rig.sim->slavePath() : rig.sim->slavePath() + "-gone";
    if (forbidden)
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);

    ModalAnswerer answerer;
    QString shown;
    answerer.onShown = [&shown](QWidget *box) {
        shown = box->findChild<QLabel *>("qt_msgbox_label")->text();
        // As "nobody" the shared screenshot folder is not writable: a folder of the run's own.
        const QString dir = qEnvironmentVariable("TOUR_SHOTS_DIR");
        if (!dir.isEmpty())
            box->grab().save(dir + "/" + QTest::currentDataTag() + ".png");
    };
    answerer.setDefaultAnswer("OK");
    rig.dialog->findChild<QComboBox *>("serial")->setCurrentText(path);
    rig.dialog->findChild<QPushButton *>("openserial")->click();
    QTRY_VERIFY_WITH_TIMEOUT(rig.codes.contains(LinkCode::OpenFailed), 10000);
    QTRY_VERIFY(!shown.isEmpty());
    QVERIFY2(shown.contains(text), qPrintable(shown));
    QCOMPARE(shown.contains("dialout"), forbidden);
    QVERIFY(shown.contains(path));
    // The worker publishes the port's error with its open failure.
    QCOMPARE(ulong(m_parameter._modbus.PortError.load()), forbidden ? ulong(E_PERMISSION_DENIED) : ulong(E_NO_ERROR));
    QVERIFY(rig.dialog->findChild<QPushButton *>("openserial")->isEnabled());
}

QTEST_MAIN(tst_PortPermission)
#include "tst_portpermission.moc"
