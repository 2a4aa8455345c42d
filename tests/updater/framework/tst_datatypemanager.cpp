/*
 * Pins down the rules for typed values, input validators, numbered names and fill brushes. Most
 * table-driven tests place their rows on both sides of a limit, so that moving it by one fails a
 * row. Validators are asked for one of three answers: refuse, wait for more input, or accept. The
 * brush tests read the gradient back out of the finished brush and compare its points and stops
 * with values worked out from the rectangle.
 */
#include "framework/datatypemanager.h"

#include <QIntValidator>
#include <QtTest>

class tst_DataTypeManager : public QObject
{
    Q_OBJECT
private slots:
    void textAgainstType_data();
    void textAgainstType();
    void numbersAndNames();
    void validators();
    void doubleValidator_data();
    void doubleValidator();
    void lengthValidator_data();
    void lengthValidator();
    void numberedNames_data();
    void numberedNames();
    void fillBrushes();
    void fitBrush();
};

// Codes 0 and 1 are unsigned 16 and 32 bit, 2 and 3 the signed ones, 4 and 5 BCD with four and
// eight digits, 6 float and 7 a boolean written as 0 or 1. BCD stores one decimal digit in four
// bits, so 16 bits end at 9999 and 32 bits at 99999999.
void tst_DataTypeManager::textAgainstType_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("valid");
    QTest::newRow("u16 top") << "65535" << 0 << true;
    QTest::newRow("u16 over") << "65536" << 0 << false;
    QTest::newRow("u16 negative") << "-1" << 0 << false;
    QTest::newRow("u32 top") << "4294967295" << 1 << true;
    QTest::newRow("u32 over") << "4294967296" << 1 << false;
    QTest::newRow("s16 bottom") << "-32768" << 2 << true;
    QTest::newRow("s16 under") << "-32769" << 2 << false;
    QTest::newRow("s32 bottom") << "-2147483648" << 3 << true;
    QTest::newRow("s32 over") << "2147483648" << 3 << false;
    QTest::newRow("bcd16 top") << "9999" << 4 << true;
    QTest::newRow("bcd16 over") << "10000" << 4 << false;
    QTest::newRow("bcd32 top") << "99999999" << 5 << true;
    QTest::newRow("bcd32 over") << "100000000" << 5 << false;
    QTest::newRow("float exponent") << "3.5e2" << 6 << true;
    QTest::newRow("float text") << "abc" << 6 << false;
    QTest::newRow("bool 1") << "1" << 7 << true;
    QTest::newRow("bool 1.0 is not an integer text") << "1.0" << 7 << false;
    QTest::newRow("bool 2") << "2" << 7 << false;
    QTest::newRow("decimal for int") << "1.5" << 0 << false;
    QTest::newRow("exponent for int") << "1e3" << 0 << false;
    // Codes outside 0 to 7 accept nothing, not even a plain "1".
    QTest::newRow("unknown code 8") << "1" << 8 << false;
    QTest::newRow("unknown code -1") << "1" << -1 << false;
}

void tst_DataTypeManager::textAgainstType()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(bool, valid);
    DataTypeManager types;
    QCOMPARE(types.isValid(text, code), valid);
}

void tst_DataTypeManager::numbersAndNames()
{
    DataTypeManager types;
    QCOMPARE(types.typeOf("16位正整数"), 0);
    QCOMPARE(types.typeOf("布尔值"), 7);
    QCOMPARE(types.typeOf("nothing"), -1);
    QVERIFY(types.isValid(4294967295.0, 1));
    QVERIFY(!types.isValid(1e10, 1)); // written in exponent form
    QVERIFY(types.isValid(1e10, 6));
    QVERIFY(types.isValid("-5", "16位整数"));
    QVERIFY(!types.isValid(70000.0, "16位正整数"));
    QVERIFY(!types.isUnsigned(2) && !types.isUnsigned(3) && !types.isUnsigned(6));
    // An unknown code counts as unsigned. The same holds for an unknown name, which typeOf() turns
    // into -1.
    QVERIFY(types.isUnsigned(0) && types.isUnsigned(7) && types.isUnsigned(-1));
    QVERIFY(types.isUnsigned("nothing"));
    QVERIFY(!types.isUnsigned("32位浮点数"));
    // Adding a name that exists replaces its code, here 0 by 2.
    QVERIFY(types.addType("16位正整数", 2));
    QCOMPARE(types.typeOf("16位正整数"), 2);
    QVERIFY(types.addType("new", 5));
    QCOMPARE(types.typeOf("new"), 5);
}

