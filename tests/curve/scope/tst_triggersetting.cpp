// The trigger dialog: object lists from the channel set-up and the terminal functions, trigger
// words, field checks, OK/cancel hand-over and the settings file.

#include "curve/triggersetting.h"
#include "System/apppath.h"
#include "serial/parameter.h"
#include "testsupport.h"
#include "textfit.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Runs the trigger dialog against the global m_parameter. A test puts channel sources there, shows
// the dialog so that its lists follow them, sets the widgets and presses OK, then compares the
// trigger words the dialog left in ScopeData. Because that state is global and the dialog reads
// its settings file when it is constructed, init() resets both before building the dialog. Two
// tests also rebuild the dialog by hand to see what it takes from the file.
class tst_TriggerSetting : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void triggerWords_data();
    void triggerWords();
    void objectListsFollowChannelsAndTerminals();
    void okHandsOverTheHeldWords();
    void levelAndPositionChecks();
    void okRefusesTypedValuesOutOfRange();
    void triggerBExtendsTheConditionList();
    void channelChangeResetsEverything();
    void settingsFileRoundTrip();
    void settingsFileIndexesAreRangeChecked();

private:
    // The names are those of the form: comboBox, comboBox_2 and lineEdit are object, type and
    // level of trigger A; comboBox_3, comboBox_4 and lineEdit_2 the same for B; comboBox_5 is the
    // condition and lineEdit_3 the position in percent.
    QComboBox *combo(const char *name) { return dlg->findChild<QComboBox *>(name); }
    QLineEdit *edit(const char *name) { return dlg->findChild<QLineEdit *>(name); }
    // setText() alone does not emit editingFinished, so the signal is raised by name to run the
    // dialog's field check. Tests that call only setText() stand for text typed without leaving
    // the field.
    void finishEditing(const char *name, const QString &text)
    {
        edit(name)->setText(text);
        QMetaObject::invokeMethod(edit(name), "editingFinished");
    }
    void ok() { dlg->findChild<QPushButton *>("pushButton")->click(); }
    // ScopeData[4] to [9] as one vector: 0 is trigger A's word, 1 its level, 2 trigger B's word, 4
    // the condition and 5 the position in tenths of a percent.
    QVector<qint32> words() const
    {
        QVector<qint32> w;
        for (int i = 4; i < 10; ++i)
            w << m_parameter._DATACURVE.ScopeData[i];
        return w;
    }

    QString dir;
    // Has no parent widget, so cleanup() must delete it; a test that replaces it deletes the old
    // one first.
    TriggerSetting *dlg = nullptr;
};

// Qt Test calls this before each test function and each data row. The directory and the globals
// have to be ready before the dialog is built on the last line, since the constructor already
// loads trigger.ini and writes the channel sources it finds there into m_parameter.
void tst_TriggerSetting::init()
{
    dir = TestSupport::tempDir() + "/" + QString::number(qrand());
    QDir().mkpath(dir + "/curve/config");
    AppPath::setProgramDir(dir);
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    for (int i = 0; i < 4; ++i)
        dc.ChannelIndex[i] = 0;
    for (qint32 &w : dc.ScopeData)
        w = 0;
    dc.ChannelChanged = 0;
    // Filled anew each time because the dialog writes function labels such as "DI1:5" into this
    // shared list. It holds 28 names, 16 terminals and 12 bare numbers, and the item counts below
    // build on that.
    dc.TriggerSourceName = QStringList{"DI1", "DI2", "DI3", "DI4", "DO1", "DO2", "DO3", "DO4", "VDI1", "VDI2",
                                       "VDI3", "VDI4", "VDO1", "VDO2", "VDO3", "VDO4", "17", "18", "19", "20",
                                       "21", "22", "23", "24", "25", "26", "27", "28"};
    m_parameter._ParaTable.CurValue.clear();
    dlg = new TriggerSetting(nullptr);
}

// Also runs after a failed check, which leaves the test function early, so the dialog is freed in
// that case too.
void tst_TriggerSetting::cleanup()
{
    delete dlg;
    dlg = nullptr;
    AppPath::setProgramDir(QString());
}

