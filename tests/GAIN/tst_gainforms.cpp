// The tuning result dialog, the tuning progress box and the homing form, on their own.

#include "GAIN/atuotuneres.h"
#include "GAIN/home.h"
#include "GAIN/jogandgaintips.h"
#include "serial/parameter.h"
#include "testsupport.h"
#include "textfit.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

namespace
{
JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;

// Values before tuning: entry i holds 100 + i.
void setBefore()
{
    for (int i = 0; i < JOGANDGAIN_PARA::TuneListCount; ++i)
        jg.TuneList[i].Value = quint16(100 + i);
}

// Tuned values equal to those before tuning, unless listed in `changed` (row -> value).
void setResults(const QMap<int, quint16> &changed, const quint16 figures[4])
{
    const int before[7] = {0, 1, 2, 3, 7, 8, -1};
    for (int i = 0; i < 4; ++i)
        jg.ResultList[i].Value = figures[i];
    for (int row = 0; row < 7; ++row) {
        const quint16 same = before[row] >= 0 ? jg.TuneList[before[row]].Value : 431;
        jg.ResultList[4 + row].Value = changed.value(row, same);
    }
}

QString label(QWidget *w, const char *name)
{
    return w->findChild<QLabel *>(name)->text();
}
} // namespace

class tst_gainforms : public QObject
{
    Q_OBJECT

private slots:
    void resultShowsFiguresAndChangedGains();
    void resultUnchangedRowsHiddenAndLabelsReset();
    void progressBoxCancelAndEscape();
    void homingFormKeepsValuesWithinRanges();
};

void tst_gainforms::resultShowsFiguresAndChangedGains()
{
    AtuoTuneRes dlg;
    setBefore();
    const quint16 figures[4] = {35, 12, 875, 3};
    setResults({{1, 388}, {4, 2150}}, figures);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    QCOMPARE(dlg.windowTitle(), QString("自调整结果"));
    QCOMPARE(label(&dlg, "label_3"), QString("35"));
    QCOMPARE(label(&dlg, "label_4"), QString("1.2"));  // vibration level, 0.1 %
    QCOMPARE(label(&dlg, "label_6"), QString("87.5")); // average load rate, 0.1 %
    QCOMPARE(label(&dlg, "label_8"), QString("3"));
    QCOMPARE(label(&dlg, "label_7"), QString("平均负载率："));
    QCOMPARE(label(&dlg, "label_11"), QString("%"));
    QVERIFY(label(&dlg, "label").contains("自调整已完成"));

    auto *table = dlg.findChild<QTableWidget *>("tableWidget");
    QVERIFY(!table->verticalHeader()->isVisible());
    // Changed: P0800 (row 1) and P0808 (row 4); P080F (row 6) has nothing before tuning to
    // compare with and is always shown.
    const bool shown[7] = {false, true, false, false, true, false, true};
    for (int row = 0; row < 7; ++row)
        QCOMPARE(!table->isRowHidden(row), shown[row]);
    QCOMPARE(table->item(1, 0)->text(), QString("P0800"));
    QCOMPARE(table->item(1, 2)->text(), QString("388"));
    QCOMPARE(table->item(4, 2)->text(), QString("2150"));
    QCOMPARE(table->item(6, 2)->text(), QString("431"));
    QCOMPARE(table->item(6, 3)->text(), QString("1%"));

    // Nothing can be edited in place.
    for (int c = 0; c < 4; ++c) {
        table->setCurrentCell(1, c);
        table->editItem(table->item(1, c));
        QVERIFY(!table->findChild<QLineEdit *>());
    }
    TestSupport::saveShot(&dlg, "atuotuneres.png");
    QCOMPARE(TextFit::cutTexts(&dlg).join("\n"), QString());

    // "参数下载" does nothing; "取  消" closes.
    dlg.findChild<QPushButton *>("pushButton")->click();
    QVERIFY(dlg.isVisible());
    dlg.findChild<QPushButton *>("pushButton_2")->click();
    QVERIFY(!dlg.isVisible());
}

