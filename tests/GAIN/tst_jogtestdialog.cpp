// The JOG test dialog against the simulated drive, through the serial settings dialog: showing
// it, servo on, holding and releasing the run buttons, closing and showing it again.

// Presses go through the window system, as a mouse makes them: a run button acts only while the
// mouse button is down.
#define QTEST_QPA_MOUSE_HANDLING

#include "GAIN/jogtest.h"
#include "gainrig.h"
#include "serial/linkcode.h"
#include "../para/catalogue_fixture.h"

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
    void speedOutsideItsRangeIsRefused();
    void goingAwaySwitchesTheServoOff_data();
    void goingAwaySwitchesTheServoOff();
    void refusedServoOffIsRepeated();
    void earlierEchoDoesNotEndTheServoOff();
    void closedPortEndsTheTrial();
    void silentDriveGetsTheServoOffWhenItAnswers();
    void pulledCableOwesTheServoOffToTheNextOpen();

private:
    // Shows the dialog, switches the servo on and holds the left run button until the drive turns.
    bool turnLeft(JogTest &dlg);

    GainRig rig;
};

bool tst_jogtestdialog::turnLeft(JogTest &dlg)
{
    dlg.show();
    QTest::mouseClick(dlg.findChild<QRadioButton *>("radioButton_EnaOn"), Qt::LeftButton);
    QTest::mousePress(dlg.findChild<QPushButton *>("pushButton_L"), Qt::LeftButton);
    return TestSupport::waitUntil([&] { return rig.sim->registerValue(0x1202) == 0x11; }, 20000);
}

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

    // A new speed goes out at the next press.
    auto *speed = dlg.findChild<QLineEdit *>("lineEdit_JogV");
    speed->clear();
    QTest::keyClicks(speed, "1500");
    from = rig.logSize();
    QTest::mousePress(right, Qt::LeftButton);
    QVERIFY(TestSupport::waitUntil([&] { return jogWrites(rig, from).contains({0x0604, 1500}); }, 20000));
    QVERIFY(jogWrites(rig, from).contains({0x1202, 0x21}));
    QTest::mouseRelease(right, Qt::LeftButton);

    // Closing stops the writes; showing again selects OFF and writes 0x80 once more.
    from = rig.logSize();
    dlg.close();
    QVERIFY(!jog.ServoOn);
    QCOMPARE(jog.Direction.load(), 0);
    QVERIFY(off->isChecked());
    // The servo off goes out in the cycle under way or in the next one, whichever step comes first.
    QVERIFY(TestSupport::waitUntil([&] { return jogWrites(rig, from).contains({0x1202, 0x80}); }, 20000));
    QVERIFY(rig.waitForCycles(1));
    from = rig.logSize();
    QVERIFY(rig.waitForCycles(2));
    QVERIFY(jogWrites(rig, from).isEmpty());
    dlg.show();
    QVERIFY(off->isChecked());
    QCOMPARE(speed->text(), QString("1500"));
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

void tst_jogtestdialog::goingAwaySwitchesTheServoOff_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("held");
    QTest::newRow("Esc while turning") << "esc" << true;
    QTest::newRow("Esc enabled") << "esc" << false;
    QTest::newRow("close button") << "close" << false;
    QTest::newRow("hidden by its owner") << "hide" << true;
    QTest::newRow("OFF while turning") << "off" << true;
    QTest::newRow("OFF enabled") << "off" << false;
}

