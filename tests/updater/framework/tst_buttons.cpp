/*
 * Drives the framework's buttons as a user would and checks their text, icon, size and enabled
 * state. The countdown is mostly advanced by calling its update slot directly, with one run on the
 * real timer. Icons are compared by cache key or by rendered pixels, and the warning badge by the
 * colour of single pixels in a grabbed picture. The resources must be registered before a test
 * loads an image by its ":/image/" path.
 */
#include "framework/buttons.h"

#include <QDialog>
#include <QMainWindow>
#include <QtTest>

class tst_Buttons : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void verificationCountdown();
    void verificationZeroCountdown();
    void decoration();
    void closeButtonClosesOutermost();
    void signalStrength_data();
    void signalStrength();
    void warningBadge();
};

void tst_Buttons::initTestCase()
{
    // Resources compiled into a static library may be left out by the linker unless they are
    // initialised by name; the icons would then be null.
    Q_INIT_RESOURCE(updater_framework);
}

// Stands for one elapsed second. The slot is called by name and runs at once in the same thread,
// so the new text can be checked on the next line. A failed QVERIFY leaves only this helper,
// though the test is still marked as failed.
static void tick(QObject *button)
{
    QVERIFY(QMetaObject::invokeMethod(button, "updateVerificationState"));
}

void tst_Buttons::verificationCountdown()
{
    ButtonRequestVerificationCode button;
    button.setButtonText("获取验证码");
    QCOMPARE(button.text(), QString("获取验证码"));
    QCOMPARE(button.countdownSeconds(), 30);
    button.show();

    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(!button.isEnabled());
    QCOMPARE(button.text(), QString("获取验证码(30s)"));
    tick(&button);
    QCOMPARE(button.text(), QString("获取验证码(29s)"));

    // A second request while counting does not restart it.
    button.disableSendVerification();
    QCOMPARE(button.text(), QString("获取验证码(29s)"));
    button.setButtonText("重新获取");
    QCOMPARE(button.text(), QString("重新获取(29s)"));

    // 29 seconds less 28 ticks leaves 1. The tick after that reaches 0, which drops the suffix and
    // enables the button again.
    for (int i = 0; i < 28; ++i)
        tick(&button);
    QCOMPARE(button.text(), QString("重新获取(1s)"));
    QVERIFY(!button.isEnabled());
    tick(&button);
    QCOMPARE(button.text(), QString("重新获取"));
    QVERIFY(button.isEnabled());

    // Cancelled in the middle: enabled at once with the plain text.
    button.disableSendVerification(true);
    tick(&button);
    button.disableSendVerification(false);
    QVERIFY(button.isEnabled());
    QCOMPARE(button.text(), QString("重新获取"));

    // The real timer counts in seconds.
    button.setCountdownSeconds(2);
    button.click();
    QCOMPARE(button.text(), QString("重新获取(2s)"));
    // Two seconds are expected; the limit of 10 leaves room for a slow machine and ends the wait
    // early on success.
    QTRY_VERIFY_WITH_TIMEOUT(button.isEnabled(), 10000);
    QCOMPARE(button.text(), QString("重新获取"));
}

void tst_Buttons::verificationZeroCountdown()
{
    ButtonRequestVerificationCode button;
    button.setButtonText("code");
    button.setCountdownSeconds(0);
    // With 0 seconds the click still disables the button, but without a suffix, and the first tick
    // enables it.
    button.click();
    QVERIFY(!button.isEnabled());
    QCOMPARE(button.text(), QString("code"));
    tick(&button);
    QVERIFY(button.isEnabled());
    QCOMPARE(button.text(), QString("code"));
}

void tst_Buttons::decoration()
{
    QPixmap red(8, 8), blue(8, 8);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    const QIcon on(red), off(blue);

    auto *button = new QPushButton("x");
    const QSize hint = button->sizeHint();
    const QSize before = button->size();
    // An invalid size keeps the button's own size and uses its size hint for the icon; a valid
    // one, such as 20 by 20 below, sets both. The QPointer turns null when the decoration is
    // destroyed, which the end of the test waits for.
    QPointer<ButtonDecoration> decoration = new ButtonDecoration(button, on, off, QSize(-1, -1));
    QVERIFY(button->isCheckable());
    QCOMPARE(button->iconSize(), hint);
    QCOMPARE(button->size(), before);
    // Copies of a QIcon share one cache key, so equal keys mean the same icon without comparing
    // pixels.
    QCOMPARE(button->icon().cacheKey(), off.cacheKey());
    button->toggle();
    QCOMPARE(button->icon().cacheKey(), on.cacheKey());
    button->toggle();
    QCOMPARE(button->icon().cacheKey(), off.cacheKey());

    // A new icon for the current state shows at once.
    decoration->setUncheckedIcon(on);
    QCOMPARE(button->icon().cacheKey(), on.cacheKey());

    QPushButton sized;
    new ButtonDecoration(&sized, ":/image/checkbox_tick_normal.png", ":/image/checkbox_normal.png", QSize(20, 20));
    QCOMPARE(sized.size(), QSize(20, 20));
    QCOMPARE(sized.iconSize(), QSize(20, 20));
    QVERIFY(!sized.icon().isNull());

    delete button;
    // Deleting the button must take the decoration with it; the retry runs the event loop, so a
    // deferred deletion passes too.
    QTRY_VERIFY(decoration.isNull());
}

