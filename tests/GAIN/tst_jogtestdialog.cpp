// The JOG test dialog against the simulated drive, through the serial settings dialog: showing
// it, servo on, holding and releasing the run buttons, closing and showing it again.

#include "GAIN/jogtest.h"
#include "gainrig.h"

#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace
{
JOG_PARA &jog = m_parameter._Jog;

// Values written to the JOG word 0x1202 and the JOG speed 0x0604, in order, from log index on.
QList<QPair<int, int>> jogWrites(const GainRig &rig, int from)
{
    QList<QPair<int, int>> out;
    const QVector<DriveSim::Request> log = rig.sim->requests();
    for (int i = from; i < log.size(); ++i)
        if (log[i].function == 0x06 && (log[i].address == 0x1202 || log[i].address == 0x0604))
            out.append({log[i].address, log[i].value});
    return out;
}
} // namespace

class tst_jogtestdialog : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(rig.open()); }
    void cleanup() { rig.stop(); }

    void servoOnHoldAndReleaseReachTheDrive();
    void runButtonsNeedTheServoOn();
    void hidingWhileHeldReleases();

private:
    GainRig rig;
};

void tst_jogtestdialog::servoOnHoldAndReleaseReachTheDrive()
{
    JogTest dlg(rig.dialog);
    QCOMPARE(jog.Speed.load(), 300);
    auto *on = dlg.findChild<QRadioButton *>("radioButton_EnaOn");
    auto *off = dlg.findChild<QRadioButton *>("radioButton_EnaOff");
    auto *left = dlg.findChild<QPushButton *>("pushButton_L");
    auto *right = dlg.findChild<QPushButton *>("pushButton_R");
    QVERIFY(off->isChecked());
    for (const char *image : {"testrunLoff", "testrunLon", "testrunRoff", "testrunRon"})
        QCOMPARE(QPixmap(QString(":/icon/qrc/image/%1.png").arg(image)).size(), QSize(150, 150));
    QCOMPARE(left->iconSize(), QSize(80, 80));
    const qint64 atRest = left->icon().cacheKey();

    // Showing it writes the JOG word 0x80 once; with the servo off nothing else follows.
    int from = rig.logSize();
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY(TestSupport::waitUntil([&] { return !jogWrites(rig, from).isEmpty(); }, 20000));
    QVERIFY(rig.waitForCycles(2));
    QCOMPARE(jogWrites(rig, from), (QList<QPair<int, int>>{{0x1202, 0x80}}));

    // Servo on: every pass writes 1 twice, no speed.
    QTest::mouseClick(on, Qt::LeftButton);
    QVERIFY(jog.ServoOn);
    QVERIFY(!off->isChecked());
    QVERIFY(rig.waitForCycles(1));
    from = rig.logSize();
    QVERIFY(rig.waitForCycles(2));
    QList<QPair<int, int>> w = jogWrites(rig, from);
    QVERIFY(w.size() >= 2);
    for (const auto &p : w)
        QCOMPARE(p, qMakePair(0x1202, 1));

    // Holding the left button: 0x11, the speed, 0x11; then 0x11 twice a pass.
    from = rig.logSize();
    QTest::mousePress(left, Qt::LeftButton);
    QCOMPARE(jog.Direction.load(), 1);
    QVERIFY(left->icon().cacheKey() != atRest);
    QVERIFY(TestSupport::waitUntil([&] { return jogWrites(rig, from).contains({0x0604, 300}); }, 20000));
    QVERIFY(rig.waitForCycles(2));
    w = jogWrites(rig, from);
    const int speedAt = w.indexOf({0x0604, 300});
    QVERIFY(speedAt >= 1);
    QCOMPARE(w[speedAt - 1], qMakePair(0x1202, 0x11));
    QCOMPARE(w[speedAt + 1], qMakePair(0x1202, 0x11));
    for (int i = speedAt + 2; i < w.size(); ++i)
        QCOMPARE(w[i], qMakePair(0x1202, 0x11));
    QCOMPARE(w.count({0x0604, 300}), 1);
    TestSupport::saveShot(&dlg, "jogtest_held.png");

    // Released: back to 1, no speed written.
    QTest::mouseRelease(left, Qt::LeftButton);
    QVERIFY(rig.waitForCycles(1));
    from = rig.logSize();
    QVERIFY(rig.waitForCycles(2));
    w = jogWrites(rig, from);
    QVERIFY(!w.isEmpty());
    for (const auto &p : w)
        QCOMPARE(p, qMakePair(0x1202, 1));

    // A negative speed goes out as its 16-bit two's complement at the next press.
    auto *speed = dlg.findChild<QLineEdit *>("lineEdit_JogV");
    speed->clear();
    QTest::keyClicks(speed, "-5");
    QCOMPARE(jog.Speed.load(), -5);
    from = rig.logSize();
    QTest::mousePress(right, Qt::LeftButton);
    QVERIFY(TestSupport::waitUntil([&] { return jogWrites(rig, from).contains({0x0604, 0xFFFB}); }, 20000));
    QVERIFY(jogWrites(rig, from).contains({0x1202, 0x21}));
    QTest::mouseRelease(right, Qt::LeftButton);

    // Closing stops the writes; showing again selects OFF and writes 0x80 once more.
    dlg.close();
    QVERIFY(!jog.ServoOn);
    QCOMPARE(jog.Direction.load(), 0);
    QVERIFY(off->isChecked());
    QVERIFY(rig.waitForCycles(1));
    from = rig.logSize();
    QVERIFY(rig.waitForCycles(2));
    QVERIFY(jogWrites(rig, from).isEmpty());
    dlg.show();
    QVERIFY(off->isChecked());
    QCOMPARE(speed->text(), QString("-5"));
    QVERIFY(TestSupport::waitUntil([&] { return jogWrites(rig, from).contains({0x1202, 0x80}); }, 20000));
}

