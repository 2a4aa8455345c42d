/*
 * Declares the interface of a dialog that asks for one value, and two spin boxes that add a signal
 * about their text. A caller can build an InputDialog, set its mode, options, label and limits,
 * and then read the value through a getter or a signal. The static functions take the same
 * settings as arguments of a single call and return the value directly. The dialog's own state
 * sits behind the pointer d, so changing InputDialogPrivate does not alter the layout of
 * InputDialog.
 */
#ifndef INPUTDIALOG_H
#define INPUTDIALOG_H

#include "widget.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>

class InputDialogPrivate;
// Used here only by reference or pointer, so a forward declaration is enough; code that works with
// an index or a validator needs the full Qt header.
class QModelIndex;
class QValidator;

// Spin boxes of the input dialog: they report whether their text is acceptable, and a Return on an
// unacceptable text puts the last valid value back instead of accepting the dialog.
class InputDialogSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit InputDialogSpinBox(QWidget *parent = nullptr);
signals:
    // Carries a bool, not the text. Declaring the name here hides a base class signal of the same
    // name, so a connect() by member pointer finds this one.
    void textChanged(bool acceptable);
private slots:
    // Has no parameters, so it can be connected to a signal whatever arguments that signal
    // carries.
    void notifyTextChanged();
protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// Declares the same additions as InputDialogSpinBox. Classes with Q_OBJECT cannot be templates, so
// a change to one of the two has to be repeated in the other by hand.
class InputDialogDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit InputDialogDoubleSpinBox(QWidget *parent = nullptr);
signals:
    void textChanged(bool acceptable);
private slots:
    void notifyTextChanged();
protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// Asks the user for one value (a line or lines of text, an item of a list, an integer or a number)
// in the framework's frameless window.
class InputDialog : public Widget
{
    Q_OBJECT
public:
    // Option values are separate bits that can be joined with |: NoButtons |
    // UsePlainTextEditForTextInput is 1 + 4 = 5. A new option needs the next free bit, 8. The
    // input modes below are plain numbers, of which one applies at a time.
    enum InputDialogOption { NoButtons = 1, UseListViewForComboBoxItems = 2, UsePlainTextEditForTextInput = 4 };
    enum InputMode { TextInput = 0, IntInput = 1, DoubleInput = 2 };

    explicit InputDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~InputDialog() override;

    void setInputMode(int mode);
    int inputMode() const;
    void setLabelText(const QString &text);
    QString labelText() const;
    void setOption(int option, bool on = true);
    bool testOption(int option) const;
    void setOptions(int options);
    int options() const;

    void setTextValue(const QString &text);
    QString textValue() const;
    void setTextEchoMode(QLineEdit::EchoMode mode);
    QLineEdit::EchoMode textEchoMode() const;
    void setTextValidator(QValidator *validator);
    QValidator *textValidator() const;

    void setComboBoxEditable(bool editable);
    bool isComboBoxEditable() const;
    void setComboBoxItems(const QStringList &items);
    QStringList comboBoxItems() const;

    void setIntValue(int value);
    int intValue() const;
    void setIntMinimum(int min);
    int intMinimum() const;
    void setIntMaximum(int max);
    int intMaximum() const;
    void setIntRange(int min, int max);
    void setIntStep(int step);
    int intStep() const;

    void setDoubleValue(double value);
    double doubleValue() const;
    void setDoubleMinimum(double min);
    double doubleMinimum() const;
    void setDoubleMaximum(double max);
    double doubleMaximum() const;
    void setDoubleRange(double min, double max);
    void setDoubleDecimals(int decimals);
    int doubleDecimals() const;
    void setDoubleStep(double step);
    double doubleStep() const;

    void setOkButtonText(const QString &text);
    QString okButtonText() const;
    void setCancelButtonText(const QString &text);
    QString cancelButtonText() const;

    using QDialog::open;
    // This overload would hide QDialog::open() without the using-declaration above it. The member
    // is passed as a string, the form the SLOT() and SIGNAL() macros produce.
    void open(QObject *receiver, const char *member);

    // QWidget::show() and hide() go through this virtual function, so the override also runs for
    // them.
    void setVisible(bool visible) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // QDialog::accept() and reject() end here with 1 and 0, which makes it the common point for
    // closing with a result.
    void done(int result) override;

    // The default maximumLength of -1 cannot be a real length, so it stays distinct from a limit
    // of 0.
    static QString getText(QWidget *parent, const QString &title, const QString &label,
                           QLineEdit::EchoMode echo = QLineEdit::Normal, const QString &text = QString(),
                           bool *ok = nullptr, int minimumLength = 0, int maximumLength = -1,
                           Qt::WindowFlags flags = Qt::WindowFlags(), Qt::InputMethodHints hints = Qt::ImhNone);
    static QString getMultiLineText(QWidget *parent, const QString &title, const QString &label,
                                    const QString &text = QString(), bool *ok = nullptr,
                                    Qt::WindowFlags flags = Qt::WindowFlags(),
                                    Qt::InputMethodHints hints = Qt::ImhNone);
    // current is an index into items and starts at 0. The list is editable by default; a caller
    // wanting a fixed choice has to pass false.
    static QString getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                           int current = 0, bool editable = true, bool *ok = nullptr,
                           Qt::WindowFlags flags = Qt::WindowFlags(), Qt::InputMethodHints hints = Qt::ImhNone);
    // The default minimum is one above the lowest 32-bit int, -2147483648, so that value is
    // outside the default range.
    static int getInt(QWidget *parent, const QString &title, const QString &label, int value = 0,
                      int minValue = -2147483647, int maxValue = 2147483647, int step = 1, bool *ok = nullptr,
                      Qt::WindowFlags flags = Qt::WindowFlags());
    // Shares its first nine parameters with the overload below, so the type of the tenth decides:
    // QLineEdit::Password selects this one, while 0.5 or a plain 1 selects the other, because an
    // int converts to double but not to an enum.
    static double getDouble(QWidget *parent, const QString &title, const QString &label, double value = 0,
                            double minValue = -2147483647, double maxValue = 2147483647, int decimals = 1,
                            bool *ok = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                            QLineEdit::EchoMode echoMode = QLineEdit::Normal);
    // Same as above; the step has no effect on the text field.
    static double getDouble(QWidget *parent, const QString &title, const QString &label, double value,
                            double minValue, double maxValue, int decimals, bool *ok, Qt::WindowFlags flags,
                            double step);

signals:
    void textValueChanged(const QString &text);
    void textValueSelected(const QString &text);
    void intValueChanged(int value);
    void intValueSelected(int value);
    void doubleValueChanged(double value);
    void doubleValueSelected(double value);

private slots:
    void _q_textChanged(const QString &text);
    void _q_plainTextEditTextChanged();
    // Takes its arguments in the order of QItemSelectionModel::currentRowChanged, the new index
    // first.
    void _q_currentRowChanged(const QModelIndex &newIndex, const QModelIndex &oldIndex);

private:
    // Lets the private class name the private slots above, for example when it makes connections.
    friend class InputDialogPrivate;
    // The const fixes the pointer, not the object behind it. Code that follows d must see the full
    // definition of InputDialogPrivate.
    InputDialogPrivate *const d;
};

#endif // INPUTDIALOG_H
