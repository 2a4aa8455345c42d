// The notch-filter table: only the value column is editable, each entry is checked against its
// row's range and a refused one is set back to the row's last accepted value.
#include <QtTest>

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "MechanicalCharacteristic/notchfilter.h"
#include "testsupport.h"
#include "textfit.h"

namespace
{
// Every call queued so far has run and no box is open: a warning an entry queued has been shown
// and answered, and a double click's editor has been opened.
bool queuedCallsDone()
{
    return TestSupport::passedBy(qApp, 20000, TestSupport::Boxes::Closed);
}
}

class tst_NotchFilter : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layoutAndReadOnlyColumns();
    void entries_data();
    void entries();
    void typedEntryWithoutDoubleClickGetsItsRowsValueBack();

private:
    // Double-clicks the value cell of `row`, types `text` and confirms with Enter.
    void editCell(int row, const QString &text);
    // Selects the value cell of `row` with one click and types `text` into it, then Enter.
    void typeIntoCell(int row, const QString &text);

    NotchFilter *dialog = nullptr;
    QTableWidget *table = nullptr;
    ModalAnswerer *answers = nullptr;
};

void tst_NotchFilter::init()
{
    dialog = new NotchFilter;
    table = dialog->findChild<QTableWidget *>("tableWidget");
    answers = new ModalAnswerer;
    answers->setDefaultAnswer("OK");
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
}

void tst_NotchFilter::cleanup()
{
    delete answers;
    delete dialog;
}

void tst_NotchFilter::editCell(int row, const QString &text)
{
    const QRect cell = table->visualItemRect(table->item(row, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

void tst_NotchFilter::typeIntoCell(int row, const QString &text)
{
    // A warning box just closed leaves no window active; a user's click activates the dialog.
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    const QRect cell = table->visualItemRect(table->item(row, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::keyClick(table, text.at(0).toLatin1());
    QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
}

void tst_NotchFilter::layoutAndReadOnlyColumns()
{
    QCOMPARE(dialog->windowTitle(), QString("陷波器配置"));
    QCOMPARE(table->rowCount(), 6);
    QCOMPARE(table->columnCount(), 4);
    QCOMPARE(table->item(3, 0)->text(), QString("第2组陷波器频率"));
    QCOMPARE(table->item(4, 2)->text(), QString("0~20"));
    QCOMPARE(table->item(0, 3)->text(), QString("1Hz"));
    const QStringList initial{"4000", "2", "0", "4000", "2", "0"};
    for (int row = 0; row < 6; ++row) {
        QCOMPARE(table->item(row, 1)->text(), initial[row]);
        for (int column : {0, 2, 3})
            QCOMPARE(table->item(row, column)->background().color(), QColor(222, 222, 222));
    }
    QVERIFY(!table->verticalHeader()->isVisible());

    // A double click on a name, range or unit cell opens no editor.
    for (int column : {0, 2, 3}) {
        const QRect cell = table->visualItemRect(table->item(2, column));
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(queuedCallsDone());
        for (QLineEdit *editor : table->findChildren<QLineEdit *>())
            QVERIFY(!editor->isVisible());
    }
    // The two buttons do nothing.
    dialog->findChild<QPushButton *>("pushButton")->click();
    dialog->findChild<QPushButton *>("pushButton_2")->click();
    for (int row = 0; row < 6; ++row)
        QCOMPARE(table->item(row, 1)->text(), initial[row]);
    QVERIFY(answers->seen().isEmpty());
    QCOMPARE(TextFit::cutTexts(dialog).join("\n"), QString());
    TestSupport::saveShot(dialog, "notchfilter.png");
}

void tst_NotchFilter::entries_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("after");

    QTest::newRow("frequency 30") << 0 << "30" << true << "4000";
    QTest::newRow("frequency 50") << 0 << "50" << false << "50";
    QTest::newRow("frequency 4001") << 3 << "4001" << true << "4000";
    QTest::newRow("frequency letter") << 3 << "abc" << true << "4000";
    QTest::newRow("width 0") << 1 << "0" << false << "0";
    QTest::newRow("width -1") << 1 << "-1" << true << "2";
    QTest::newRow("width 21") << 4 << "21" << true << "2";
    QTest::newRow("attenuation 99") << 5 << "99" << false << "99";
    QTest::newRow("attenuation 100") << 5 << "100" << true << "0";
    // A letter reads as 0, which is a valid level.
    QTest::newRow("attenuation letter") << 2 << "x" << false << "x";
}

void tst_NotchFilter::entries()
{
    QFETCH(int, row);
    QFETCH(QString, entry);
    QFETCH(bool, refused);
    QFETCH(QString, after);

    editCell(row, entry);
    if (refused)
        QTRY_COMPARE(answers->seen(), QStringList{"警告：|参数设置超出范围或数据类型错误，请重新输入！"});
    QTRY_COMPARE(table->item(row, 1)->text(), after);
    QVERIFY(queuedCallsDone());
    QCOMPARE(answers->seen().size(), refused ? 1 : 0);
}

void tst_NotchFilter::typedEntryWithoutDoubleClickGetsItsRowsValueBack()
{
    // A width level double-clicked last, then a frequency typed straight into its cell: the
    // refusal brings back that frequency, not the width or the start value 1.
    editCell(1, "5");
    typeIntoCell(0, "30");
    QTRY_COMPARE(table->item(0, 1)->text(), QString("4000"));
    // Editing on after a refusal, either way, works as before it.
    editCell(3, "30");
    QTRY_COMPARE(table->item(3, 1)->text(), QString("4000"));
    typeIntoCell(3, "120");
    QTRY_COMPARE(table->item(3, 1)->text(), QString("120"));
    typeIntoCell(3, "9");
    QTRY_COMPARE(table->item(3, 1)->text(), QString("120"));
    // Setting a refused value back is not checked again: one warning per refusal.
    QVERIFY(queuedCallsDone());
    const QString warning = "警告：|参数设置超出范围或数据类型错误，请重新输入！";
    QCOMPARE(answers->seen(), QStringList({warning, warning, warning}));
    QCOMPARE(table->item(1, 1)->text(), QString("5"));
}

QTEST_MAIN(tst_NotchFilter)
#include "tst_notchfilter.moc"
