/*
 * Builds and runs a modal message box: the constructor loads the form and frame, the setters and
 * addButton() fill it, and exec() animates it open and waits for an answer. The buttons end the
 * run through accept() or reject(), except an apply button, which only emits applied(). The static
 * functions do all these steps in one call. They create the box with new and do not delete it,
 * relying on the box to delete itself on closing.
 */
#include "messagebox.h"
#include "ui_messagebox.h"

#include <QFontMetrics>
#include <QPropertyAnimation>
#include <QPushButton>

MessageBox::MessageBox(QWidget *parent)
    : Widget(parent), ui(new Ui::MessageBox)
{
    ui->setupUi(this);
    setupFrame(38, true, true, true, false);
    setTopLevelStrategy(AlawysTop);
    // Makes a clicked link open through the desktop's handler instead of emitting linkActivated().
    ui->labelMessage->setOpenExternalLinks(true);
}

MessageBox::MessageBox(const QString &text, QWidget *parent, const QString &title)
    : MessageBox(parent)
{
    ui->labelMessage->setText(text);
    setWindowTitle(title);
}

MessageBox::~MessageBox()
{
    // Frees only the Ui structure; the widgets it points to are children of the box and go with
    // it.
    delete ui;
}

// Text, icon and buttons should be in place before this call, since the final geometry is measured
// first. The box must be on the heap and must not be used after the call returns.
int MessageBox::exec()
{
    const QRect end = measureCenterGeometry();
    // The sum is taken in 64 bits so that it cannot overflow an int. With left 800 and right 1199,
    // cx is 999 and the start strip runs from 989 to 1009, 21 pixels wide as QRect counts both
    // edges. Top and bottom stay as they are, so the box grows sideways only.
    const qint64 cx = (qint64(end.left()) + qint64(end.right())) / 2;
    QRect start = end;
    start.setLeft(int(cx - 10));
    start.setRight(int(cx + 10));

    // A child of the box, so it can never outlive it when the box closes during the animation.
    auto *animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(120);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setStartValue(start);
    animation->setEndValue(end);

    // The text would wrap in the narrow strip; it comes back when the box has its full width.
    const QString saved = ui->labelMessage->text();
    ui->labelMessage->clear();
    connect(animation, &QAbstractAnimation::finished, this, [this, saved] { ui->labelMessage->setText(saved); });
    // Only starts the animation; the frames are drawn once the modal run below processes events.
    animation->start(QAbstractAnimation::DeleteWhenStopped);

    return Widget::exec(true, false);
}

QString MessageBox::text() const
{
    return ui->labelMessage->text();
}

void MessageBox::setText(const QString &text)
{
    ui->labelMessage->setText(text);
}

void MessageBox::setIcon(const IconKind &kind)
{
    // Indexed by IconKind, so the order must match the enum values. The range test below keeps
    // other numbers from reading past the array.
    static const char *const images[] = {":/MessageBox/Information.png", ":/MessageBox/Question.png",
                                         ":/MessageBox/Warning.png", ":/MessageBox/Error.png"};
    if (kind < Information || kind > Error)
        return;
    setIconPixmap(QPixmap(QString::fromLatin1(images[kind])));
}