// However the dialog goes away, and when OFF is chosen, the drive gets servo off (0x1202 = 0x80) after the last enable
// word, and nothing enables it again; shown again, the switch says OFF.
void tst_jogtestdialog::goingAwaySwitchesTheServoOff()
{
    QFETCH(QString, how);
    QFETCH(bool, held);
    JogTest dlg(rig.dialog);
    dlg.show();
    auto *on = dlg.findChild<QRadioButton *>("radioButton_EnaOn");
    auto *off = dlg.findChild<QRadioButton *>("radioButton_EnaOff");
    auto *right = dlg.findChild<QPushButton *>("pushButton_R");
    QTest::mouseClick(on, Qt::LeftButton);
    int from = rig.logSize();
    if (held)
        QTest::mousePress(right, Qt::LeftButton);
    const QPair<int, int> enableWord{0x1202, held ? 0x21 : 1};
    QVERIFY(TestSupport::waitUntil([&] { return jogWrites(rig, from).contains(enableWord); }, 20000));

    from = rig.logSize();
    if (how == "esc")
        QTest::keyClick(&dlg, Qt::Key_Escape);
    else if (how == "close")
        dlg.close();
    else if (how == "off")
        QTest::mouseClick(off, Qt::LeftButton);
    else
        dlg.hide();
    QCOMPARE(dlg.isVisible(), how == "off");
    QVERIFY(!jog.ServoOn);
    QCOMPARE(jog.ButtonReleased.load(), quint8(1));
    QVERIFY(off->isChecked() && !on->isChecked());

    QVERIFY(TestSupport::waitUntil([&] { return rig.sim->registerValue(0x1202) == 0x80; }, 20000));
    // The servo off waits for no status pass.
    const int statusFirst = rig.statusRequestsBeforeWrite(0x1202, 0x80, from);
    QVERIFY2(statusFirst >= 0 && statusFirst <= 1, qPrintable(QString::number(statusFirst)));
    QVERIFY(rig.waitForCycles(2));
    const QList<QPair<int, int>> w = jogWrites(rig, from);
    const int offAt = w.indexOf({0x1202, 0x80});
    QVERIFY(offAt >= 0);
    for (int i = offAt; i < w.size(); ++i)
        QCOMPARE(w[i], qMakePair(0x1202, 0x80));

    dlg.show();
    QVERIFY(off->isChecked() && !on->isChecked());
}

// A servo off the drive does not take is written again until it is echoed.
void tst_jogtestdialog::refusedServoOffIsRepeated()
{
    JogTest dlg(rig.dialog);
    int from = rig.logSize();
    dlg.show();
    // The word the showing sends is through first: its echo must not count for the refused off.
    QVERIFY(TestSupport::waitUntil([&] { return rig.sim->registerValue(0x1202) == 0x80; }, 20000));
    QVERIFY(rig.waitForCycles(1));
    QTest::mouseClick(dlg.findChild<QRadioButton *>("radioButton_EnaOn"), Qt::LeftButton);
    from = rig.logSize();
    QVERIFY(TestSupport::waitUntil([&] { return jogWrites(rig, from).contains({0x1202, 1}); }, 20000));

    rig.sim->exceptionOn(0x1202, 6);
    from = rig.logSize();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(TestSupport::waitUntil([&] { return jogWrites(rig, from).count({0x1202, 0x80}) >= 2; }, 30000));
    const QList<QPair<int, int>> w = jogWrites(rig, from);
    QVERIFY(!w.mid(w.indexOf({0x1202, 0x80})).contains({0x1202, 1}));

    rig.sim->clearFaults();
    QVERIFY(TestSupport::waitUntil([&] { return rig.sim->registerValue(0x1202) == 0x80; }, 30000));
    QVERIFY(rig.waitForCycles(3));
    from = rig.logSize();
    QVERIFY(rig.waitForCycles(3));
    QVERIFY(jogWrites(rig, from).isEmpty());
}

// An echo of an earlier servo off that arrives after Esc is not the drive taking this one: the
// servo off is written again until the drive echoes it.
void tst_jogtestdialog::earlierEchoDoesNotEndTheServoOff()
{
    JogTest dlg(rig.dialog);
    dlg.show();
    QVERIFY(TestSupport::waitUntil([&] { return rig.sim->registerValue(0x1202) == 0x80; }, 20000));
    QTest::mouseClick(dlg.findChild<QRadioButton *>("radioButton_EnaOn"), Qt::LeftButton);
    int from = rig.logSize();
    QVERIFY(TestSupport::waitUntil([&] { return jogWrites(rig, from).contains({0x1202, 1}); }, 20000));

    rig.sim->exceptionOn(0x1202, 6);
    from = rig.logSize();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    // The late echo of the servo off the showing sent.
    emit rig.dialog->myThread->Wresponse(QByteArray(), 0x1202, 0x80);
    QVERIFY(TestSupport::waitUntil([&] { return jogWrites(rig, from).contains({0x1202, 0x80}); }, 30000));

    rig.sim->clearFaults();
    QVERIFY(TestSupport::waitUntil([&] { return rig.sim->registerValue(0x1202) == 0x80; }, 30000));
}

