#ifndef LINEEDIT_H
#define LINEEDIT_H

#include <QLineEdit>

class LineEdit;

class LineEditPrivate
{
public:
    explicit LineEditPrivate(LineEdit *owner) : owner(owner) {}
    virtual ~LineEditPrivate() = default;

    LineEdit *owner;
    bool pasteEnabled = true;
    bool hoverClearButton = false;
};

// The framework's text field: a clear button that can show only while the mouse is over the field,
// plain or hidden display, and a block on pasting with the keyboard.
class LineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit LineEdit(QWidget *parent = nullptr);
    explicit LineEdit(const QString &text, QWidget *parent = nullptr);
    ~LineEdit() override;

    void setPasswordVisible(bool visible);
    void setPasteEnabled(bool enabled);
    bool pasteEnabled() const;
    void setHoverClearButton(bool enabled);
    bool hoverClearButton() const;

protected:
    LineEdit(LineEditPrivate *d, const QString &text, QWidget *parent);
    bool event(QEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

    LineEditPrivate *const d_ptr;

private:
    QAction *clearAction() const;
};

// Turns a line edit into one of the prepared kinds of field: "username", "password",
// "phonenumber", "verification", "email", "find" or "search".
class LineEditFactory
{
public:
    LineEdit *create(const QString &kind);
    bool decorate(LineEdit *edit, const QString &kind, const QString &placeholder = QString(),
                  const QString &text = QString());
    void applyDecoration(QLineEdit *edit, const QString &iconPath, const QString &placeholder, bool inputMethod);
};

#endif // LINEEDIT_H