void tst_DataTypeManager::validators()
{
    DataTypeManager types;
    QObject owner;
    auto *u16 = qobject_cast<QIntValidator *>(types.createValidator(0, &owner));
    QVERIFY(u16 && u16->bottom() == 0 && u16->top() == 65535);
    // The owner passed in becomes the parent and deletes the validator with itself.
    QCOMPARE(u16->parent(), &owner);
    auto *u32 = qobject_cast<QDoubleValidator *>(types.createValidator("32位正整数", &owner));
    // 4294967295 does not fit an int, so this type gets a double validator with no decimals in
    // place of an integer one.
    QVERIFY(u32 && u32->top() == 4294967295.0 && u32->decimals() == 0);
    auto *s32 = qobject_cast<QIntValidator *>(types.createValidator(3, &owner));
    QVERIFY(s32 && s32->bottom() == std::numeric_limits<int>::min());
    QVERIFY(qobject_cast<QDoubleValidator *>(types.createValidator(6, &owner)));
    auto *boolean = qobject_cast<QIntValidator *>(types.createValidator(7, &owner));
    QVERIFY(boolean && boolean->top() == 1);
    // An unknown type gives a null pointer, so a caller has to be ready for no validator.
    QCOMPARE(types.createValidator("nothing", &owner), nullptr);
    QCOMPARE(types.createValidator(8, &owner), nullptr);
}

void tst_DataTypeManager::doubleValidator_data()
{
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");
    // The states are held as int because the column is one, which spares registering the enum as a
    // meta type.
    const int invalid = QValidator::Invalid, inter = QValidator::Intermediate, ok = QValidator::Acceptable;
    QTest::newRow("too many decimals") << 0.0 << 100.0 << 2 << "12.345" << invalid;
    QTest::newRow("two decimals") << 0.0 << 100.0 << 2 << "12.34" << ok;
    QTest::newRow("trailing dot") << 0.0 << 100.0 << 2 << "12." << ok;
    // More digits only take 101 further from the top of 100, so it is refused at once.
    QTest::newRow("above top") << 0.0 << 100.0 << 2 << "101" << invalid;
    QTest::newRow("lone minus, no negatives") << 0.0 << 100.0 << 2 << "-" << invalid;
    QTest::newRow("lone plus") << 0.0 << 100.0 << 2 << "+" << inter;
    QTest::newRow("empty") << 0.0 << 100.0 << 2 << "" << inter;
    QTest::newRow("letters") << 0.0 << 100.0 << 2 << "1a" << invalid;
    QTest::newRow("negative range, lone minus") << -100.0 << -10.0 << 0 << "-" << inter;
    // -5 lies above the top of -10, but one more digit can make it -50, so the user may go on
    // typing.
    QTest::newRow("negative range, -5 may grow") << -100.0 << -10.0 << 0 << "-5" << inter;
    QTest::newRow("negative range, -50") << -100.0 << -10.0 << 0 << "-50" << ok;
    QTest::newRow("no decimals, trailing dot") << -100.0 << -10.0 << 0 << "-5." << invalid;
    QTest::newRow("5 may grow to 50") << 10.0 << 100.0 << 1 << "5" << inter;
    // Unlike 5, which may become 50, a 0 is refused when the bottom is 10.
    QTest::newRow("0 below a positive bottom") << 10.0 << 100.0 << 1 << "0" << invalid;
}

void tst_DataTypeManager::doubleValidator()
{
    QFETCH(double, bottom);
    QFETCH(double, top);
    QFETCH(int, decimals);
    QFETCH(QString, input);
    QFETCH(int, state);
    DoubleValidator validator(bottom, top, decimals);
    QString text = input;
    // Starts at 1 and must stay there: validate() may change both the text and the cursor, and
    // this one must change neither.
    int pos = 1;
    QCOMPARE(int(validator.validate(text, pos)), state);
    QCOMPARE(text, input);
    QCOMPARE(pos, 1);
}