// The high byte of a word names the object, the low byte the type. Channels count from 1 (channel
// 4, type 1 gives 0x0401). Terminals have a group digit, 1 for DI, 2 for DO, 3 for VDI and 4 for
// VDO, then a number from 0, so DO4 with type 2 gives 0x2302. A function label after the colon
// changes nothing; a bare number, no trigger or a type outside 0 to 4 gives 0.
void tst_TriggerSetting::triggerWords_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("word");
    QTest::newRow("channel 4 falling") << "通道4-反馈速度(rpm)" << 1 << 0x0401;
    QTest::newRow("channel 1 rising") << "通道1-指令转矩(%)" << 0 << 0x0100;
    QTest::newRow("DI2 above") << "DI2" << 3 << 0x1103;
    QTest::newRow("DI1 with function") << "DI1:5" << 4 << 0x1004;
    QTest::newRow("DO4 any edge") << "DO4" << 2 << 0x2302;
    QTest::newRow("VDO1 any edge") << "VDO1" << 2 << 0x4002;
    QTest::newRow("VDI3 rising") << "VDI3" << 0 << 0x3200;
    QTest::newRow("bit 17") << "17" << 0 << 0;
    QTest::newRow("no trigger") << "无触发" << 1 << 0;
    QTest::newRow("type out of range") << "DI1" << 5 << 0;
    QTest::newRow("no type") << "DI1" << -1 << 0;
}

void tst_TriggerSetting::triggerWords()
{
    QFETCH(QString, item);
    QFETCH(int, type);
    QFETCH(int, word);
    QCOMPARE(TriggerWords::triggerWord(item, type), word);
}

void tst_TriggerSetting::objectListsFollowChannelsAndTerminals()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    dc.ChannelIndex[1] = 7; // CH2: commanded torque, range -3000..3000, scale 0.1
    dc.ChannelIndex[3] = 5; // CH4: feedback speed
    dc.ChannelChanged = 1;
    m_parameter._ParaTable.CurValue.insert("P0104", "5");
    // The sources were changed after the dialog was built; showing it is what brings them into the
    // lists.
    dlg->show();

    QComboBox *a = combo("comboBox");
    // "No trigger", the two channels that have a source and the 28 names: 1 + 2 + 28 = 31.
    // Channels without a source take no place, so the index of a terminal moves with the number of
    // channels in use.
    QCOMPARE(a->count(), 31);
    QCOMPARE(a->itemText(0), QString("无触发"));
    QCOMPARE(a->itemText(1), QString("通道2-指令转矩(%)"));
    QCOMPARE(a->itemText(2), QString("通道4-反馈速度(rpm)"));
    QCOMPARE(a->itemText(3), QString("DI1:5"));
    QCOMPARE(a->itemText(4), QString("DI2"));
    QCOMPARE(combo("comboBox_3")->count(), 31);
    // With no object chosen for trigger A there is no type to choose either.
    QVERIFY(!combo("comboBox_2")->isEnabled());

    a->setCurrentIndex(1);
    QCOMPARE(dlg->findChild<QLabel *>("label_13")->text(), QString("×0.10"));
    QCOMPARE(dlg->findChild<QLabel *>("label_5")->text(), QString("-3000~3000"));
    QVERIFY(edit("lineEdit")->isEnabled());
    TestSupport::saveShot(dlg, "trigger_dialog.png");
    QCOMPARE(TextFit::cutTexts(dlg), QStringList());
    // A terminal takes no level.
    a->setCurrentIndex(4);
    QVERIFY(!edit("lineEdit")->isEnabled());
    QCOMPARE(dlg->findChild<QLabel *>("label_13")->text(), QString(" "));
    dlg->hide();

    // The function label stays in the shared list after the parameter has gone.
    m_parameter._ParaTable.CurValue.clear();
    // The list is filled again only on a new show, hence the hide before it.
    dlg->show();
    QCOMPARE(combo("comboBox")->itemText(3), QString("DI1:5"));
    dlg->hide();
}

