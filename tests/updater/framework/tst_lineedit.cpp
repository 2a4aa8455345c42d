/*
 * Checks LineEdit by sending it keys and events, and LineEditFactory by comparing the fields it
 * sets up with a table of kinds. The factory either creates a field or decorates an existing one,
 * and both paths go by a kind name that sets placeholder, icon, input method, paste and validator.
 * Decorating again replaces some of these and keeps others, so the order of calls on one field
 * matters. The resources are registered first because the icons are loaded from them.
 */
#include "framework/lineedit.h"

#include <QAction>
#include <QClipboard>
#include <QRegExpValidator>
#include <QtTest>

class tst_LineEdit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void kinds_data();
    void kinds();
    void pasteBlock();
    void hoverClearButton();
    void phoneNumberRule();
    void redecorating();
};

void tst_LineEdit::initTestCase()
{
    Q_INIT_RESOURCE(updater_framework);
}

// The mixed-case names "PassWord" and "Search" show that kinds are matched without regard to case.
// Two kinds, "find" and "search", share one placeholder.
void tst_LineEdit::kinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<bool>("inputMethod");
    QTest::addColumn<bool>("password");
    QTest::newRow("username") << "username" << "请输入用户名" << true << false;
    QTest::newRow("password, any case") << "PassWord" << "请输入密码" << false << true;
    QTest::newRow("phone") << "phonenumber" << "请输入手机号" << false << false;
    QTest::newRow("verification") << "verification" << "请输入验证码" << false << false;
    QTest::newRow("email") << "email" << "请输入邮箱" << false << false;
    QTest::newRow("find") << "find" << "搜索" << true << false;
    QTest::newRow("search") << "Search" << "搜索" << true << false;
}

void tst_LineEdit::kinds()
{
    QFETCH(QString, kind);
    QFETCH(QString, placeholder);
    QFETCH(bool, inputMethod);
    QFETCH(bool, password);
    LineEditFactory factory;
    // The factory returns a field without a parent, so the caller owns it; the scoped pointer
    // deletes it even when a check returns early.
    QScopedPointer<LineEdit> edit(factory.create(kind));
    QVERIFY(edit->parent() == nullptr);
    QCOMPARE(edit->placeholderText(), placeholder);
    QCOMPARE(edit->testAttribute(Qt::WA_InputMethodEnabled), inputMethod);
    QCOMPARE(edit->echoMode() == QLineEdit::Password, password);
    QCOMPARE(edit->pasteEnabled(), !password);
    QCOMPARE(edit->contextMenuPolicy(), Qt::NoContextMenu);
    // The kind's icon is the field's one action, which is how the repeated decoration below can be
    // checked for leftovers.
    QCOMPARE(edit->actions().size(), 1);
    QVERIFY(!edit->actions().first()->icon().isNull());
    QCOMPARE(edit->validator() != nullptr, kind == "phonenumber");

    // A given placeholder wins over the kind's own.
    QVERIFY(factory.decorate(edit.data(), kind, "自定义", "text"));
    QCOMPARE(edit->placeholderText(), QString("自定义"));
    QCOMPARE(edit->text(), QString("text"));
    QCOMPARE(edit->actions().size(), 1); // the earlier icon was taken off
}

void tst_LineEdit::pasteBlock()
{
    // The clipboard is shared, so the text to paste is put there first and both pastes below use
    // it.
    QApplication::clipboard()->setText("pasted");
    LineEdit edit;
    edit.show();
    QTest::keyClicks(&edit, "ab");
    // The standard sequence resolves to the platform's own paste keys. The cursor stands after
    // "ab", so the text lands at the end.
    QTest::keySequence(&edit, QKeySequence::Paste);
    QCOMPARE(edit.text(), QString("abpasted"));

    edit.clear();
    edit.setPasteEnabled(false);
    QTest::keyClicks(&edit, "ab");
    QTest::keySequence(&edit, QKeySequence::Paste);
    QCOMPARE(edit.text(), QString("ab"));
    // The block must swallow the paste and nothing else: an ordinary key afterwards still gets
    // through.
    QTest::keyClick(&edit, Qt::Key_C);
    QCOMPARE(edit.text(), QString("abc"));

    edit.setPasswordVisible(false);
    QCOMPARE(edit.echoMode(), QLineEdit::Password);
    edit.setPasswordVisible(true);
    QCOMPARE(edit.echoMode(), QLineEdit::Normal);
}

void tst_LineEdit::hoverClearButton()
{
    // Needs some text, since Qt hides the clear button of an empty field.
    LineEdit edit("some text");
    edit.show();
    edit.setHoverClearButton(true);
    QVERIFY(edit.hoverClearButton());
    QVERIFY(edit.isClearButtonEnabled());
    // This is the name Qt gives its internal clear action. It is no public interface, so another
    // Qt version may need a different lookup.
    auto *action = edit.findChild<QAction *>("_q_qlineeditclearaction");
    QVERIFY(action);
    QVERIFY(!action->isVisible()); // no focus: hidden until the mouse comes

    // The events are sent directly, so the result does not depend on where the real mouse is, and
    // they are handled before sendEvent() returns.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&edit, &enter);
    QVERIFY(action->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&edit, &leave);
    QVERIFY(!action->isVisible());

    // Switched off: the field's own clear button is gone and hovering does nothing more.
    edit.setHoverClearButton(false);
    QVERIFY(!edit.isClearButtonEnabled());
    QApplication::sendEvent(&edit, &enter);
    QVERIFY(!edit.hoverClearButton());
}

void tst_LineEdit::phoneNumberRule()
{
    LineEditFactory factory;
    QScopedPointer<LineEdit> edit(factory.create("phonenumber"));
    edit->show();
    // Twelve digits are typed and the twelfth is refused, which leaves eleven. In the second round
    // "a" and "-" are refused one by one while the digits around them stay.
    QTest::keyClicks(edit.data(), "138001380001");
    QCOMPARE(edit->text(), QString("13800138000"));
    edit->clear();
    QTest::keyClicks(edit.data(), "12a-3");
    QCOMPARE(edit->text(), QString("123"));
}

void tst_LineEdit::redecorating()
{
    LineEditFactory factory;
    QVERIFY(!factory.decorate(nullptr, "username"));

    LineEdit edit;
    // Going from "password" to "username" changes the placeholder but keeps the hidden echo and
    // the paste block. A field that must be free of them has to be created anew.
    QVERIFY(factory.decorate(&edit, "password"));
    QVERIFY(factory.decorate(&edit, "username"));
    QCOMPARE(edit.echoMode(), QLineEdit::Password); // kept from the earlier kind
    QVERIFY(!edit.pasteEnabled());
    QCOMPARE(edit.placeholderText(), QString("请输入用户名"));

    // The phone kind gives the field an icon and a validator, so the checks below have something
    // to see removed.
    QVERIFY(factory.decorate(&edit, "phonenumber"));
    // An unknown kind still returns true. It takes off icon and validator and sets the text, but
    // the given placeholder is not used and the phone kind's one remains.
    QVERIFY(factory.decorate(&edit, "unknown kind", "ignored", "kept"));
    QCOMPARE(edit.actions().size(), 0);
    QCOMPARE(edit.validator(), nullptr);
    QCOMPARE(edit.placeholderText(), QString("请输入手机号"));
    QCOMPARE(edit.text(), QString("kept"));

    factory.applyDecoration(nullptr, ":/loginDialog/user.png", "x", true); // harmless
}

QTEST_MAIN(tst_LineEdit)
#include "tst_lineedit.moc"
