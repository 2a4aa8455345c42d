// The DI and DO terminal dialogs on their own: their lists and logic buttons against the
// record's name tables, the preselection, what OK sends, the refusal warning, cancel.
#include <QtTest>

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "ALARM/diconfig.h"
#include "ALARM/doconfig.h"
#include "serial/parameter.h"
#include "testsupport.h"

namespace
{
const char *const kButtons[] = {"radioButton", "radioButton_2", "radioButton_3", "radioButton_4", "radioButton_5"};

template<typename Dialog> QString checkedButton(Dialog &d)
{
    for (QRadioButton *b : d.template findChildren<QRadioButton *>())
        if (b->isChecked())
            return b->objectName();
    return QString();
}

template<typename Dialog> QListWidget *list(Dialog &d)
{
    return d.template findChild<QListWidget *>("listWidget");
}

template<typename Dialog> QRadioButton *radio(Dialog &d, int code)
{
    return d.template findChild<QRadioButton *>(kButtons[code]);
}
}

class tst_DIOTerminal : public QObject
{
    Q_OBJECT
private slots:
    void formsCarryTheRecordsNames();
    void preselects_data();
    void preselects();
    void okSendsTheChoiceAndWaitsForTheAnswer();
    void refusedChoiceWarnsAndStaysOpen();
    void cancelAndCloseSendNothing();
    void okWithoutAFunctionIsRefused();
    void outputDialog();
};

void tst_DIOTerminal::formsCarryTheRecordsNames()
{
    const DIDO_PARA &d = m_parameter._DIDO;
    DIConfig di;
    DOConfig dout;
    // Rows are matched by index: row k is function code k. The list text is "k-" and the
    // record's name, with a blank after the short signal name of the four limit inputs.
    QCOMPARE(list(di)->count(), int(DIDO_PARA::DIFunctionCount));
    for (int k = 0; k < DIDO_PARA::DIFunctionCount; ++k) {
        const QString text = list(di)->item(k)->text();
        QCOMPARE(text.contains(' '), k >= 14 && k <= 17);
        QCOMPARE(QString(text).remove(' '), QString::number(k) + '-' + d.DIFunctionName[k]);
    }
    QCOMPARE(list(dout)->count(), int(DIDO_PARA::DOFunctionCount));
    for (int k = 0; k < DIDO_PARA::DOFunctionCount; ++k)
        QCOMPARE(list(dout)->item(k)->text(), QString::number(k) + '-' + d.DOFunctionName[k]);

    // Logic buttons are matched by text: each carries exactly the name of its code.
    for (int code = 0; code < DIDO_PARA::DILogicCount; ++code)
        QCOMPARE(radio(di, code)->text(), d.DILogicName[code]);
    for (int code = 0; code < DIDO_PARA::DOLogicCount; ++code)
        QCOMPARE(radio(dout, code)->text(), d.DOLogicName[code]);
    QCOMPARE(checkedButton(di), QString());
    QCOMPARE(di.windowTitle(), QStringLiteral("输入配置"));
    QCOMPARE(dout.windowTitle(), QStringLiteral("输出配置"));
}

void tst_DIOTerminal::preselects_data()
{
    QTest::addColumn<QString>("logic");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("row"); // the list stood on row 5 before

    QTest::newRow("rising edge, limit input") << "上升沿有效" << "P-OT禁止正向驱动" << "radioButton_3" << 14;
    QTest::newRow("both edges, unassigned") << "上/下降沿均有效" << "不分配" << "radioButton_5" << 0;
    // A list text is no name, nor is an unknown logic: the first button, the list unchanged.
    QTest::newRow("list text is no name") << "高电平" << "14-P-OT 禁止正向驱动" << "radioButton" << 5;
    QTest::newRow("unknown code from the drive") << "未知逻辑(7)" << "未知功能(45)" << "radioButton" << 5;
}

void tst_DIOTerminal::preselects()
{
    QFETCH(QString, logic);
    QFETCH(QString, function);
    QFETCH(QString, button);
    QFETCH(int, row);

    DIConfig di;
    list(di)->setCurrentRow(5);
    radio(di, 1)->setChecked(true);
    di.LAFChoose(logic, function);
    QCOMPARE(checkedButton(di), button);
    QCOMPARE(list(di)->currentRow(), row);
}

