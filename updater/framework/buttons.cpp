/*
 * Implements several small Qt buttons and a helper that swaps a button's icon. The countdown
 * button is driven by a one-second timer: a click disables it and starts the count, and the ticks
 * lower the count until the button is enabled again. The icon helper follows its button's toggled
 * signal, and the close button climbs its parents to find what to close. The remaining two turn a
 * number into their look, one by choosing an icon, the other by painting a badge.
 */
#include "buttons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

ButtonRequestVerificationCode::ButtonRequestVerificationCode(QWidget *parent)
    : ButtonRequestVerificationCode(new ButtonRequestVerificationCodePrivate(this), parent)
{
}

ButtonRequestVerificationCode::ButtonRequestVerificationCode(ButtonRequestVerificationCodePrivate *d, QWidget *parent)
    : QPushButton(parent), d_ptr(d)
{
    d_ptr->owner = this;
    d_ptr->timer = new QTimer(this);
    d_ptr->timer->setInterval(1000);
    // clicked carries the checked state, which is false for a button that is not checkable. Passed
    // on to the bool overload it would end the countdown instead of starting it, so the lambda
    // drops it.
    connect(this, &QAbstractButton::clicked, this, [this] { disableSendVerification(); });
    connect(d_ptr->timer, &QTimer::timeout, this, &ButtonRequestVerificationCode::updateVerificationState);
}

ButtonRequestVerificationCode::~ButtonRequestVerificationCode()
{
    // The timer is not deleted here: it is a child of the button and goes with it.
    delete d_ptr;
}

void ButtonRequestVerificationCode::setCountdownSeconds(int seconds)
{
    // A running countdown keeps its length; the new one counts from the next start.
    d_ptr->countdownSeconds = seconds;
}

int ButtonRequestVerificationCode::countdownSeconds() const
{
    return d_ptr->countdownSeconds;
}

void ButtonRequestVerificationCode::setButtonText(const QString &text)
{
    if (text == d_ptr->buttonText)
        return;
    d_ptr->buttonText = text;
    refreshText();
}

QString ButtonRequestVerificationCode::buttonText() const
{
    return d_ptr->buttonText;
}

void ButtonRequestVerificationCode::disableSendVerification()
{
    disableSendVerification(true);
}

// With 30 seconds the text shows "(30s)" at once and "(29s)" after the first tick; the 30th tick
// reaches 0, restores the plain text and enables the button.
void ButtonRequestVerificationCode::disableSendVerification(bool disable)
{
    if (disable) {
        // A running countdown is not restarted.
        if (!d_ptr->timer->isActive()) {
            d_ptr->remainingSeconds = d_ptr->countdownSeconds;
            d_ptr->timer->start();
        }
    } else {
        // Clearing the count is what makes refreshText() drop the seconds from the text.
        d_ptr->remainingSeconds = 0;
        d_ptr->timer->stop();
    }
    setDisabled(disable);
    refreshText();
}

void ButtonRequestVerificationCode::updateVerificationState()
{
    --d_ptr->remainingSeconds;
    refreshText();
    // The test is "<= 0" because a countdown set to 0 seconds gives -1 on its first tick; the
    // button is then locked for about one second.
    if (d_ptr->remainingSeconds <= 0) {
        setEnabled(true);
        d_ptr->timer->stop();
    }
}

void ButtonRequestVerificationCode::refreshText()
{
    if (d_ptr->remainingSeconds >= 1)
        setText(d_ptr->buttonText + QStringLiteral("(%1s)").arg(d_ptr->remainingSeconds));
    else
        setText(d_ptr->buttonText);
}

ButtonDecoration::ButtonDecoration(QAbstractButton *button, const QIcon &checkedIcon, const QIcon &uncheckedIcon,
                                   const QSize &size)
    : QObject(nullptr), button(button)
{
    Q_ASSERT(button);
    // Only a checkable button emits toggled, on which the icon change depends.
    button->setCheckable(true);
    if (size.isValid()) {
        button->setFixedSize(size);
        button->setIconSize(size);
    } else {
        // The default size (-1, -1) is invalid and leads here: the button keeps its free size, and
        // the hint is read just once.
        button->setIconSize(button->sizeHint());
    }
    setCheckedIcon(checkedIcon);
    setUncheckedIcon(uncheckedIcon);
    // The object has no parent, so this connection is what ends its life along with the button.
    connect(button, &QObject::destroyed, this, &QObject::deleteLater);
    connect(button, &QAbstractButton::toggled, this, &ButtonDecoration::updateButton);
}