void tst_DataTypeManager::lengthValidator_data()
{
    // Lengths are bytes of the local encoding: a Chinese character takes two or more of them.
    const int perChar = QString("中").toLocal8Bit().size();
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");
    QTest::newRow("one letter") << 2 << 4 << "a" << int(QValidator::Intermediate);
    QTest::newRow("two letters") << 2 << 4 << "ab" << int(QValidator::Acceptable);
    QTest::newRow("five letters") << 2 << 4 << "abcde" << int(QValidator::Invalid);
    // In UTF-8 the character takes 3 bytes, within 2 to 4. Three characters take 9 bytes there, or
    // 6 in a two-byte encoding, and are refused either way.
    QTest::newRow("one Chinese character") << 2 << qMax(4, perChar) << "中" << int(QValidator::Acceptable);
    QTest::newRow("three Chinese characters") << 2 << 4 << "中文字" << int(QValidator::Invalid);
    // A maximum of -1 lifts the upper limit, while the minimum still holds for the next row.
    QTest::newRow("no upper limit") << 2 << -1 << QString(500, 'x') << int(QValidator::Acceptable);
    QTest::newRow("short with no upper limit") << 2 << -1 << "x" << int(QValidator::Intermediate);
}

void tst_DataTypeManager::lengthValidator()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, input);
    QFETCH(int, state);
    LengthValidator validator(minimum, maximum);
    int pos = 0;
    // Too short a text is Intermediate because typing can still complete it; too long a text is
    // Invalid.
    QCOMPARE(int(validator.validate(input, pos)), state);
}

void tst_DataTypeManager::numberedNames_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // 2 means a comes before b, 1 that they are equal and 0 that a comes after b.
    QTest::addColumn<int>("order");
    QTest::newRow("file9 before file10") << "file9" << "file10" << 2;
    QTest::newRow("file10 after file9") << "file10" << "file9" << 0;
    // A name without a number counts as number 0.
    QTest::newRow("file equals file0") << "file" << "file0" << 1;
    // The numbers count only between equal prefixes: a9 comes before b1 although 9 is greater than
    // 1.
    QTest::newRow("prefixes decide") << "a9" << "b1" << 2;
    QTest::newRow("prefixes decide, after") << "b1" << "a9" << 0;
}

void tst_DataTypeManager::numberedNames()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(compareNumbered(a, b), order);

    QString prefix;
    // The digits at the end are read as a decimal number, so leading zeros drop out, and the rest
    // is the prefix.
    QCOMPARE(trailingNumber("item007", &prefix), 7);
    QCOMPARE(prefix, QString("item"));
    // Digits that are not at the end do not count: the number is 0 and the whole text is the
    // prefix.
    QCOMPARE(trailingNumber("a1b", &prefix), 0);
    QCOMPARE(prefix, QString("a1b"));
    QCOMPARE(trailingNumber("x99999999999"), 0); // overflows an int
    QCOMPARE(trailingNumber("12", nullptr), 12);
    QCOMPARE(compareNumberedLists({}, {"a"}), 1);
    QCOMPARE(compareNumberedLists({}, {}), 1);
    QCOMPARE(compareNumberedLists({"a"}, {}), 2);
    // The first pair decides, 2 before 10, so the extra "z" has no effect.
    QCOMPARE(compareNumberedLists({"f2", "z"}, {"f10"}), 2);
}