void tst_Buttons::closeButtonClosesOutermost()
{
    QMainWindow window;
    window.show();
    auto *dialog = new QDialog(&window);
    auto *button = new CloseButton(dialog);
    dialog->show();
    button->click();
    // The click reaches past the dialog that holds the button to the main window; a button without
    // a parent closes itself.
    QVERIFY(!window.isVisible());

    CloseButton alone;
    alone.show();
    alone.click();
    QVERIFY(!alone.isVisible());
}

void tst_Buttons::signalStrength_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("tip");
    QTest::newRow("none") << 0 << ":/image/1-1-bt-Tie-up_2X.png" << "信号强度：0";
    QTest::newRow("negative") << -5 << ":/image/1-1-bt-Tie-up_2X.png" << "信号强度：-5";
    // 34 and 35 lie on either side of the step from weak to middle, while 54 already has the
    // strong icon.
    QTest::newRow("weak") << 34 << ":/image/1-1-bt-zhuzi_2X.png" << "信号强度：34";
    QTest::newRow("middle") << 35 << ":/image/1-1-bt-zhuzi3_2X.png" << "信号强度：35";
    QTest::newRow("strong") << 54 << ":/image/1-1-bt-zhuzi2_2X.png" << "信号强度：54";
    // Only the tip is capped at 100: signalStrength() must still return 150.
    QTest::newRow("over 100") << 150 << ":/image/1-1-bt-zhuzi2_2X.png" << "信号强度：100";
}

void tst_Buttons::signalStrength()
{
    QFETCH(int, percent);
    QFETCH(QString, icon);
    QFETCH(QString, tip);
    SignalButton button;
    button.setSignalStrength(percent);
    QCOMPARE(button.signalStrength(), percent);
    QCOMPARE(button.toolTip(), tip);
    // Both icons are rendered at the same size and put in the same format, so the comparison is
    // one of pixels.
    const QImage shown = button.icon().pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage expected = QIcon(icon).pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    // Two null images would compare equal, so a missing resource must fail here.
    QVERIFY(!expected.isNull());
    QCOMPARE(shown, expected);
}

void tst_Buttons::warningBadge()
{
    WarningMessageButton button;
    button.resize(60, 40);
    QCOMPARE(button.warningCount(), 0);
    // At 60 by 40 this is the point (47, 8), inside the badge near the top right corner. grab()
    // renders the button even though it is never shown.
    auto badgePixel = [&button] { return button.grab().toImage().pixelColor(button.width() - 13, 8); };
    const QColor empty = badgePixel();

    button.setWarningCount(5);
    QCOMPARE(button.toolTip(), QString("报警数目：5条"));
    const QColor withBadge = badgePixel();
    QVERIFY(withBadge != empty);
    QVERIFY(withBadge.red() > 200 && withBadge.green() < 200);

    button.setWarningCount(0);
    QCOMPARE(badgePixel(), empty);

    // 100 and more read 99+, a wider badge; negative counts draw their number.
    button.setWarningCount(100);
    const QImage wide = button.grab().toImage();
    button.setWarningCount(7);
    const QImage narrow = button.grab().toImage();
    // Scans row 8 from the left and returns the first strongly red column, or the image width if
    // there is none. The wider "99+" badge reaches further left and so gives the smaller number.
    auto leftmostRed = [](const QImage &image) {
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, 8).red() > 200 && image.pixelColor(x, 8).green() < 120)
                return x;
        return image.width();
    };
    QVERIFY(leftmostRed(wide) < leftmostRed(narrow));
    button.setWarningCount(-3);
    QCOMPARE(button.toolTip(), QString("报警数目：-3条"));
    QVERIFY(badgePixel() != empty);
}

QTEST_MAIN(tst_Buttons)
#include "tst_buttons.moc"
