/*
 * Drives a ProgressDialog through its public setters and reads the outcome from its child widgets,
 * which are looked up by object name. The fraction and byte-count forms of setValue share one
 * progress bar, so several tests call both in turn to show what each leaves behind for the other.
 * Each test builds its own dialog; what they share is the application-wide state that initTestCase
 * prepares before any of them runs.
 */
#include "framework/progressdialog.h"
#include "testsupport.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <limits>

class tst_ProgressDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void form();
    void percent_data();
    void percent();
    void byteCounts_data();
    void byteCounts();
    void unknownTotalAndZeroes();
    void buttonsAndSignals();
    void geometryKey();
    void screenshot();
};

void tst_ProgressDialog::initTestCase()
{
    // Q_INIT_RESOURCE registers resources that are linked in from a static library, which the
    // linker could otherwise drop.
    Q_INIT_RESOURCE(updater_framework);
    // QSettings::setPath does not affect QSettings objects that already exist, so it has to come
    // before the first dialog. The organization and application names below choose the store that
    // a default-constructed QSettings opens, as in geometryKey().
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, TestSupport::tempDir());
    QCoreApplication::setOrganizationName("Korvane");
    QCoreApplication::setApplicationName("Updater");
}

void tst_ProgressDialog::form()
{
    ProgressDialog dialog(QString(), 0, 100);
    QCOMPARE(dialog.windowTitle(), QString());
    // 375 x 191 in all: a band of 6 pixels on both sides adds 12 each way, and the title bar adds
    // 38 to the height.
    QCOMPARE(dialog.size(), QSize(363 + 12, 141 + 12 + 38));
    QCOMPARE(dialog.topLevelStrategy(), Widget::AlawysTop);
    auto *bar = dialog.findChild<QProgressBar *>("progressBar");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->format(), QString("%p%"));
    QCOMPARE(dialog.findChild<QPushButton *>("pushButtonConfirm")->text(), QString("确认"));
    QCOMPARE(dialog.findChild<QPushButton *>("pushButtonCancel")->text(), QString("取消"));
    dialog.setText("开始更新");
    QCOMPARE(dialog.findChild<QLabel *>("labelStatus")->text(), QString("开始更新"));
}

void tst_ProgressDialog::percent_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("value");
    QTest::newRow("half") << 0.5 << 50;
    // 0.999 of 100 is 99.9 and shows as 99, so the bar reaches 100 only when the work is complete.
    QTest::newRow("truncated") << 0.999 << 99;
    QTest::newRow("full") << 1.0 << 100;
    // The 30 here and in the next two rows is what percent() sets before it applies the row's
    // fraction.
    QTest::newRow("beyond full keeps the old value") << 1.5 << 30;
    QTest::newRow("negative keeps the old value") << -0.2 << 30;
    // Scaled to a percentage this would not fit an int; the row pins that it is refused like 1.5,
    // not converted.
    QTest::newRow("huge keeps the old value") << 1e300 << 30;
}

void tst_ProgressDialog::percent()
{
    QFETCH(double, fraction);
    QFETCH(int, value);
    ProgressDialog dialog(QString(), 0, 100);
    auto *bar = dialog.findChild<QProgressBar *>("progressBar");
    // Gives the bar the value that refused fractions must keep. The byte-count call then moves it
    // to 50 and replaces the format, so the second 0.3 has to restore both.
    dialog.setValue(0.3);
    dialog.setValue(qulonglong(5), qulonglong(10)); // byte-count format...
    dialog.setValue(0.3);                           // ...replaced by the percentage again
    dialog.setValue(fraction);
    QCOMPARE(bar->value(), value);
    QCOMPARE(bar->format(), QString("%p%"));
    QCOMPARE(bar->text(), QString::number(value) + "%");
}

void tst_ProgressDialog::byteCounts_data()
{
    QTest::addColumn<qulonglong>("done");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    // Units step by 1000, not 1024: 1536000 / 1000000 = 1.536. The bar gets the truncated
    // percentage, here 15.36 cut to 15.
    QTest::newRow("MB") << qulonglong(1536000) << qulonglong(10000000) << "1.536MB/10MB" << 15;
    // Exactly 1000 still counts as bytes; the next unit starts above it, as the 1001 row shows.
    QTest::newRow("bytes") << qulonglong(999) << qulonglong(1000) << "999B/1000B" << 99;
    QTest::newRow("just over 1000") << qulonglong(1001) << qulonglong(2000) << "1.001KB/2KB" << 50;
    QTest::newRow("GB") << qulonglong(2500000000ULL) << qulonglong(5000000000ULL) << "2.5GB/5GB" << 50;
    // TB is the largest unit, so 2e16 bytes become 20000TB.
    QTest::newRow("TB stays TB") << qulonglong(20000000000000000ULL) << qulonglong(20000000000000000ULL)
                                 << "20000TB/20000TB" << 100;
    // Sizes keep six significant digits: 123.456789 is rounded to 123.457, while the percentage
    // 12.49 is cut to 12.
    QTest::newRow("six digits") << qulonglong(123456789) << qulonglong(987654321) << "123.457MB/987.654MB" << 12;
    QTest::newRow("zero done") << qulonglong(0) << qulonglong(10) << "0B/10B" << 0;
}