void tst_gainforms::resultUnchangedRowsHiddenAndLabelsReset()
{
    AtuoTuneRes dlg;
    setBefore();
    const quint16 figures[4] = {0, 0, 0, 0};
    setResults({{0, 999}}, figures);
    dlg.show();
    auto *table = dlg.findChild<QTableWidget *>("tableWidget");
    QVERIFY(!table->isRowHidden(0));
    QCOMPARE(label(&dlg, "label_6"), QString("0.0"));
    dlg.close();
    for (const char *name : {"label_3", "label_4", "label_6", "label_8"})
        QCOMPARE(label(&dlg, name), QString("0"));

    // Shown again with everything as before tuning: rows 0 to 5 hidden, row 0 back again later.
    const quint16 more[4] = {40, 5, 100, 1};
    setResults({}, more);
    dlg.show();
    for (int row = 0; row < 6; ++row)
        QVERIFY(table->isRowHidden(row));
    QVERIFY(!table->isRowHidden(6));
    QCOMPARE(label(&dlg, "label_3"), QString("40"));
    dlg.close();
    setResults({{0, 7}}, more);
    dlg.show();
    QVERIFY(!table->isRowHidden(0));
    QCOMPARE(table->item(0, 2)->text(), QString("7"));
}

void tst_gainforms::progressBoxCancelAndEscape()
{
    JogAndGainTips box;
    QSignalSpy cut(&box, &JogAndGainTips::cutDown);
    QCOMPARE(box.windowTitle(), QString("伺服自调整中"));
    QVERIFY(!(box.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(box.findChild<QPushButton *>("pushButton")->text(), QString("取  消"));

    // Esc cancels as the button does: the box never goes while the tuning runs on.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    TestSupport::saveShot(&box, "jogandgaintips.png");
    QTest::keyClick(&box, Qt::Key_Escape);
    QVERIFY(!box.isVisible());
    QCOMPARE(cut.count(), 1);

    box.show();
    box.findChild<QPushButton *>("pushButton")->click();
    QCOMPARE(cut.count(), 2);
    QVERIFY(!box.isVisible());
}

void tst_gainforms::homingFormKeepsValuesWithinRanges()
{
    home dlg;
    QCOMPARE(dlg.windowTitle(), QString("回零"));
    // The form's width is the smallest; a wider font widens the window instead of cutting texts.
    QVERIFY(dlg.minimumWidth() >= 650);
    auto *enable = dlg.findChild<QComboBox *>("comboBox");
    auto *mode = dlg.findChild<QComboBox *>("comboBox_2");
    QCOMPARE(enable->count(), 7);
    QCOMPARE(enable->itemText(6), QString("6-以当前位置为原点"));
    QCOMPARE(mode->count(), 6);
    QCOMPARE(mode->itemText(4), QString("4-正向回零减速点为原点开关，原点为电机Z信号"));
    QCOMPARE(enable->currentIndex(), 0);
    QVERIFY(!dlg.findChild<QCheckBox *>("checkBox")->isChecked());
    QVERIFY(!dlg.findChild<QCheckBox *>("checkBox_2")->isChecked());

    // Ranges as the form sets them, whatever the captions say; typing past them is refused.
    const struct { const char *name; int max; } spins[] = {
        {"spinBox", 3000}, {"spinBox_2", 1000}, {"spinBox_3", 3000}, {"spinBox_4", 3000}, {"spinBox_5", 3000}};
    for (const auto &s : spins) {
        auto *box = dlg.findChild<QSpinBox *>(s.name);
        QVERIFY2(box, s.name);
        QCOMPARE(box->minimum(), 0);
        QCOMPARE(box->maximum(), s.max);
        QCOMPARE(box->value(), 0);
        QCOMPARE(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
    }
    auto *low = dlg.findChild<QSpinBox *>("spinBox_2");
    low->setFocus();
    low->selectAll();
    QTest::keyClicks(low, "1500");
    QVERIFY(low->value() <= 1000);
    auto *offset = dlg.findChild<QSpinBox *>("spinBox_5");
    offset->selectAll();
    QTest::keyClicks(offset, "-5");
    QVERIFY(offset->value() >= 0);

    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    enable->setCurrentIndex(3);
    dlg.findChild<QSpinBox *>("spinBox")->setValue(2500);
    dlg.findChild<QCheckBox *>("checkBox_2")->setChecked(true);
    QCOMPARE(TextFit::cutTexts(&dlg).join("\n"), QString());
    TestSupport::saveShot(&dlg, "home.png");
    // "确  认" does nothing and leaves the dialog open.
    dlg.findChild<QPushButton *>("pushButton")->click();
    QVERIFY(dlg.isVisible());

    // Closed and shown again in the same run: the values stay.
    dlg.close();
    dlg.show();
    QCOMPARE(enable->currentIndex(), 3);
    QCOMPARE(dlg.findChild<QSpinBox *>("spinBox")->value(), 2500);
    QVERIFY(dlg.findChild<QCheckBox *>("checkBox_2")->isChecked());
}

QTEST_MAIN(tst_gainforms)
#include "tst_gainforms.moc"
