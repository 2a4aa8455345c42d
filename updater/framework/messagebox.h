#ifndef MESSAGEBOX_H
#define MESSAGEBOX_H

#include "widget.h"

#include <QList>
#include <QPair>
#include <QPixmap>

class QPushButton;

namespace Ui {
class MessageBox;
}

// Modal message window of the updater with the framework's frame: an icon, a word-wrapped message
// that may hold links, and a row of buttons. It grows from the screen centre when it opens and
// deletes itself when it closes.
class MessageBox : public Widget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    // Any int is a value of it, so a caller's unknown kind is well defined and merely ignored.
    enum IconKind : int { Information = 0, Question = 1, Warning = 2, Error = 3 };
    enum ButtonRole { ConfirmButton = 0, ApplyButton = 1, CancelButton = 2 };

    explicit MessageBox(QWidget *parent = nullptr);
    MessageBox(const QString &text, QWidget *parent = nullptr, const QString &title = QString());
    ~MessageBox() override;

    // Opening animation, then a modal run; the box is deleted when it closes. 1 accepted, 0 rejected.
    int exec() override;

    QString text() const;
    void setText(const QString &text);
    void setIcon(const IconKind &kind);
    void setIconPixmap(const QPixmap &pixmap);

    QPushButton *addButton(int role, const QString &text = QString());
    QPushButton *addButton(QPushButton *button);
    bool addButtons(const QList<QPair<int, QString>> &buttons);
    bool addButtons(const QList<QPushButton *> &buttons);
    // 1: buttons to the left, 2: to the right, 4: centred.
    void setButtonPlacement(int placement);

    static int warning(const QString &text, QWidget *parent = nullptr, const QString &title = QString());
    static int information(const QString &text, QWidget *parent = nullptr, const QString &title = QString());
    static int question(const QString &text, QWidget *parent = nullptr, const QString &title = QString());
    static int error(const QString &text, QWidget *parent = nullptr, const QString &title = QString());

signals:
    void applied();

private:
    Ui::MessageBox *ui;
};

#endif // MESSAGEBOX_H