void tst_ProgressDialog::byteCounts()
{
    QFETCH(qulonglong, done);
    QFETCH(qulonglong, total);
    QFETCH(QString, text);
    QFETCH(int, value);
    ProgressDialog dialog(QString(), 0, 100);
    dialog.setRange(0, 1000); // the byte-count form puts the constructor's range back
    dialog.setValue(done, total);
    auto *bar = dialog.findChild<QProgressBar *>("progressBar");
    QCOMPARE(bar->format(), text);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), value);
    // The format holds no placeholder in this form, so QProgressBar shows it unchanged.
    QCOMPARE(bar->text(), text);
}

void tst_ProgressDialog::unknownTotalAndZeroes()
{
    ProgressDialog dialog(QString(), 0, 100);
    auto *bar = dialog.findChild<QProgressBar *>("progressBar");
    // The largest qulonglong stands for an unknown total. Only the amount done is shown, and the
    // range 0 to 0 is what makes QProgressBar draw its busy animation.
    dialog.setValue(qulonglong(5000), std::numeric_limits<qulonglong>::max());
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0); // busy indicator
    QCOMPARE(bar->format(), QString("5KB"));

    // A known total brings the range back from 0..0, and 40 becomes the value the next two calls
    // must leave alone.
    dialog.setValue(qulonglong(40), qulonglong(100));
    QCOMPARE(bar->value(), 40);
    // ignoreMessage has to precede the call that logs, and the test fails if the warning never
    // comes. With both numbers zero, neither value nor format changes.
    QTest::ignoreMessage(QtWarningMsg, "ProgressDialog::setValue: value and total is both zero");
    dialog.setValue(qulonglong(0), qulonglong(0));
    QCOMPARE(bar->value(), 40);
    QCOMPARE(bar->format(), QString("40B/100B"));

    dialog.setValue(qulonglong(70), qulonglong(0)); // texts change, the value does not
    QCOMPARE(bar->format(), QString("70B/0B"));
    QCOMPARE(bar->value(), 40);

    QCOMPARE(ProgressDialog::sizeText(1000), QString("1000B"));
    // One below the unknown-total marker: about 18446744 TB needs more than six digits, so it
    // turns to exponent form.
    QCOMPARE(ProgressDialog::sizeText(std::numeric_limits<quint64>::max() - 1), QString("1.84467e+07TB"));
}

void tst_ProgressDialog::buttonsAndSignals()
{
    ProgressDialog dialog(QString(), 0, 100);
    auto *confirm = dialog.findChild<QPushButton *>("pushButtonConfirm");
    auto *cancel = dialog.findChild<QPushButton *>("pushButtonCancel");
    dialog.setCancelButtonVisible(true);
    dialog.setConfirmButtonDisabled(true);
    QVERIFY(!confirm->isEnabled());
    dialog.enableConfirmButton();
    QVERIFY(confirm->isEnabled());
    dialog.setCancelButtonDisabled(true);
    QVERIFY(!cancel->isEnabled());
    // Enabled again because a disabled button would ignore the press further down.
    dialog.setCancelButtonDisabled(false);
    // A child's isVisible() is false until its window is shown, so the visibility check below
    // means something only from here on.
    dialog.show();
    dialog.setConfirmButtonVisible(false);
    QVERIFY(!confirm->isVisible());
    dialog.setConfirmButtonVisible(true);

    QSignalSpy canceled(&dialog, &ProgressDialog::canceled);
    QSignalSpy confirmed(&dialog, &Widget::confirmed);

    // Escape does not cancel.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(canceled.count(), 0);
    QVERIFY(dialog.isVisible());

    // A press on cancel is enough.
    QTest::mousePress(cancel, Qt::LeftButton);
    QCOMPARE(canceled.count(), 1);
    QVERIFY(!dialog.isVisible());
    QTest::mouseRelease(cancel, Qt::LeftButton);

    // The title-bar close button cancels too.
    dialog.show();
    dialog.findChild<QPushButton *>("pushButtonClose")->click();
    QCOMPARE(canceled.count(), 2);

    // Cancelling hid the dialog, so it is shown again. The cancel count must stay at 2: confirming
    // is not reported as a cancel too.
    dialog.show();
    QTest::mousePress(confirm, Qt::LeftButton);
    QCOMPARE(confirmed.count(), 1);
    QCOMPARE(canceled.count(), 2);
    QTest::mouseRelease(confirm, Qt::LeftButton);
}

void tst_ProgressDialog::geometryKey()
{
    ProgressDialog dialog("A", 0, 100);
    QCOMPARE(Widget::geometryKey(&dialog), QString("UI/ProgressDialog/A/geometry"));
    dialog.show();
    dialog.reject();
    // The stored key carries a "User/" prefix that geometryKey() does not return.
    QVERIFY(QSettings().contains("User/UI/ProgressDialog/A/geometry"));
}

void tst_ProgressDialog::screenshot()
{
    QFile sheet(":/style/appstyle.qss");
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    // The style sheet applies to the whole application, so it is cleared again at the end to keep
    // it from other tests.
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    ProgressDialog dialog(QString(), 0, 100);
    dialog.setCancelButtonVisible(true);
    dialog.setConfirmButtonDisabled(true);
    dialog.setWindowTitle("servotool<更新>");
    dialog.setText("正在下载更新程序……");
    dialog.show(false, false, Widget::Independent);
    dialog.setValue(qulonglong(1536000), qulonglong(10000000));
    // The picture is taken only once the window is exposed, when its content can be painted.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    TestSupport::saveShot(&dialog, "updater_progressdialog.png");
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(tst_ProgressDialog)
#include "tst_progressdialog.moc"
