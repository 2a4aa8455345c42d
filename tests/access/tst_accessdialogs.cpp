// The access-level dialog turning the drive's password bits into the page's access flags, and the
// motor-model dialog's watch, password and burn against the simulated drive.
#include <QtTest>

#include "../para/pagefixture.h"
#include "access/motorconfig.h"
#include "access/paramode.h"
#include "driverig.h"
#include "fulldrive.h"
#include "textfit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTimer>

using namespace PageFixture;

namespace {
// An icon does not tell which file it came from, so both are rendered at 16 pixels and compared as
// images.
bool showsIcon(QPushButton *button, const char *path)
{
    return button->icon().pixmap(16).toImage() == QIcon(path).pixmap(16).toImage();
}

const char kLock[] = ":/icon/qrc/image/lock.png";
const char kUnlock[] = ":/icon/qrc/image/Unclock.png";
} // namespace

class tst_accessdialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initParaResources(); }

    // The word holds one bit per level: 1 developer, 2 user, 4 manufacturer. The two "missing"
    // rows set both other bits (3 = 1 + 2, 6 = 2 + 4), so a check for a nonzero word, or for the
    // wrong bit, would fail them. The box column is the title and the text joined by a bar.
    void levelsUnlockOnlyWithTheDrivesBit_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("factory");
        QTest::addColumn<bool>("developer");
        QTest::newRow("manufacturer yes") << "pushButton_4" << 4 << "Yes"
                                          << "提示|检测到厂家密码正确，是否解锁？" << true << false;
        QTest::newRow("manufacturer no") << "pushButton_4" << 4 << "No"
                                         << "提示|检测到厂家密码正确，是否解锁？" << false << false;
        QTest::newRow("manufacturer missing")
            << "pushButton_4" << 3 << "Yes" << "提示|检测到用户密码错误，请确认密码正确后操作！"
            << false << false;
        QTest::newRow("developer yes") << "pushButton_5" << 1 << "Yes"
                                       << "提示|检测到开发者密码正确，是否解锁？" << false << true;
        QTest::newRow("developer missing")
            << "pushButton_5" << 6 << "Yes" << "提示|检测到开发者密码错误，请确认密码正确后操作！"
            << false << false;
    }

    void levelsUnlockOnlyWithTheDrivesBit()
    {
        QFETCH(QString, button);
        QFETCH(int, word);
        QFETCH(QString, answer);
        QFETCH(QString, box);
        QFETCH(bool, factory);
        QFETCH(bool, developer);
        // A level unlocked before is locked again by a refusal or a No.
        m_parameter._Access.FactoryMode = button == "pushButton_4" && !factory;
        // The pressed level starts as the opposite of what the row expects. For "manufacturer no"
        // FactoryMode starts true and must end false; for "manufacturer yes" it starts false and
        // must end true. A click that did nothing would therefore fail each row.
        m_parameter._Access.DeveloperMode = button == "pushButton_5" && !developer;
        m_parameter._Access.PassWordState = quint16(word);

        ParaMode dialog;
        QSignalSpy flash(&dialog, &ParaMode::tableFlash);
        auto *pressed = dialog.findChild<QPushButton *>(button);
        ModalAnswerer answerer;
        // The answer is set before the click because the box opens and closes within it; the
        // checks below run straight after click() returns.
        answerer.answer(answer);
        pressed->click();
        QCOMPARE(answerer.seen(), QStringList{box});
        QCOMPARE(m_parameter._Access.FactoryMode, factory);
        QCOMPARE(m_parameter._Access.DeveloperMode, developer);
        // The signal is due once in each row, also after a No or a refusal, since those can take a
        // level away and the page must then hide rows again.
        QCOMPARE(flash.count(), 1);
        // No row expects both flags, so either one being true means the pressed button's own level
        // is open.
        QVERIFY(showsIcon(pressed, factory || developer ? kUnlock : kLock));
    }

    // The user level has no flag of its own here: the button changes its icon and shows a box, but
    // neither touches the two access flags nor asks the page to refilter.
    void userModeOnlyReports()
    {
        m_parameter._Access.FactoryMode = false;
        m_parameter._Access.DeveloperMode = false;
        ParaMode dialog;
        QSignalSpy flash(&dialog, &ParaMode::tableFlash);
        auto *user = dialog.findChild<QPushButton *>("pushButton_3");
        ModalAnswerer answerer;
        // One answer for each of the two boxes, queued ahead of the clicks.
        answerer.answer("Yes");
        answerer.answer("Yes");
        m_parameter._Access.PassWordState = 2;
        user->click();
        QVERIFY(showsIcon(user, kUnlock));
        // 5 = 1 + 4 has the developer and manufacturer bits but not the user bit, so the higher
        // levels do not stand in for it.
        m_parameter._Access.PassWordState = 5;
        user->click();
        QVERIFY(showsIcon(user, kLock));
        QCOMPARE(answerer.seen(), (QStringList{"提示|检测到用户密码正确，自动解锁",
                                               "提示|检测到用户密码错误，请确认密码正确后操作！"}));
        QCOMPARE(flash.count(), 0);
        QVERIFY(!m_parameter._Access.FactoryMode && !m_parameter._Access.DeveloperMode);
    }

    void unlockingRefiltersThePage()
    {
        std::unique_ptr<parawidget> page(loadedPage());
        ParaMode dialog;
        // This closes the path under test: the click sets DeveloperMode, tableFlash reaches the
        // page in the same thread, and the rows are filtered anew before click() returns.
        connect(&dialog, &ParaMode::tableFlash, page.get(), &parawidget::tableFlash);
        QVERIFY(clickTree(page.get(), "参数一览表"));
        // This needs DeveloperMode to be false on entry, as the test before leaves it.
        QVERIFY(!visibleNumbers(page.get()).contains("P0D00"));
        m_parameter._Access.PassWordState = 1;
        ModalAnswerer answerer;
        answerer.answer("Yes");
        dialog.findChild<QPushButton *>("pushButton_5")->click();
        QVERIFY(visibleNumbers(page.get()).contains("P0D00"));
        // The page is destroyed before the database is closed. The flag is then put back, because
        // m_parameter is shared by the tests in this process.
        page.reset();
        data_sql::closeDB();
        m_parameter._Access.DeveloperMode = false;
    }

    void motorModelIsBurntWithTheManufacturerLevel()
    {
        // Clears what an earlier test may have left: a level already open would skip the password
        // part, and an alarm or an enabled servo would block the burn.
        m_parameter._Access.PassWordState = 0;
        m_parameter._Access.MotorWriteStep = 0;
        m_parameter._Alarm.CurAlarm = 0;
        m_parameter._ServoState.ServoStatus = 0;
        DriveRig rig;
        FullDrive *drive = rig.start<FullDrive>();
        QVERIFY(drive);
        drive->status.setMotorCode(3);
        drive->sim.setRegister(0x2F3F, 2); // user level only
        MotorConfig dialog;
        // Connected before the port is opened, so the first motor number is not missed. It is
        // queued so that the slot, which updates widgets, runs in the dialog's thread.
        connect(rig.dialog->myThread, &MyThread::MotorID, &dialog, &MotorConfig::currentMotorID,
                Qt::QueuedConnection);
        QVERIFY(rig.open());
        // Waits until the 2 set in the simulated drive has been read over the line into
        // m_parameter; the dialog opened below judges the level from there.
        QTRY_COMPARE_WITH_TIMEOUT(m_parameter._Access.PassWordState.load(), quint16(2), 20000);

        auto *log = dialog.findChild<QTextBrowser *>("textBrowser");
        auto *burn = dialog.findChild<QPushButton *>("pushButton_2");
        auto *password = dialog.findChild<QLineEdit *>("lineEdit");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        dialog.show();
        // The motor models are read whole.
        QCOMPARE(TextFit::cutTexts(&dialog).join("\n"), QString());
        // Checked before and after the dialog has reported the user level, so the button neither
        // starts enabled nor becomes enabled by that report.
        QVERIFY(!burn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("普通用户模式"), 10000);
        QVERIFY(!burn->isEnabled());

        ModalAnswerer answerer;
        answerer.answer("Yes");
        dialog.findChild<QPushButton *>("pushButton")->click();
        QCOMPARE(answerer.seen(), QStringList{"提示：|密码不能为空！"});
        QTest::keyClicks(password, "33a33");
        QCOMPARE(password->text(), QString("3333")); // digits only
        dialog.findChild<QPushButton *>("pushButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("检测到当前伺服模式为厂家模式，满足烧录权限。"),
                                 20000);
        QVERIFY(burn->isEnabled());
        // Model 3 is the motor code given to the simulated drive above. On a timeout the whole log
        // is printed.
        QTRY_VERIFY2_WITH_TIMEOUT(log->toPlainText().contains("当前伺服电机型号：3-80ST-M02430 750W"),
                                  qPrintable(log->toPlainText()), 20000);

        auto *models = dialog.findChild<QComboBox *>("comboBox");
        QCOMPARE(models->count(), 18);
        // The digits before the dash are the motor code, so choosing the entry "101-" has to end
        // in 101 being written.
        models->setCurrentIndex(models->findText("101-", Qt::MatchStartsWith));
        // Remembers how many requests came before the burn, so earlier traffic is left out of the
        // comparison.
        const int from = drive->sim.requests().size();
        burn->click();
        QVERIFY(!burn->isEnabled() && !models->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("读取伺服电机型为：101-40ST-M00330 100W"),
                                 30000);
        QVERIFY(models->isEnabled());
        QList<QPair<int, int>> writes;
        const auto requests = drive->sim.requests();
        // Reads go on between the burn's steps, so only single-register writes (function 0x06) to
        // the three addresses involved are kept, in the order they arrived.
        for (int i = from; i < requests.size(); ++i)
            if (requests[i].function == 0x06 && QList<int>{0x0014, 0x0001, 0x1200}.contains(requests[i].address))
                writes << qMakePair(int(requests[i].address), int(requests[i].value));
        // The order counts: 2 goes to 0x0014 before the motor code and 1 after it, and 0x1200
        // comes last. Later writes to these addresses are ignored, while fewer than four fail the
        // comparison.
        QCOMPARE(writes.mid(0, 4), (QList<QPair<int, int>>{{0x0014, 2}, {0x0001, 101}, {0x0014, 1},
                                                           {0x1200, 1}}));
        dialog.close();
    }

    void encoderFaultAndEnabledServoBlockTheBurn()
    {
        MotorConfig dialog;
        // With the manufacturer bit (4) set, the password is no obstacle, so the alarm and the
        // servo state alone hold back the burn. No rig is started, so the values stay as set by
        // hand.
        m_parameter._Alarm.CurAlarm = 41;
        m_parameter._ServoState.ServoStatus = 2;
        m_parameter._Access.PassWordState = 4;
        auto *log = dialog.findChild<QTextBrowser *>("textBrowser");
        dialog.show();
        // The dialog's own 1 s timer looks at the drive's state; its tick reaches the dialog
        // queued, so a call queued after the tick runs once the dialog has looked.
        QTimer *ticks = nullptr;
        // Looks at direct children only, which leaves out timers belonging to the widgets inside
        // the dialog.
        for (QTimer *t : dialog.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
            if (t->interval() == 1000)
                ticks = t;
        QVERIFY(ticks);
        // Returns true once a new tick has come and the dialog has handled it; false if no tick
        // comes within ten seconds, ten times the interval.
        auto nextTickServed = [ticks] {
            QSignalSpy tick(ticks, &QTimer::timeout);
            if (!tick.wait(10000))
                return false;
            return TestSupport::passedBy(qApp, 10000);
        };
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("伺服使能状态"), 10000);
        // One more look with both causes still present: the log compared below has to hold each
        // refusal once, not once per tick.
        QVERIFY(nextTickServed());
        m_parameter._Alarm.CurAlarm = 0;
        m_parameter._ServoState.ServoStatus = 0;
        // One look with both causes gone, which must neither lift the refusals nor add a line.
        QVERIFY(nextTickServed());
        // Both refusals hold until the dialog is shown again.
        QCOMPARE(log->toPlainText().split('\n'),
                 (QStringList{"检测到伺服编码器故障，禁止烧录！！！ ",
                              "检测到伺服使能状态中，禁止烧录！！！ "}));
        QVERIFY(!dialog.findChild<QPushButton *>("pushButton_2")->isEnabled());
        // Closing and showing again starts the check afresh; with the causes cleared it now gets
        // as far as reporting the manufacturer level.
        dialog.close();
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("厂家模式"), 10000);
        dialog.close();
        m_parameter._Access.PassWordState = 0;
    }
};

QTEST_MAIN(tst_accessdialogs)
#include "tst_accessdialogs.moc"