void tst_DIOTerminal::okSendsTheChoiceAndWaitsForTheAnswer()
{
    DIConfig di;
    QSignalSpy sent(&di, &DIConfig::LAFSet);
    di.LAFChoose(QStringLiteral("低电平有效"), QStringLiteral("P-OT禁止正向驱动"));
    radio(di, 3)->setChecked(true);
    di.show();
    di.findChild<QPushButton *>("pushButton_2")->click();
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("下降沿有效"));
    QCOMPARE(sent.at(0).at(1).toInt(), 14);
    // Open until the answer comes.
    QVERIFY(di.isVisible());
    di.didoarm(true);
    QVERIFY(!di.isVisible());
}

void tst_DIOTerminal::refusedChoiceWarnsAndStaysOpen()
{
    DIConfig di;
    di.LAFChoose(QStringLiteral("高电平有效"), QStringLiteral("伺服使能"));
    di.show();
    ModalAnswerer answerer;
    answerer.answer(QStringLiteral("OK"));
    di.didoarm(false);
    QCOMPARE(answerer.seen(), QStringList{QStringLiteral("警告：|DI输入端口功能不可重复，请重新选择设置！")});
    QVERIFY(di.isVisible());
    QCOMPARE(list(di)->currentRow(), 1);
    QCOMPARE(checkedButton(di), QStringLiteral("radioButton_2"));
}

void tst_DIOTerminal::cancelAndCloseSendNothing()
{
    DIConfig di;
    QSignalSpy sent(&di, &DIConfig::LAFSet);
    di.LAFChoose(QStringLiteral("低电平有效"), QStringLiteral("急停"));
    di.show();
    di.findChild<QPushButton *>("pushButton")->click();
    QVERIFY(!di.isVisible());
    di.show();
    di.close();
    QVERIFY(!di.isVisible());
    QCOMPARE(sent.count(), 0);
}

void tst_DIOTerminal::okWithoutAFunctionIsRefused()
{
    // First use with a function name the list does not know: no row is current, and a row of -1
    // must never go out as a code.
    DIConfig di;
    QSignalSpy sent(&di, &DIConfig::LAFSet);
    di.LAFChoose(QStringLiteral("低电平有效"), QStringLiteral("未知功能(45)"));
    QCOMPARE(list(di)->currentRow(), -1);
    di.show();
    ModalAnswerer answerer;
    answerer.answer(QStringLiteral("OK"));
    di.findChild<QPushButton *>("pushButton_2")->click();
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(sent.count(), 0);
    QVERIFY(di.isVisible());
}

void tst_DIOTerminal::outputDialog()
{
    DOConfig dout;
    QSignalSpy sent(&dout, &DOConfig::LAFSet);
    dout.LAFDOChoose(QStringLiteral("有效输出时为高电平"), QStringLiteral("抱闸信号"));
    QCOMPARE(checkedButton(dout), QStringLiteral("radioButton_2"));
    QCOMPARE(list(dout)->currentRow(), 10);
    dout.show();
    dout.findChild<QPushButton *>("pushButton_2")->click();
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("有效输出时为高电平"));
    QCOMPARE(sent.at(0).at(1).toInt(), 10);

    ModalAnswerer answerer;
    answerer.answer(QStringLiteral("OK"));
    dout.dodoarm(false);
    QCOMPARE(answerer.seen(), QStringList{QStringLiteral("警告：|DO输出端口功能不可重复，请重新选择设置！")});
    QVERIFY(dout.isVisible());

    dout.LAFDOChoose(QStringLiteral("有效输出时"), QStringLiteral("不分配"));
    QCOMPARE(checkedButton(dout), QStringLiteral("radioButton"));
    QCOMPARE(list(dout)->currentRow(), 0);
    dout.dodoarm(true);
    QVERIFY(!dout.isVisible());
}

QTEST_MAIN(tst_DIOTerminal)
#include "tst_dioterminal.moc"