void tst_DataTypeManager::fillBrushes()
{
    // The right edge is at 110, the bottom at 70 and the centre at (60, 45); the expected points
    // below come from these.
    const QRectF rect(10, 20, 100, 50);
    const QColor c1(Qt::red), c2(Qt::blue);
    QCOMPARE(brushStyleOf(-1), Qt::NoBrush);
    QCOMPARE(brushStyleOf(7), Qt::BrushStyle(7));
    QCOMPARE(brushStyleOf(15), Qt::LinearGradientPattern);
    QCOMPARE(brushStyleOf(22), Qt::LinearGradientPattern);
    QCOMPARE(brushStyleOf(23), Qt::RadialGradientPattern);
    QCOMPARE(brushStyleOf(26), Qt::NoBrush);

    const QBrush solid = makeFillBrush(1, rect, c1, c2);
    QCOMPARE(solid.style(), Qt::SolidPattern);
    QCOMPARE(solid.color(), c1);

    const QBrush leftToRight = makeFillBrush(15, rect, c1, c2);
    // The pointer leads into the brush's own data, so the brush is kept in a variable while it is
    // used. The cast is valid only for a linear gradient.
    auto *linear = static_cast<const QLinearGradient *>(leftToRight.gradient());
    QCOMPARE(linear->start(), QPointF(10, 20));
    QCOMPARE(linear->finalStop(), QPointF(110, 20));
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE(linear->stops(), (QGradientStops{{0, c1}, {1, c2}}));

    const QBrush threeStops = makeFillBrush(18, rect, c1, c2);
    // Three stops run from c1 to c2 in the middle and back to c1, here from the top at 20 down to
    // 70.
    QCOMPARE(threeStops.gradient()->stops(), (QGradientStops{{0, c1}, {0.5, c2}, {1, c1}}));
    QCOMPARE(static_cast<const QLinearGradient *>(threeStops.gradient())->finalStop(), QPointF(10, 70));

    // Fills 23 and 24 give the same brushes as 19 and 21, so a change to one of a pair must be
    // made to the other.
    QCOMPARE(makeFillBrush(23, rect, c1, c2), makeFillBrush(19, rect, c1, c2));
    QCOMPARE(makeFillBrush(24, rect, c1, c2), makeFillBrush(21, rect, c1, c2));
    QCOMPARE(static_cast<const QLinearGradient *>(makeFillBrush(21, rect, c1, c2).gradient())->start(), QPointF(110, 20));

    const QBrush radial = makeFillBrush(25, rect, c1, c2);
    auto *r = static_cast<const QRadialGradient *>(radial.gradient());
    QCOMPARE(radial.style(), Qt::RadialGradientPattern);
    QCOMPARE(r->center(), QPointF(60, 45));
    QCOMPARE(r->focalPoint(), QPointF(60, 45));
    // The radius is half the diagonal, sqrt(12500) / 2 or about 55.9, so the circle just reaches
    // the corners. The second colour sits at the centre.
    QVERIFY(qFuzzyCompare(r->radius(), std::sqrt(100.0 * 100 + 50 * 50) / 2));
    QCOMPARE(r->stops().first().second, c2);

    QCOMPARE(makeFillBrush(26, rect, c1, c2).style(), Qt::NoBrush);
    QCOMPARE(makeFillBrush(-3, rect, c1, c2).style(), Qt::NoBrush);
}

void tst_DataTypeManager::fitBrush()
{
    const QColor c1(Qt::red), c2(Qt::blue);
    // Same extent elsewhere: unmoved.
    const QBrush same = makeFillBrush(19, QRectF(0, 0, 100, 50), c1, c2);
    QCOMPARE(fitBrushToRect(same, QRectF(300, 300, 100, 50)), same);

    // Right to left keeps its direction; a vertical extent below one pixel stays flat.
    QLinearGradient rtl(QPointF(100, 0), QPointF(0, 0));
    const QBrush fitted = fitBrushToRect(QBrush(rtl), QRectF(10, 20, 200, 40));
    auto *linear = static_cast<const QLinearGradient *>(fitted.gradient());
    // The width grows from 100 to 200: the start goes to the right edge, 10 + 200, and the end to
    // the left edge at 10. Both points keep y at the rectangle's top, 20, since the gradient has
    // no height.
    QCOMPARE(linear->start(), QPointF(210, 20));
    QCOMPARE(linear->finalStop(), QPointF(10, 20));

    const QBrush downward = fitBrushToRect(makeFillBrush(17, QRectF(0, 0, 10, 10), c1, c2), QRectF(0, 0, 30, 60));
    auto *down = static_cast<const QLinearGradient *>(downward.gradient());
    QCOMPARE(down->start(), QPointF(0, 0));
    // The height is stretched from 10 to 60, while x stays at the left edge because the gradient
    // has no width.
    QCOMPARE(down->finalStop(), QPointF(0, 60));

    QRadialGradient radialGradient(QPointF(0, 0), 1, QPointF(0.25, 0.5));
    const QBrush radial = fitBrushToRect(QBrush(radialGradient), QRectF(0, 0, 30, 40));
    auto *r = static_cast<const QRadialGradient *>(radial.gradient());
    // A radial gradient is centred in the rectangle with half its diagonal as radius, sqrt(900 +
    // 1600) / 2 = 25. The focal point is left as it was.
    QCOMPARE(r->center(), QPointF(15, 20));
    QCOMPARE(r->radius(), 25.0);
    QCOMPARE(r->focalPoint(), QPointF(0.25, 0.5));

    const QBrush plain(Qt::green);
    // A brush without a gradient has nothing to fit and comes back equal.
    QCOMPARE(fitBrushToRect(plain, QRectF(0, 0, 5, 5)), plain);
}

QTEST_MAIN(tst_DataTypeManager)
#include "tst_datatypemanager.moc"