void tst_jogtestdialog::runButtonsNeedTheServoOn()
{
    JogTest dlg(rig.dialog);
    dlg.show();
    ModalAnswerer answerer;
    answerer.answer("OK");
    auto *left = dlg.findChild<QPushButton *>("pushButton_L");
    QTest::mousePress(left, Qt::LeftButton);
    QCOMPARE(jog.ButtonChanged.load(), quint8(0));
    QCOMPARE(jog.Direction.load(), 0);
    QTest::mouseRelease(left, Qt::LeftButton);
    QTRY_COMPARE(answerer.pending(), 0);
    QCOMPARE(answerer.seen().value(0), QString("JOG试运行|请先进行伺服使能！"));
    QCOMPARE(jog.ButtonChanged.load(), quint8(0));
    QCOMPARE(jog.ButtonReleased.load(), quint8(1));
    QVERIFY(!jog.ServoOn);
}

void tst_jogtestdialog::hidingWhileHeldReleases()
{
    JogTest dlg(rig.dialog);
    dlg.show();
    QTest::mouseClick(dlg.findChild<QRadioButton *>("radioButton_EnaOn"), Qt::LeftButton);
    auto *right = dlg.findChild<QPushButton *>("pushButton_R");
    const int from = rig.logSize();
    QTest::mousePress(right, Qt::LeftButton);
    QVERIFY(TestSupport::waitUntil([&] { return jogWrites(rig, from).contains({0x1202, 0x21}); }, 20000));

    // Esc hides the dialog without a close: the held button is let go all the same.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(jog.ButtonReleased.load(), quint8(1));
    QVERIFY(rig.waitForCycles(1));
    const int after = rig.logSize();
    QVERIFY(rig.waitForCycles(1));
    const QList<QPair<int, int>> w = jogWrites(rig, after);
    QVERIFY(!w.isEmpty());
    QVERIFY(!w.contains({0x1202, 0x21}));
}

QTEST_MAIN(tst_jogtestdialog)
#include "tst_jogtestdialog.moc"
