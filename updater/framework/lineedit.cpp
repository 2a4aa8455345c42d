/*
 * Implements a text field with optional keyboard paste blocking and a clear button that follows
 * the mouse, and a factory that dresses such a field for a given purpose. The field keeps both
 * switches in its LineEditPrivate object: event() reads the paste switch, the enter and leave
 * handlers read the hover switch. The factory first strips the old icons and validator, then
 * applies the look and limits of the requested kind, and sets the text last.
 */
#include "lineedit.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QRegExpValidator>

LineEdit::LineEdit(QWidget *parent)
    : LineEdit(QString(), parent)
{
}

LineEdit::LineEdit(const QString &text, QWidget *parent)
    : LineEdit(new LineEditPrivate(this), text, parent)
{
}

// Every other constructor ends here. The field takes ownership of d, which must be a non-null heap
// object; a subclass can pass its own type derived from LineEditPrivate.
LineEdit::LineEdit(LineEditPrivate *d, const QString &text, QWidget *parent)
    : QLineEdit(text, parent), d_ptr(d)
{
    d_ptr->owner = this;
}

LineEdit::~LineEdit()
{
    // The virtual destructor of LineEditPrivate makes this correct for derived private objects
    // too.
    delete d_ptr;
}

void LineEdit::setPasswordVisible(bool visible)
{
    setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
}

void LineEdit::setPasteEnabled(bool enabled)
{
    d_ptr->pasteEnabled = enabled;
}

bool LineEdit::pasteEnabled() const
{
    return d_ptr->pasteEnabled;
}

QAction *LineEdit::clearAction() const
{
    // This is the object name Qt itself gives the clear button's action. The result is null while
    // no such action exists, so callers test it.
    return findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"));
}

void LineEdit::setHoverClearButton(bool enabled)
{
    // Has to come before the lookup below, because enabling the button is what creates its action.
    setClearButtonEnabled(enabled);
    d_ptr->hoverClearButton = enabled;
    if (enabled) {
        if (QAction *action = clearAction())
            action->setVisible(hasFocus());
    }
}

bool LineEdit::hoverClearButton() const
{
    return d_ptr->hoverClearButton;
}

bool LineEdit::event(QEvent *event)
{
    // The type test must stay first: the cast to QKeyEvent is valid only for key events.
    if (event->type() == QEvent::KeyPress && !d_ptr->pasteEnabled
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste)) {
        // Accepting the event and returning true ends its handling, so neither the field nor its
        // parent acts on the shortcut.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void LineEdit::enterEvent(QEvent *event)
{
    QLineEdit::enterEvent(event);
    if (d_ptr->hoverClearButton) {
        if (QAction *action = clearAction())
            action->setVisible(true);
    }
}

void LineEdit::leaveEvent(QEvent *event)
{
    QLineEdit::leaveEvent(event);
    if (d_ptr->hoverClearButton) {
        if (QAction *action = clearAction())
            action->setVisible(false);
    }
}

// The new field has no parent, so the caller owns it until it is placed in a layout or given one.
LineEdit *LineEditFactory::create(const QString &kind)
{
    auto *edit = new LineEdit;
    decorate(edit, kind, QString(), QString());
    return edit;
}

// Returns false only for a null field. An unknown kind still loses its icons and validator, gets
// the text and returns true.
bool LineEditFactory::decorate(LineEdit *edit, const QString &kind, const QString &placeholder, const QString &text)
{
    if (!edit)
        return false;
    while (!edit->actions().isEmpty())
        edit->removeAction(edit->actions().first());
    edit->setValidator(nullptr);
    edit->setContextMenuPolicy(Qt::NoContextMenu);

    const QString k = kind.toLower();
    auto textOr = [&placeholder](const char *fallback) {
        return placeholder.isEmpty() ? QCoreApplication::translate("LineEditFactory", fallback) : placeholder;
    };
    if (k == QLatin1String("username")) {
        applyDecoration(edit, QStringLiteral(":/loginDialog/user.png"), textOr("请输入用户名"), true);
    } else if (k == QLatin1String("password")) {
        applyDecoration(edit, QStringLiteral(":/loginDialog/lock.png"), textOr("请输入密码"), false);
        edit->setEchoMode(QLineEdit::Password);
        edit->setPasteEnabled(false);
    } else if (k == QLatin1String("phonenumber")) {
        applyDecoration(edit, QStringLiteral(":/registerDialog/phone.png"), textOr("请输入手机号"), false);
        // Zero to eleven digits are acceptable, so "138" passes, while a letter or a twelfth digit
        // is refused as it is typed. Code that needs a complete number has to check the length
        // itself. The field is the validator's parent and deletes it.
        edit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("(\\d){0,11}")), edit));
    } else if (k == QLatin1String("verification")) {
        applyDecoration(edit, QStringLiteral(":/registerDialog/mobilePhone.png"), textOr("请输入验证码"), false);
    } else if (k == QLatin1String("email")) {
        applyDecoration(edit, QStringLiteral(":/registerDialog/email.png"), textOr("请输入邮箱"), false);
    } else if (k == QLatin1String("find") || k == QLatin1String("search")) {
        applyDecoration(edit, QStringLiteral(":/image/1-1-shape-search2X.png"), textOr("搜索"), true);
    }
    edit->setText(text);
    return true;
}

void LineEditFactory::applyDecoration(QLineEdit *edit, const QString &iconPath, const QString &placeholder,
                                      bool inputMethod)
{
    if (!edit)
        return;
    if (!iconPath.isEmpty()) {
        auto *action = new QAction(QIcon(iconPath), QString(), edit);
        edit->addAction(action, QLineEdit::LeadingPosition);
    }
    edit->setPlaceholderText(placeholder);
    edit->setAttribute(Qt::WA_InputMethodEnabled, inputMethod);
}