// Closing the port mid-run ends the trial: the drive gets servo off, echoed, before the port
// goes; the switch shows OFF and the next link gets no enable word.
void tst_jogtestdialog::closedPortEndsTheTrial()
{
    JogTest dlg(rig.dialog);
    QVERIFY(turnLeft(dlg));
    auto *off = dlg.findChild<QRadioButton *>("radioButton_EnaOff");
    int from = rig.logSize();

    rig.dialog->findChild<QPushButton *>("close")->click();
    QVERIFY(TestSupport::waitUntil([&] { return off->isChecked(); }, 20000));
    QVERIFY(!jog.ServoOn);
    QVERIFY(!jog.EnterRequest);
    QCOMPARE(int(rig.sim->registerValue(0x1202)), 0x80);
    const QVector<DriveSim::Request> words = rig.writes(0x1202);
    QVERIFY(words.last().answered && !words.last().exception);

    rig.codes.clear();
    QVERIFY(rig.open());
    from = rig.logSize();
    QVERIFY(rig.waitForCycles(2));
    QVERIFY(jogWrites(rig, from).isEmpty());
}

// A drive that falls silent mid-run and answers again on the same port: the window shows OFF at
// the loss, and the first thing the drive gets once it answers is the servo off; no run word set
// before the silence follows.
void tst_jogtestdialog::silentDriveGetsTheServoOffWhenItAnswers()
{
    JogTest dlg(rig.dialog);
    QVERIFY(turnLeft(dlg));
    auto *off = dlg.findChild<QRadioButton *>("radioButton_EnaOff");

    rig.sim->muteFor(1000000);
    QVERIFY(TestSupport::waitUntil([&] { return rig.codes.contains(LinkCode::Lost); }, 60000));
    QVERIFY(off->isChecked());
    QVERIFY(!jog.ServoOn);
    const int back = rig.logSize();
    rig.sim->clearFaults();
    QVERIFY(TestSupport::waitUntil([&] { return rig.codes.contains(LinkCode::Restored); }, 30000));
    QVERIFY(TestSupport::waitUntil([&] { return rig.sim->registerValue(0x1202) == 0x80; }, 20000));
    QVERIFY(rig.waitForCycles(2));
    QVector<DriveSim::Request> writes;
    for (const DriveSim::Request &r : rig.sim->requests().mid(back))
        if (r.answered && r.function == 0x06)
            writes << r;
    QVERIFY(!writes.isEmpty());
    QCOMPARE(int(writes.first().address), 0x1202);
    QCOMPARE(int(writes.first().value), 0x80);
    for (const auto &w : jogWrites(rig, back))
        QCOMPARE(w, qMakePair(0x1202, 0x80));
}

// The cable pulled mid-run: the window shows OFF; the next open writes the servo off the drive
// is owed, and no enable word.
void tst_jogtestdialog::pulledCableOwesTheServoOffToTheNextOpen()
{
    JogTest dlg(rig.dialog);
    QVERIFY(turnLeft(dlg));
    auto *off = dlg.findChild<QRadioButton *>("radioButton_EnaOff");

    // The settings dialog's box about the lost port, then the settings dialog itself.
    ModalAnswerer answerer;
    answerer.answer("OK");
    answerer.answer("");
    rig.sim->hangUp();
    QVERIFY(TestSupport::waitUntil([&] { return rig.codes.contains(LinkCode::DeviceGone); }, 20000));
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 20000);
    QVERIFY(TestSupport::waitUntil([&] { return off->isChecked(); }, 20000));
    // The settings dialog closes the gone port; a user sees it closed before opening again.
    QVERIFY(TestSupport::waitUntil([&] { return rig.codes.contains(LinkCode::Closed); }, 20000));
    QTest::mouseRelease(dlg.findChild<QPushButton *>("pushButton_L"), Qt::LeftButton);
    QVERIFY(rig.sim->start());
    rig.codes.clear();
    const int from = rig.logSize();
    // The same program plugged back: its settings dialog opens the drive's new port.
    QVERIFY(rig.DriveRig::open());
    QVERIFY(TestSupport::waitUntil([&] { return rig.sim->registerValue(0x1202) == 0x80; }, 20000));
    QVERIFY(rig.waitForCycles(2));
    for (const auto &w : jogWrites(rig, from))
        QCOMPARE(w, qMakePair(0x1202, 0x80));
}