void MessageBox::setIconPixmap(const QPixmap &pixmap)
{
    if (pixmap.isNull()) {
        ui->labelIcon->clear();
        return;
    }
    // Stretches the picture to the label's size at this moment, without keeping its proportions.
    ui->labelIcon->setPixmap(pixmap.scaled(ui->labelIcon->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

QPushButton *MessageBox::addButton(int role, const QString &text)
{
    auto *button = new QPushButton(text);
    switch (role) {
    case ConfirmButton:
        if (text.isEmpty())
            button->setText(tr("确认"));
        connect(button, &QPushButton::clicked, this, &QDialog::accept);
        break;
    case ApplyButton:
        if (text.isEmpty())
            button->setText(tr("应用"));
        connect(button, &QPushButton::clicked, this, &MessageBox::applied);
        break;
    case CancelButton:
        if (text.isEmpty())
            button->setText(tr("取消"));
        connect(button, &QPushButton::clicked, this, &QDialog::reject);
        break;
    // An unknown role still gives a button, but one with no connection; the caller can connect the
    // returned pointer.
    default:
        break;
    }
    return addButton(button);
}

QPushButton *MessageBox::addButton(QPushButton *button)
{
    if (!button)
        return nullptr;
    const QRect bounds = QFontMetrics(button->font()).boundingRect(button->text());
    // Adds a margin to the text and applies a minimum of 70 by 25. Text of 40 by 15 gives 70 by
    // 25, text of 100 by 24 gives 110 by 28. The size is fixed, so set the caption before adding
    // the button.
    button->setFixedSize(qMax(bounds.width() + 10, 70), qMax(bounds.height() + 4, 25));
    // Adding it to the layout makes the button a child of the box's widgets, which then own it.
    ui->horizontalLayoutButtons->addWidget(button);
    return button;
}

bool MessageBox::addButtons(const QList<QPair<int, QString>> &buttons)
{
    bool all = true;
    for (const auto &entry : buttons)
        all = addButton(entry.first, entry.second) != nullptr && all;
    return all;
}

bool MessageBox::addButtons(const QList<QPushButton *> &buttons)
{
    bool all = true;
    // The call stands before && all, so a null entry makes the result false without stopping the
    // later buttons from being added. An empty list gives true.
    for (QPushButton *button : buttons)
        all = addButton(button) != nullptr && all;
    return all;
}

void MessageBox::setButtonPlacement(int placement)
{
    QSizePolicy::Policy first;
    QSizePolicy::Policy second;
    switch (placement) {
    case 1:
        first = QSizePolicy::Expanding;
        second = QSizePolicy::Minimum;
        break;
    case 2:
        first = QSizePolicy::Minimum;
        second = QSizePolicy::Expanding;
        break;
    case 4:
        first = QSizePolicy::Expanding;
        second = QSizePolicy::Expanding;
        break;
    default:
        // Leaves before first and second are read, as they have no value on this path.
        return;
    }
    ui->horizontalSpacer->changeSize(10, 10, first, QSizePolicy::Minimum);
    ui->horizontalSpacer_2->changeSize(10, 10, second, QSizePolicy::Minimum);
    // changeSize() does not make the layout recalculate by itself; without this the new policies
    // might not show.
    ui->horizontalLayout_2->invalidate();
}

// A notice: one confirm button, placed as notices place it.
static int execNotice(MessageBox *box, MessageBox::IconKind icon)
{
    box->addButton(MessageBox::ConfirmButton);
    box->setIcon(icon);
    box->setButtonPlacement(4);
    return box->exec();
}

int MessageBox::warning(const QString &text, QWidget *parent, const QString &title)
{
    return execNotice(new MessageBox(text, parent, title.isEmpty() ? tr("警告") : title), Warning);
}

int MessageBox::information(const QString &text, QWidget *parent, const QString &title)
{
    return execNotice(new MessageBox(text, parent, title.isEmpty() ? tr("提醒") : title), Information);
}

int MessageBox::question(const QString &text, QWidget *parent, const QString &title)
{
    auto *box = new MessageBox(text, parent, title.isEmpty() ? tr("提醒") : title);
    box->addButtons(QList<QPair<int, QString>>{{ConfirmButton, QString()}, {CancelButton, QString()}});
    box->setIcon(Question);
    box->setButtonPlacement(2);
    return box->exec();
}

int MessageBox::error(const QString &text, QWidget *parent, const QString &title)
{
    auto *box = new MessageBox(text, parent, title.isEmpty() ? tr("错误") : title);
    box->addButton(ConfirmButton, tr("知道了"));
    // No placement is set here, so the spacers keep the policies from the form.
    box->setIcon(Error);
    return box->exec();
}