void tst_TriggerSetting::okHandsOverTheHeldWords()
{
    m_parameter._DATACURVE.ChannelIndex[1] = 7;
    m_parameter._DATACURVE.ChannelIndex[3] = 5;
    dlg->show();
    combo("comboBox")->setCurrentIndex(2); // channel 4
    combo("comboBox_2")->setCurrentIndex(1);
    combo("comboBox_5")->setCurrentIndex(1); // A only
    finishEditing("lineEdit", "120");
    finishEditing("lineEdit_3", "40");
    ok();
    QVERIFY(!dlg->isVisible());
    // Channel 4 with type 1 is 0x0401, the level goes out as typed, condition index 1 becomes 0,
    // and 40 % becomes 400.
    QCOMPARE(words(), (QVector<qint32>{0x0401, 120, 0, 0, 0, 400}));

    // A level typed without Enter is held; it goes out with the next OK.
    dlg->show();
    edit("lineEdit")->setText("77");
    ok();
    QCOMPARE(words()[1], 120);
    dlg->show();
    QCOMPARE(edit("lineEdit")->text(), QString("77"));
    ok();
    QCOMPARE(words()[1], 77);

    // No condition: OK sends no trigger at all.
    dlg->show();
    combo("comboBox_5")->setCurrentIndex(0);
    ok();
    QCOMPARE(words(), (QVector<qint32>{0, 0, 0, 0, 0, 0}));

    // Cancel keeps what the last OK saved.
    dlg->show();
    combo("comboBox")->setCurrentIndex(0);
    dlg->findChild<QPushButton *>("pushButton_2")->click();
    dlg->show();
    // The last OK saved channel 4 together with no condition, so the object returns to index 2
    // while the condition stays at 0 instead of the earlier 1.
    QCOMPARE(combo("comboBox")->currentIndex(), 2);
    QCOMPARE(combo("comboBox_5")->currentIndex(), 0);
    dlg->hide();
}

void tst_TriggerSetting::levelAndPositionChecks()
{
    m_parameter._DATACURVE.ChannelIndex[0] = 7; // -3000..3000
    dlg->show();
    combo("comboBox")->setCurrentIndex(1);
    combo("comboBox_5")->setCurrentIndex(1);

    ModalAnswerer answerer;
    // Both limits themselves are allowed, so neither call may raise a box.
    finishEditing("lineEdit", "-3000");
    finishEditing("lineEdit", "3000");
    QCOMPARE(answerer.seen().size(), 0);
    // The answer is queued first because the message box is modal: finishEditing() does not return
    // until it has been closed.
    answerer.answer("OK");
    finishEditing("lineEdit", "3001");
    QCOMPARE(answerer.seen().value(0), QString("警告：|设定值大于上限,请重新设置！"));
    QCOMPARE(edit("lineEdit")->text(), QString("3000"));
    answerer.answer("OK");
    finishEditing("lineEdit", "-3001");
    QCOMPARE(answerer.seen().value(1), QString("警告：|设定值小于下限,请重新设置！"));
    // The field goes back to the last accepted value. It is not clamped to the nearer limit, which
    // would give -3000 here.
    QCOMPARE(edit("lineEdit")->text(), QString("3000"));
    finishEditing("lineEdit", "abc"); // counts as 0: accepted
    QCOMPARE(answerer.seen().size(), 2);
    QCOMPARE(edit("lineEdit")->text(), QString("abc"));

    finishEditing("lineEdit_3", "100");
    QCOMPARE(answerer.seen().size(), 2);
    answerer.answer("OK");
    finishEditing("lineEdit_3", "101");
    QCOMPARE(answerer.seen().value(2), QString("提示：|请在[0,100]范围内设置！"));
    QCOMPARE(edit("lineEdit_3")->text(), QString("100"));
    answerer.answer("OK");
    finishEditing("lineEdit_3", "-1");
    QCOMPARE(answerer.seen().size(), 4);
    dlg->hide();
}