ButtonDecoration::ButtonDecoration(QAbstractButton *button, const QString &checkedIconPath,
                                   const QString &uncheckedIconPath, const QSize &size)
    : ButtonDecoration(button, QIcon(checkedIconPath), QIcon(uncheckedIconPath), size)
{
}

void ButtonDecoration::setCheckedIcon(const QIcon &icon)
{
    checked = icon;
    updateButton();
}

void ButtonDecoration::setUncheckedIcon(const QIcon &icon)
{
    unchecked = icon;
    updateButton();
}

QIcon ButtonDecoration::checkedIcon() const
{
    return checked;
}

QIcon ButtonDecoration::uncheckedIcon() const
{
    return unchecked;
}

void ButtonDecoration::updateButton()
{
    // The QPointer turns null when the button is destroyed, while this object may still wait for
    // its deferred deletion.
    if (button)
        button->setIcon(button->isChecked() ? checked : unchecked);
}

CloseButton::CloseButton(QWidget *parent)
    : QPushButton(parent)
{
    connect(this, &QAbstractButton::clicked, this, &CloseButton::closeAncestor);
}

void CloseButton::closeAncestor()
{
    QWidget *widget = this;
    while (widget->parentWidget())
        widget = widget->parentWidget();
    // close() is a request that the widget's closeEvent can refuse. A button without a parent
    // closes itself.
    widget->close();
}

SignalButton::SignalButton(QWidget *parent)
    : QToolButton(parent), strength(0)
{
}

void SignalButton::setSignalStrength(int percent)
{
    // The value is stored as given; only the tool tip is capped, so 120 is kept as 120 but shown
    // as 100. The icons change at 1, 35 and 54.
    strength = percent;
    const char *icon;
    if (percent <= 0)
        icon = ":/image/1-1-bt-Tie-up_2X.png";
    else if (percent <= 34)
        icon = ":/image/1-1-bt-zhuzi_2X.png";
    else if (percent <= 53)
        icon = ":/image/1-1-bt-zhuzi3_2X.png";
    else
        icon = ":/image/1-1-bt-zhuzi2_2X.png";
    setIcon(QIcon(QString::fromLatin1(icon)));
    setToolTip(tr("信号强度：") + QString::number(qMin(percent, 100)));
}

WarningMessageButton::WarningMessageButton(QWidget *parent)
    : QToolButton(parent)
{
}

void WarningMessageButton::setWarningCount(int value)
{
    if (value == count)
        return;
    count = value;
    setToolTip(tr("报警数目：%1条").arg(count));
    update();
}

int WarningMessageButton::warningCount() const
{
    return count;
}

void WarningMessageButton::paintEvent(QPaintEvent *event)
{
    // The button is painted first so that the badge lies on top of it.
    QToolButton::paintEvent(event);
    if (count == 0)
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setBrush(QColor(247, 76, 46));
    painter.setPen(QColor(253, 215, 209));
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(12);
    font.setWeight(75);
    painter.setFont(font);

    const QString text = count < 100 ? QString::number(count) : QStringLiteral("99+");
    const QRect bounds = QFontMetrics(font).boundingRect(text);
    const int w = bounds.width();
    const int h = bounds.height();
    // The badge is at least 16 pixels and leaves 2 pixels around the larger text side. For a text
    // of 6 by 9, d is 16 and the badge 16 by 17, which puts the text at offsets 5 and 4.
    const int d = qMax(qMax(w, h) + 2, 16);
    // The badge differs from the text by an even number of pixels, so the text sits centred.
    int badgeWidth = d + (d - w) % 2;
    int badgeHeight = d + (d - h) % 2;
    // A wide text would give a tall circle, so the height is limited to 17, or 16 for an even text
    // height, and the width grows by 2. A text of 19 by 9 starts as 21 by 21 and ends as 23 by 17,
    // a flat ellipse.
    if (badgeHeight > 17) {
        badgeHeight = 17 - (17 - h) % 2;
        badgeWidth += 2;
    }
    // The badge sits in the top right corner of the button.
    const QRect badge(width() - badgeWidth, 0, badgeWidth, badgeHeight);
    painter.drawEllipse(badge);
    const QRect textRect(badge.left() + (badgeWidth - w) / 2, (badgeHeight - h) / 2, w, h);
    painter.drawText(textRect, Qt::AlignCenter, text);
}
