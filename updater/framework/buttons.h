#ifndef BUTTONS_H
#define BUTTONS_H

#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QToolButton>

class QAbstractButton;
class QTimer;
class ButtonRequestVerificationCode;

class ButtonRequestVerificationCodePrivate
{
public:
    explicit ButtonRequestVerificationCodePrivate(ButtonRequestVerificationCode *owner) : owner(owner) {}
    virtual ~ButtonRequestVerificationCodePrivate() = default;

    ButtonRequestVerificationCode *owner;
    QTimer *timer = nullptr;
    int remainingSeconds = 0;
    int countdownSeconds = 30;
    QString buttonText;
};

// A push button that locks itself for a countdown after each click and shows the seconds left,
// so a code is not requested again before the previous one could arrive.
class ButtonRequestVerificationCode : public QPushButton
{
    Q_OBJECT
public:
    explicit ButtonRequestVerificationCode(QWidget *parent = nullptr);
    ~ButtonRequestVerificationCode() override;

    void setCountdownSeconds(int seconds);
    int countdownSeconds() const;
    void setButtonText(const QString &text);
    QString buttonText() const;

public slots:
    void disableSendVerification(bool disable);
    void disableSendVerification();

protected:
    ButtonRequestVerificationCode(ButtonRequestVerificationCodePrivate *d, QWidget *parent);
    ButtonRequestVerificationCodePrivate *const d_ptr;

private slots:
    void updateVerificationState();

private:
    void refreshText();
};

// Makes a button checkable and shows one icon while it is checked and another while it is not.
// Lives as long as its button.
class ButtonDecoration : public QObject
{
    Q_OBJECT
public:
    ButtonDecoration(QAbstractButton *button, const QIcon &checkedIcon, const QIcon &uncheckedIcon,
                     const QSize &size = QSize(-1, -1));
    ButtonDecoration(QAbstractButton *button, const QString &checkedIconPath, const QString &uncheckedIconPath,
                     const QSize &size = QSize(-1, -1));

    void setCheckedIcon(const QIcon &icon);
    void setUncheckedIcon(const QIcon &icon);
    QIcon checkedIcon() const;
    QIcon uncheckedIcon() const;

public slots:
    void updateButton();

private:
    QPointer<QAbstractButton> button;
    QIcon checked;
    QIcon unchecked;
};

// Closes the outermost widget it sits in (beyond its own window when that has a widget parent).
class CloseButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CloseButton(QWidget *parent = nullptr);

private slots:
    void closeAncestor();
};

// A tool button showing a signal-strength icon for a percentage.
class SignalButton : public QToolButton
{
public:
    explicit SignalButton(QWidget *parent = nullptr);
    void setSignalStrength(int percent);
    int signalStrength() const { return strength; }

private:
    int strength;
};

// A tool button with a red badge counting warnings ("99+" from 100 on).
class WarningMessageButton : public QToolButton
{
public:
    explicit WarningMessageButton(QWidget *parent = nullptr);
    void setWarningCount(int count);
    int warningCount() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int count = 0;
};

#endif // BUTTONS_H