void tst_TriggerSetting::okRefusesTypedValuesOutOfRange()
{
    // Values typed without Enter reach the drive with the next capture request: OK checks them
    // as leaving the field would, and a refused one keeps the dialog open.
    m_parameter._DATACURVE.ChannelIndex[0] = 7; // -3000..3000
    m_parameter._DATACURVE.ChannelIndex[1] = 5;
    dlg->show();
    combo("comboBox")->setCurrentIndex(1);
    combo("comboBox_3")->setCurrentIndex(2);
    combo("comboBox_5")->setCurrentIndex(2); // A and B
    finishEditing("lineEdit", "100");
    finishEditing("lineEdit_2", "20");
    finishEditing("lineEdit_3", "50");
    ok();
    // The words of a valid set-up, kept to show below that a refused OK changes none of them.
    const QVector<qint32> sent = words();
    QCOMPARE(sent[1], 100);

    ModalAnswerer answerer;
    answerer.setDefaultAnswer("OK");
    struct Case { const char *field; const char *text; const char *box; const char *back; };
    // Each row gives the field, the text typed into it, the box expected and the last accepted
    // value the field must fall back to.
    const Case cases[] = {
        {"lineEdit", "3001", "警告：|设定值大于上限,请重新设置！", "100"},
        {"lineEdit_2", "-70000", "警告：|设定值小于下限,请重新设置！", "20"},
        {"lineEdit_3", "101", "提示：|请在[0,100]范围内设置！", "50"},
        {"lineEdit_3", "-1", "提示：|请在[0,100]范围内设置！", "50"},
    };
    for (const Case &c : cases) {
        dlg->show();
        edit(c.field)->setText(c.text);
        // Boxes add up over the rows, so each row counts from here and expects exactly one more.
        const int before = answerer.seen().size();
        ok();
        QTRY_COMPARE(answerer.seen().size(), before + 1);
        QCOMPARE(answerer.seen().last(), QString(c.box));
        QVERIFY2(dlg->isVisible(), c.text);
        QCOMPARE(edit(c.field)->text(), QString(c.back));
        QCOMPARE(words(), sent);
        dlg->hide();
    }

    // In range, OK goes through; what was typed is held for the next OK.
    dlg->show();
    edit("lineEdit")->setText("-3000");
    ok();
    QVERIFY(!dlg->isVisible());
    dlg->show();
    ok();
    QCOMPARE(words()[1], -3000);
}

void tst_TriggerSetting::triggerBExtendsTheConditionList()
{
    m_parameter._DATACURVE.ChannelIndex[0] = 7;
    dlg->show();
    QComboBox *cond = combo("comboBox_5");
    combo("comboBox")->setCurrentIndex(1);
    // Without a trigger B only "no condition" and "A only" are offered; choosing an object for B
    // adds the two conditions that combine both.
    QCOMPARE(cond->count(), 2);
    combo("comboBox_3")->setCurrentIndex(3); // DI2
    QCOMPARE(cond->count(), 4);
    QCOMPARE(cond->itemText(2), QString("满足触发条件A且满足触发条件B"));
    combo("comboBox_4")->setCurrentIndex(1);
    cond->setCurrentIndex(3);
    // Only the object changes here, yet the word must be built anew: DI3 with the type kept at 1
    // is 0x1201, where DI2 would have left 0x1101.
    combo("comboBox_3")->setCurrentIndex(4); // DI3, same type
    ok();
    QCOMPARE(words()[2], 0x1201);
    // The condition word is the list index less one, so index 3 gives 2.
    QCOMPARE(words()[4], 2);
    dlg->show();
    combo("comboBox_3")->setCurrentIndex(0);
    QCOMPARE(cond->count(), 2);
    QVERIFY(!combo("comboBox_4")->isEnabled());
    dlg->hide();
}

void tst_TriggerSetting::channelChangeResetsEverything()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    dc.ChannelIndex[0] = 7;
    dlg->show();
    combo("comboBox")->setCurrentIndex(1);
    combo("comboBox_2")->setCurrentIndex(2);
    combo("comboBox_5")->setCurrentIndex(1);
    finishEditing("lineEdit", "55");
    ok();
    QCOMPARE(words()[0], 0x0102);

    dc.ChannelChanged = 1;
    dlg->show();
    // Showing the dialog uses up the flag, so the reset happens once per channel change.
    QCOMPARE(dc.ChannelChanged, quint8(0));
    QCOMPARE(combo("comboBox")->currentIndex(), 0);
    QCOMPARE(combo("comboBox_2")->currentIndex(), 0);
    QCOMPARE(edit("lineEdit")->text(), QString("0"));
    QCOMPARE(edit("lineEdit_3")->text(), QString("0"));
    dlg->findChild<QPushButton *>("pushButton_2")->click();
    // Cancel does not bring back 0x0102: the reset clears the words already handed over, not just
    // the widgets.
    QCOMPARE(words(), (QVector<qint32>{0, 0, 0, 0, 0, 0}));
}