void tst_jogtestdialog::speedOutsideItsRangeIsRefused()
{
    // The catalogue gives the JOG speed P0604 the range 0..6000 rpm.
    CatalogueFixture::connectFresh();
    JogTest dlg(rig.dialog);
    dlg.show();
    ModalAnswerer answerer;
    answerer.setDefaultAnswer("OK");
    const QString refusal = "警告：|JOG运行速度设置超出范围（0~6000 rpm），请重新输入！";
    auto *speed = dlg.findChild<QLineEdit *>("lineEdit_JogV");
    auto *left = dlg.findChild<QPushButton *>("pushButton_L");

    // Leaving the field with a speed out of range: refused, the speed in force shown again.
    for (const char *entry : {"70000", "6001", "-5"}) {
        speed->clear();
        QTest::keyClicks(speed, entry);
        QMetaObject::invokeMethod(speed, "editingFinished");
        QTRY_COMPARE(answerer.seen().value(answerer.seen().size() - 1), refusal);
        QCOMPARE(speed->text(), QString("300"));
        QCOMPARE(jog.Speed.load(), 300);
    }

    // Pressing a run button straight after typing 70000: no run, and the release says why.
    // Before, 70000 went out as 4464 rpm (its low 16 bits).
    QTest::mouseClick(dlg.findChild<QRadioButton *>("radioButton_EnaOn"), Qt::LeftButton);
    speed->clear();
    QTest::keyClicks(speed, "70000");
    const int seen = answerer.seen().size();
    int from = rig.logSize();
    QTest::mousePress(left, Qt::LeftButton);
    QCOMPARE(jog.ButtonChanged.load(), quint8(0));
    QVERIFY(rig.waitForCycles(2));
    QTest::mouseRelease(left, Qt::LeftButton);
    QTRY_COMPARE(answerer.seen().size(), seen + 1);
    QCOMPARE(answerer.seen().last(), refusal);
    QCOMPARE(speed->text(), QString("300"));
    for (const auto &w : jogWrites(rig, from))
        QVERIFY2(w.first != 0x0604 && w.second != 0x11, qPrintable(QString::number(w.second)));

    // A refused press followed by OFF (which lets the button go) leaves nothing behind: the next
    // run, at the top of the range, is let go of as usual.
    speed->clear();
    QTest::keyClicks(speed, "9000");
    QTest::mousePress(left, Qt::LeftButton);
    QTest::mouseClick(dlg.findChild<QRadioButton *>("radioButton_EnaOff"), Qt::LeftButton);
    QTest::mouseRelease(left, Qt::LeftButton);
    QVERIFY(!jog.ServoOn);
    QTest::mouseClick(dlg.findChild<QRadioButton *>("radioButton_EnaOn"), Qt::LeftButton);
    speed->clear();
    QTest::keyClicks(speed, "6000");
    from = rig.logSize();
    QTest::mousePress(left, Qt::LeftButton);
    QVERIFY(TestSupport::waitUntil([&] { return jogWrites(rig, from).contains({0x0604, 6000}); }, 20000));
    QTest::mouseRelease(left, Qt::LeftButton);
    QCOMPARE(jog.ButtonReleased.load(), quint8(1));
    dlg.close();
    data_sql::closeDB();
}

QTEST_MAIN(tst_jogtestdialog)
#include "tst_jogtestdialog.moc"