void tst_TriggerSetting::settingsFileRoundTrip()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    dc.ChannelIndex[0] = 7;
    dc.ChannelIndex[2] = 5;
    dlg->show();
    combo("comboBox")->setCurrentIndex(2); // channel 3
    combo("comboBox_2")->setCurrentIndex(3);
    // Two channels are in use, so DI1 to DI4 are items 3 to 6 and DO1 to DO4 items 7 to 10.
    combo("comboBox_3")->setCurrentIndex(10); // DO4
    combo("comboBox_4")->setCurrentIndex(1);
    combo("comboBox_5")->setCurrentIndex(2);
    finishEditing("lineEdit", "-250");
    finishEditing("lineEdit_3", "25");
    ok();
    dlg->closed();

    QFile file(dir + "/curve/config/trigger.ini");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.contains("[triggerA]"));
    QVERIFY2(text.contains("type=771"), qPrintable(text)); // 0x0303
    QVERIFY(text.contains("[triggerAB]"));

    // Wiped so that whatever the new dialog shows can have come only from the file.
    for (int i = 0; i < 4; ++i)
        dc.ChannelIndex[i] = 0;
    for (qint32 &w : dc.ScopeData)
        w = 0;
    delete dlg;
    dlg = new TriggerSetting(nullptr);
    // Restored by the constructor alone, before the dialog is shown.
    QCOMPARE(dc.ChannelIndex[0], quint16(7));
    QCOMPARE(dc.ChannelIndex[2], quint16(5));
    QCOMPARE(words(), (QVector<qint32>{0x0303, -250, 0x2301, 0, 1, 250}));
    dlg->show();
    QCOMPARE(combo("comboBox")->currentIndex(), 2);
    QCOMPARE(combo("comboBox_2")->currentIndex(), 3);
    QCOMPARE(combo("comboBox_3")->currentIndex(), 10);
    QCOMPARE(combo("comboBox_5")->currentIndex(), 2);
    QCOMPARE(edit("lineEdit")->text(), QString("-250"));
    QCOMPARE(edit("lineEdit_3")->text(), QString("25"));
    // OK with nothing touched must give the same words again, which shows that the widgets and the
    // loaded words agree.
    ok();
    QCOMPARE(words(), (QVector<qint32>{0x0303, -250, 0x2301, 0, 1, 250}));
}

void tst_TriggerSetting::settingsFileIndexesAreRangeChecked()
{
    QFile file(dir + "/curve/config/trigger.ini");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    // Sources 999 and empty are no sources, indexes 999 and -4 lie outside the lists, and type 263
    // is 0x0107, channel 1 with a type above 4. The position 5000 is in tenths, thus 500 %.
    file.write("[triggerCH]\nch1=999\nch2=7\nch3=\n[triggerA]\nindex=999\ntype=263\nvalue=99999\n"
               "[triggerB]\nindex=-4\n[triggerAB]\nindex=0\nvalue=5000\n");
    // Writes are buffered, so the file is closed before the new dialog reads it.
    file.close();
    delete dlg;
    dlg = new TriggerSetting(nullptr);
    dlg->show();
    // "No trigger", channel 2 and the 28 names make 30.
    QCOMPARE(combo("comboBox")->count(), 30); // only CH2's source is a real one
    QCOMPARE(combo("comboBox")->currentIndex(), 0);
    QCOMPARE(combo("comboBox_3")->currentIndex(), 0);
    QCOMPARE(edit("lineEdit_3")->text(), QString("0")); // 500 % is no position
    dlg->hide();
}

QTEST_MAIN(tst_TriggerSetting)
#include "tst_triggersetting.moc"
