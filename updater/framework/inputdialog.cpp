/*
 * Asks the user for one text, whole number or decimal number in a modal dialog, with an input
 * widget that can be swapped at run time. Input widgets are created when first needed, and
 * setInputWidget() puts one of them between label and buttons. Text edits flow through
 * _q_textChanged() into the private textValue, while numbers stay in their spin boxes. On
 * acceptance done() emits the selection signal that fits the widget in use. The static getters
 * build a dialog, run it, read the result and delete it.
 */
#include "inputdialog.h"

#include "datatypemanager.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

// ---- spin boxes ----------------------------------------------------------------------------------

// A Return on an unacceptable text puts the last valid value back into the text; true when it did.
static bool restoreValueOnUnacceptableReturn(QAbstractSpinBox *spinBox, const QKeyEvent *event)
{
    // Other keys, and Return on an acceptable text, are left to the normal key handling.
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || spinBox->hasAcceptableInput())
        return false;
    // Writing the value back unchanged still makes the spin box rewrite its text. The property
    // works for both the int and the double box, which share no typed setter.
    spinBox->setProperty("value", spinBox->property("value"));
    return true;
}

InputDialogSpinBox::InputDialogSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    connect(lineEdit(), &QLineEdit::textChanged, this, &InputDialogSpinBox::notifyTextChanged);
    // Finishing an edit can correct the text, so acceptability is reported again then.
    connect(this, &QAbstractSpinBox::editingFinished, this, &InputDialogSpinBox::notifyTextChanged);
}

void InputDialogSpinBox::notifyTextChanged()
{
    // The flag says whether the current text is acceptable; ensureEnabledConnection() ties it to
    // the OK button.
    emit textChanged(hasAcceptableInput());
}

void InputDialogSpinBox::keyPressEvent(QKeyEvent *event)
{
    // After a restore the base class does not see the Return, so that key press only repairs the
    // text and does not also confirm the dialog.
    if (!restoreValueOnUnacceptableReturn(this, event))
        QSpinBox::keyPressEvent(event);
    notifyTextChanged();
}

void InputDialogSpinBox::mousePressEvent(QMouseEvent *event)
{
    // A click on the arrows can change the value, so the state is reported after the base class
    // has handled it.
    QSpinBox::mousePressEvent(event);
    notifyTextChanged();
}

InputDialogDoubleSpinBox::InputDialogDoubleSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{
    connect(lineEdit(), &QLineEdit::textChanged, this, &InputDialogDoubleSpinBox::notifyTextChanged);
    connect(this, &QAbstractSpinBox::editingFinished, this, &InputDialogDoubleSpinBox::notifyTextChanged);
}

void InputDialogDoubleSpinBox::notifyTextChanged()
{
    emit textChanged(hasAcceptableInput());
}

void InputDialogDoubleSpinBox::keyPressEvent(QKeyEvent *event)
{
    if (!restoreValueOnUnacceptableReturn(this, event))
        QDoubleSpinBox::keyPressEvent(event);
    notifyTextChanged();
}

void InputDialogDoubleSpinBox::mousePressEvent(QMouseEvent *event)
{
    QDoubleSpinBox::mousePressEvent(event);
    notifyTextChanged();
}

// ---- private part --------------------------------------------------------------------------------

class InputDialogPrivate
{
public:
    // Holds the dialog's widgets and state. The widgets are children of owner, which destroys
    // them, so there is no destructor here.
    explicit InputDialogPrivate(InputDialog *owner) : owner(owner) {}

    InputDialog *owner;
    // This and the widget pointers below stay null until an ensure method or a setter creates the
    // widget.
    QLabel *label = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QLineEdit *lineEdit = nullptr;
    QPlainTextEdit *plainTextEdit = nullptr;
    InputDialogSpinBox *intSpinBox = nullptr;
    InputDialogDoubleSpinBox *doubleSpinBox = nullptr;
    QComboBox *comboBox = nullptr;
    QListView *listView = nullptr;
    // The one input widget in use; it points to one of the widgets above, and inputMode() derives
    // the mode from it.
    QWidget *inputWidget = nullptr;
    // Once this is set, label, button box and input widget exist as well.
    QVBoxLayout *mainLayout = nullptr;
    int options = 0;
    // Last text reported by a text widget. It outlives a change of widget and is used to fill the
    // next one.
    QString textValue;
    // Becomes null by itself if the receiver is destroyed while the dialog is open.
    QPointer<QObject> receiverToDisconnectOnClose;
    QByteArray memberToDisconnectOnClose;

    // Null until ensureLayout() has created the button box.
    QPushButton *okButton() const { return buttonBox ? buttonBox->button(QDialogButtonBox::Ok) : nullptr; }

    void ensureLayout();
    void ensureLineEdit();
    void ensurePlainTextEdit();
    void ensureComboBox();
    void ensureListView();
    void ensureIntSpinBox();
    void ensureDoubleSpinBox();
    void ensureEnabledConnection(QAbstractSpinBox *spinBox);
    void setInputWidget(QWidget *widget);
    void chooseRightTextInputWidget();
    void setComboBoxText(const QString &text);
    void setListViewText(const QString &text);
    QString listViewText() const;
    // A combo box without items does not count, so an empty item list falls back to a text field.
    bool useComboBoxOrListView() const { return comboBox && comboBox->count() > 0; }
};

// Builds label, input and buttons once; later calls return at once, so a method that needs them
// can call it freely. A line edit is the default input.
void InputDialogPrivate::ensureLayout()
{
    if (mainLayout)
        return;
    if (!inputWidget) {
        ensureLineEdit();
        inputWidget = lineEdit;
    }
    if (!label)
        label = new QLabel(InputDialog::tr("Enter a value:"), owner);
    label->setBuddy(inputWidget);
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, owner);
    buttonBox->button(QDialogButtonBox::Ok)->setText(InputDialog::tr("确认"));
    buttonBox->button(QDialogButtonBox::Cancel)->setText(InputDialog::tr("取消"));
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, owner, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, owner, &QDialog::reject);

    mainLayout = new QVBoxLayout(owner);
    // Ties the window's minimum and maximum size to what the layout allows.
    mainLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    mainLayout->addWidget(label);
    mainLayout->addWidget(inputWidget);
    mainLayout->addWidget(buttonBox);
    // Needs the button box created above. The cast gives null for anything but a spin box, and the
    // call then does nothing.
    ensureEnabledConnection(qobject_cast<QAbstractSpinBox *>(inputWidget));
    inputWidget->show();
}

void InputDialogPrivate::ensureLineEdit()
{
    if (lineEdit)
        return;
    lineEdit = new QLineEdit(owner);
    // Each input widget starts hidden, as it is already a child of the dialog but not yet in the
    // layout; it is shown when it is put there.
    lineEdit->hide();
    QObject::connect(lineEdit, &QLineEdit::textChanged, owner, &InputDialog::_q_textChanged);
}

void InputDialogPrivate::ensurePlainTextEdit()
{
    if (plainTextEdit)
        return;
    plainTextEdit = new QPlainTextEdit(owner);
    plainTextEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    plainTextEdit->hide();
    // This signal carries no text, so it needs a slot of its own that fetches it.
    QObject::connect(plainTextEdit, &QPlainTextEdit::textChanged, owner, &InputDialog::_q_plainTextEditTextChanged);
}

void InputDialogPrivate::ensureComboBox()
{
    if (comboBox)
        return;
    comboBox = new QComboBox(owner);
    comboBox->hide();
    // Typing in an editable box raises the first signal, picking an item the second. When both
    // report the same text, _q_textChanged() drops the repeat.
    QObject::connect(comboBox, &QComboBox::editTextChanged, owner, &InputDialog::_q_textChanged);
    QObject::connect(comboBox, QOverload<const QString &>::of(&QComboBox::currentIndexChanged), owner,
                     &InputDialog::_q_textChanged);
}

void InputDialogPrivate::ensureListView()
{
    if (listView)
        return;
    // The list shows the combo box's own model, so the items are kept in one place and the combo
    // box must exist first.
    ensureComboBox();
    listView = new QListView(owner);
    listView->hide();
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView->setSelectionMode(QAbstractItemView::SingleSelection);
    listView->setModel(comboBox->model());
    // Cleared before the connection below is made, so this does not count as a choice by the user.
    listView->setCurrentIndex(QModelIndex());
    QObject::connect(listView->selectionModel(), &QItemSelectionModel::currentRowChanged, owner,
                     &InputDialog::_q_currentRowChanged);
}

void InputDialogPrivate::ensureIntSpinBox()
{
    if (intSpinBox)
        return;
    intSpinBox = new InputDialogSpinBox(owner);
    intSpinBox->hide();
    QObject::connect(intSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), owner, &InputDialog::intValueChanged);
}

void InputDialogPrivate::ensureDoubleSpinBox()
{
    if (doubleSpinBox)
        return;
    doubleSpinBox = new InputDialogDoubleSpinBox(owner);
    doubleSpinBox->hide();
    QObject::connect(doubleSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), owner,
                     &InputDialog::doubleValueChanged);
}

void InputDialogPrivate::ensureEnabledConnection(QAbstractSpinBox *spinBox)
{
    // The string form is needed because both spin box classes declare their own textChanged(bool)
    // and their common base has none. UniqueConnection keeps a repeated call from linking the
    // button twice.
    if (spinBox && okButton())
        QObject::connect(spinBox, SIGNAL(textChanged(bool)), okButton(), SLOT(setEnabled(bool)), Qt::UniqueConnection);
}

// Replaces the input widget and carries the current text over to a text widget. For the widget
// already in use it returns at once and leaves the content alone.
void InputDialogPrivate::setInputWidget(QWidget *widget)
{
    if (!widget || inputWidget == widget)
        return;
    if (mainLayout) {
        mainLayout->removeWidget(inputWidget);
        inputWidget->hide();
        // Position 1 lies between the label at 0 and the buttons.
        mainLayout->insertWidget(1, widget);
        widget->show();

        // A spin box that is now hidden must no longer switch the OK button.
        if (auto *old = qobject_cast<QAbstractSpinBox *>(inputWidget))
            QObject::disconnect(old, SIGNAL(textChanged(bool)), okButton(), SLOT(setEnabled(bool)));
        auto *spinBox = qobject_cast<QAbstractSpinBox *>(widget);
        ensureEnabledConnection(spinBox);
        // Without a spin box OK is enabled; with one it depends on the text already in it, as no
        // signal has arrived yet.
        okButton()->setEnabled(!spinBox || spinBox->hasAcceptableInput());
    }
    inputWidget = widget;

    if (widget == lineEdit) {
        lineEdit->setText(textValue);
    } else if (widget == plainTextEdit) {
        plainTextEdit->setPlainText(textValue);
    } else if (widget == comboBox) {
        setComboBoxText(textValue);
    } else if (widget == listView) {
        setListViewText(textValue);
        ensureLayout();
        // With a list OK stays off until a row is selected; _q_currentRowChanged() turns it on.
        okButton()->setEnabled(listView->selectionModel()->hasSelection());
    }
}

// Picks the text widget: with items a list (if the option is set and the box is not editable) or
// the combo box, without items a plain text edit or a line edit.
void InputDialogPrivate::chooseRightTextInputWidget()
{
    QWidget *widget;
    if (useComboBoxOrListView()) {
        if ((options & InputDialog::UseListViewForComboBoxItems) && !comboBox->isEditable()) {
            ensureListView();
            widget = listView;
        } else {
            widget = comboBox;
        }
    } else if (options & InputDialog::UsePlainTextEditForTextInput) {
        ensurePlainTextEdit();
        widget = plainTextEdit;
    } else {
        ensureLineEdit();
        widget = lineEdit;
    }
    setInputWidget(widget);
    // The widget may show something other than the stored text. With items "a" and "b" and a
    // stored "x", the box stays on "a", so "a" has to be reported.
    if (inputWidget == comboBox)
        owner->_q_textChanged(comboBox->currentText());
    else if (inputWidget == listView)
        owner->_q_textChanged(listViewText());
}

void InputDialogPrivate::setComboBoxText(const QString &text)
{
    const int index = comboBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A text that is not among the items goes into an editable box as free text; a fixed box keeps
    // its current item.
    if (index != -1)
        comboBox->setCurrentIndex(index);
    else if (comboBox->isEditable())
        comboBox->setEditText(text);
}

void InputDialogPrivate::setListViewText(const QString &text)
{
    const int row = comboBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row != -1) {
        const QModelIndex index = comboBox->model()->index(row, 0);
        // This selects the row but does not make it the current one, so _q_currentRowChanged() is
        // not called.
        listView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    }
}

QString InputDialogPrivate::listViewText() const
{
    const QModelIndexList rows = listView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return QString();
    return comboBox->model()->data(rows.first()).toString();
}

// ---- the dialog ----------------------------------------------------------------------------------

InputDialog::InputDialog(QWidget *parent, Qt::WindowFlags flags)
    : Widget(parent, flags), d(new InputDialogPrivate(this))
{
    setGeometry(0, 0, 260, 106);
    // The layout must exist first: the frame adds its title bar and shadow to the layout's margins.
    d->ensureLayout();
    setupFrame(35, true, true, true, false);
    setTopLevelStrategy(AlawysTop);
}

InputDialog::~InputDialog()
{
    // The input widgets are children of the dialog and are destroyed later by the base class.
    delete d;
}

void InputDialog::setInputMode(int mode)
{
    QWidget *widget = nullptr;
    switch (mode) {
    case IntInput:
        d->ensureIntSpinBox();
        widget = d->intSpinBox;
        break;
    case DoubleInput:
        d->ensureDoubleSpinBox();
        widget = d->doubleSpinBox;
        break;
    // Any other mode means text, and the options and items then decide which widget is used.
    default:
        d->chooseRightTextInputWidget();
        return;
    }
    d->setInputWidget(widget);
}

int InputDialog::inputMode() const
{
    if (d->inputWidget) {
        if (d->inputWidget == d->intSpinBox)
            return IntInput;
        if (d->inputWidget == d->doubleSpinBox)
            return DoubleInput;
    }
    return TextInput;
}

void InputDialog::setLabelText(const QString &text)
{
    if (!d->label)
        d->label = new QLabel(text, this);
    else
        d->label->setText(text);
}

QString InputDialog::labelText() const
{
    d->ensureLayout();
    return d->label->text();
}

void InputDialog::setOption(int option, bool on)
{
    if (bool(d->options & option) != on)
        setOptions(on ? (d->options | option) : (d->options & ~option));
}

bool InputDialog::testOption(int option) const
{
    return (d->options & option) != 0;
}

void InputDialog::setOptions(int options)
{
    // The exclusive or leaves just the bits that differ: going from 4 to 5 gives 1, so the other
    // settings are not applied again.
    const int changed = options ^ d->options;
    if (!changed)
        return;
    d->options = options;
    d->ensureLayout();
    if (changed & NoButtons)
        d->buttonBox->setVisible(!(options & NoButtons));
    // A number input stays in place; the option takes effect when text mode is chosen next.
    if ((changed & UseListViewForComboBoxItems) && inputMode() == TextInput)
        d->chooseRightTextInputWidget();
    if ((changed & UsePlainTextEditForTextInput) && inputMode() == TextInput)
        d->chooseRightTextInputWidget();
}

int InputDialog::options() const
{
    return d->options;
}

void InputDialog::setTextValue(const QString &text)
{
    // Comes first because it decides which of the widgets below is in use. For the line edit,
    // plain text edit and combo box the stored text is then updated through their change signals.
    setInputMode(TextInput);
    if (d->inputWidget == d->lineEdit)
        d->lineEdit->setText(text);
    else if (d->inputWidget == d->plainTextEdit)
        d->plainTextEdit->setPlainText(text);
    else if (d->inputWidget == d->comboBox)
        d->setComboBoxText(text);
    else
        d->setListViewText(text);
}

QString InputDialog::textValue() const
{
    return d->textValue;
}

void InputDialog::setTextEchoMode(QLineEdit::EchoMode mode)
{
    // Creates the line edit if needed, so the mode can be set before it is in use. It has no
    // effect on the other text widgets.
    d->ensureLineEdit();
    d->lineEdit->setEchoMode(mode);
}

QLineEdit::EchoMode InputDialog::textEchoMode() const
{
    return d->lineEdit ? d->lineEdit->echoMode() : QLineEdit::Normal;
}

void InputDialog::setTextValidator(QValidator *validator)
{
    d->ensureLineEdit();
    // The line edit does not take ownership, so the validator needs a parent of its own; the
    // getters below pass the dialog.
    d->lineEdit->setValidator(validator);
}

QValidator *InputDialog::textValidator() const
{
    if (!d->lineEdit) {
        qWarning() << "InputDialog::textValidator: The text line edit is not exist";
        return nullptr;
    }
    return const_cast<QValidator *>(d->lineEdit->validator());
}

void InputDialog::setComboBoxEditable(bool editable)
{
    d->ensureComboBox();
    d->comboBox->setEditable(editable);
    // An editable box cannot be shown as a list, so the widget is chosen again.
    if (inputMode() == TextInput)
        d->chooseRightTextInputWidget();
}

bool InputDialog::isComboBoxEditable() const
{
    return d->comboBox && d->comboBox->isEditable();
}

void InputDialog::setComboBoxItems(const QStringList &items)
{
    d->ensureComboBox();
    {
        // Without the blocker, clearing and refilling would each report a passing text. The final
        // text is reported once by chooseRightTextInputWidget() below.
        const QSignalBlocker blocker(d->comboBox);
        d->comboBox->clear();
        d->comboBox->addItems(items);
    }
    if (inputMode() == TextInput)
        d->chooseRightTextInputWidget();
}

QStringList InputDialog::comboBoxItems() const
{
    QStringList items;
    for (int i = 0; d->comboBox && i < d->comboBox->count(); ++i)
        items << d->comboBox->itemText(i);
    return items;
}

// The spin box clamps the value to its range, so set the range first: with the default 0..99 a
// value of 500 becomes 99. The value is set before the mode so that the OK button is judged by the
// new text.
void InputDialog::setIntValue(int value)
{
    d->ensureIntSpinBox();
    d->intSpinBox->setValue(value);
    setInputMode(IntInput);
}

int InputDialog::intValue() const
{
    return d->intSpinBox ? d->intSpinBox->value() : 0;
}

void InputDialog::setIntMinimum(int min)
{
    d->ensureIntSpinBox();
    // A minimum above the current maximum pulls the maximum up with it; setIntMaximum() does the
    // reverse.
    d->intSpinBox->setMinimum(min);
}

int InputDialog::intMinimum() const
{
    return d->intSpinBox ? d->intSpinBox->minimum() : 0;
}

void InputDialog::setIntMaximum(int max)
{
    d->ensureIntSpinBox();
    d->intSpinBox->setMaximum(max);
}

int InputDialog::intMaximum() const
{
    // The fallback values of these getters are a new QSpinBox's defaults, so the answer is the
    // same whether or not the box exists yet.
    return d->intSpinBox ? d->intSpinBox->maximum() : 99;
}

void InputDialog::setIntRange(int min, int max)
{
    d->ensureIntSpinBox();
    d->intSpinBox->setRange(min, max);
}

void InputDialog::setIntStep(int step)
{
    d->ensureIntSpinBox();
    d->intSpinBox->setSingleStep(step);
}

int InputDialog::intStep() const
{
    return d->intSpinBox ? d->intSpinBox->singleStep() : 1;
}

// The value is clamped to the range and rounded to the decimals in force, so set both first: with
// the default two decimals 1.234 is kept as 1.23.
void InputDialog::setDoubleValue(double value)
{
    d->ensureDoubleSpinBox();
    d->doubleSpinBox->setValue(value);
    setInputMode(DoubleInput);
}

double InputDialog::doubleValue() const
{
    return d->doubleSpinBox ? d->doubleSpinBox->value() : 0.0;
}

void InputDialog::setDoubleMinimum(double min)
{
    d->ensureDoubleSpinBox();
    d->doubleSpinBox->setMinimum(min);
}

double InputDialog::doubleMinimum() const
{
    return d->doubleSpinBox ? d->doubleSpinBox->minimum() : 0.0;
}

void InputDialog::setDoubleMaximum(double max)
{
    d->ensureDoubleSpinBox();
    d->doubleSpinBox->setMaximum(max);
}

double InputDialog::doubleMaximum() const
{
    // As with the int getters, the fallbacks are the defaults of a new QDoubleSpinBox.
    return d->doubleSpinBox ? d->doubleSpinBox->maximum() : 99.99;
}

void InputDialog::setDoubleRange(double min, double max)
{
    d->ensureDoubleSpinBox();
    d->doubleSpinBox->setRange(min, max);
}

void InputDialog::setDoubleDecimals(int decimals)
{
    d->ensureDoubleSpinBox();
    d->doubleSpinBox->setDecimals(decimals);
}

int InputDialog::doubleDecimals() const
{
    return d->doubleSpinBox ? d->doubleSpinBox->decimals() : 2;
}

void InputDialog::setDoubleStep(double step)
{
    d->ensureDoubleSpinBox();
    d->doubleSpinBox->setSingleStep(step);
}

double InputDialog::doubleStep() const
{
    return d->doubleSpinBox ? d->doubleSpinBox->singleStep() : 1.0;
}

void InputDialog::setOkButtonText(const QString &text)
{
    d->ensureLayout();
    d->buttonBox->button(QDialogButtonBox::Ok)->setText(text);
}

QString InputDialog::okButtonText() const
{
    d->ensureLayout();
    return d->buttonBox->button(QDialogButtonBox::Ok)->text();
}

void InputDialog::setCancelButtonText(const QString &text)
{
    d->ensureLayout();
    d->buttonBox->button(QDialogButtonBox::Cancel)->setText(text);
}

QString InputDialog::cancelButtonText() const
{
    d->ensureLayout();
    return d->buttonBox->button(QDialogButtonBox::Cancel)->text();
}

// The first selection signal whose arguments suit the member, else accepted().
static const char *signalForMember(const char *member)
{
    // The argument types must match by name: a member taking (int) fails this test and is given
    // intValueSelected(int) by the next one.
    if (QMetaObject::checkConnectArgs(SIGNAL(textValueSelected(QString)), member))
        return SIGNAL(textValueSelected(QString));
    if (QMetaObject::checkConnectArgs(SIGNAL(intValueSelected(int)), member))
        return SIGNAL(intValueSelected(int));
    if (QMetaObject::checkConnectArgs(SIGNAL(doubleValueSelected(double)), member))
        return SIGNAL(doubleValueSelected(double));
    return SIGNAL(accepted());
}

// Connects the member for one showing of the dialog. The normalized signature is stored so that
// done() finds the same signal again and can break the connection.
void InputDialog::open(QObject *receiver, const char *member)
{
    const QByteArray normalized = QMetaObject::normalizedSignature(member);
    connect(this, signalForMember(normalized.constData()), receiver, normalized.constData());
    d->receiverToDisconnectOnClose = receiver;
    d->memberToDisconnectOnClose = normalized;
    QDialog::open();
}

void InputDialog::done(int result)
{
    // The base class hides the dialog and emits its own signals first, so the value signals below
    // arrive when it is already closed.
    QDialog::done(result);
    if (result) {
        if (d->inputWidget && d->inputWidget == d->intSpinBox)
            emit intValueSelected(intValue());
        else if (d->inputWidget && d->inputWidget == d->doubleSpinBox)
            emit doubleValueSelected(doubleValue());
        else
            emit textValueSelected(textValue());
    }
    // Comes after the signals above, as the receiver would otherwise miss the value. If the
    // receiver is gone there is nothing left to disconnect.
    if (d->receiverToDisconnectOnClose) {
        const QByteArray member = d->memberToDisconnectOnClose;
        disconnect(this, signalForMember(member.constData()), d->receiverToDisconnectOnClose, member.constData());
        d->receiverToDisconnectOnClose = nullptr;
    }
    d->memberToDisconnectOnClose.clear();
}

void InputDialog::setVisible(bool visible)
{
    if (visible) {
        d->ensureLayout();
        d->inputWidget->setFocus(Qt::OtherFocusReason);
        // The content is selected so that the first key typed replaces it.
        if (d->inputWidget == d->lineEdit)
            d->lineEdit->selectAll();
        else if (d->inputWidget == d->plainTextEdit)
            d->plainTextEdit->selectAll();
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(d->inputWidget))
            spin->selectAll();
    }
    Widget::setVisible(visible);
}

QSize InputDialog::sizeHint() const
{
    d->ensureLayout();
    return Widget::sizeHint();
}

QSize InputDialog::minimumSizeHint() const
{
    d->ensureLayout();
    return Widget::minimumSizeHint();
}

void InputDialog::_q_textChanged(const QString &text)
{
    // Text from the input widgets is stored only here, and textValueChanged goes out only for a
    // real change.
    if (d->textValue != text) {
        d->textValue = text;
        emit textValueChanged(text);
    }
}

void InputDialog::_q_plainTextEditTextChanged()
{
    _q_textChanged(d->plainTextEdit->toPlainText());
}

void InputDialog::_q_currentRowChanged(const QModelIndex &newIndex, const QModelIndex &)
{
    _q_textChanged(d->comboBox->model()->data(newIndex).toString());
    // A current row means there is something to confirm, so the OK button that setInputWidget()
    // may have switched off is enabled.
    if (QPushButton *ok = d->okButton())
        ok->setEnabled(true);
}

// Runs a getter's dialog and disposes of it, unless its parent already took it down.
static int runAndDispose(InputDialog *dialog, const std::function<void(InputDialog *, bool)> &collect)
{
    // exec() runs an event loop of its own in which the parent may be destroyed along with the
    // dialog; the guard is null then and the dialog must not be touched.
    QPointer<InputDialog> guard(dialog);
    const int result = dialog->exec();
    if (guard) {
        // The values have to be read before the dialog is deleted.
        collect(dialog, result == QDialog::Accepted);
        delete dialog;
    } else {
        // The callback still runs, so that ok is set to false; it gets a null dialog and may use
        // it only when accepted is true.
        collect(nullptr, false);
    }
    return result;
}

// Runs a text getter's dialog: the text entered when accepted, else an empty text.
static QString runForText(InputDialog *dialog, bool *ok)
{
    QString result;
    runAndDispose(dialog, [&](InputDialog *dlg, bool accepted) {
        if (ok)
            *ok = accepted;
        if (accepted)
            result = dlg->textValue();
    });
    return result;
}

QString InputDialog::getText(QWidget *parent, const QString &title, const QString &label, QLineEdit::EchoMode echo,
                             const QString &text, bool *ok, int minimumLength, int maximumLength,
                             Qt::WindowFlags flags, Qt::InputMethodHints hints)
{
    auto *dialog = new InputDialog(parent, flags);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    dialog->setTextEchoMode(echo);
    dialog->setInputMethodHints(hints);
    // 0 and -1 together mean no limit, so no validator is needed. Otherwise the dialog is its
    // parent and frees it.
    if (!(minimumLength == 0 && maximumLength == -1))
        dialog->setTextValidator(new LengthValidator(minimumLength, maximumLength, dialog));
    return runForText(dialog, ok);
}

QString InputDialog::getMultiLineText(QWidget *parent, const QString &title, const QString &label,
                                      const QString &text, bool *ok, Qt::WindowFlags flags, Qt::InputMethodHints hints)
{
    auto *dialog = new InputDialog(parent, flags);
    // Set before the text, so that the text goes straight into the plain text edit and keeps its
    // line breaks.
    dialog->setOptions(UsePlainTextEditForTextInput);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    dialog->setInputMethodHints(hints);
    return runForText(dialog, ok);
}

QString InputDialog::getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                             int current, bool editable, bool *ok, Qt::WindowFlags flags, Qt::InputMethodHints hints)
{
    auto *dialog = new InputDialog(parent, flags);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    // Items come before the text: without them the dialog would still be using the line edit.
    dialog->setComboBoxItems(items);
    // An index outside the list gives an empty text instead of failing; if no item matches it, the
    // first one stays selected.
    dialog->setTextValue(items.value(current));
    dialog->setComboBoxEditable(editable);
    dialog->setInputMethodHints(hints);
    return runForText(dialog, ok);
}

int InputDialog::getInt(QWidget *parent, const QString &title, const QString &label, int value, int minValue,
                        int maxValue, int step, bool *ok, Qt::WindowFlags flags)
{
    auto *dialog = new InputDialog(parent, flags);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    // The range comes first, as the value would otherwise be clamped to 0..99.
    dialog->setIntRange(minValue, maxValue);
    dialog->setIntValue(value);
    dialog->setIntStep(step);
    // A cancelled dialog returns the value passed in, even if it lies outside the range.
    int result = value;
    runAndDispose(dialog, [&](InputDialog *dlg, bool accepted) {
        if (ok)
            *ok = accepted;
        if (accepted)
            result = dlg->intValue();
    });
    return result;
}

// Uses a line edit with a DoubleValidator instead of the double spin box, which is what makes an
// echo mode possible.
double InputDialog::getDouble(QWidget *parent, const QString &title, const QString &label, double value,
                              double minValue, double maxValue, int decimals, bool *ok, Qt::WindowFlags flags,
                              QLineEdit::EchoMode echoMode)
{
    auto *dialog = new InputDialog(parent, flags);
    dialog->setWindowTitle(title);
    // The range is part of the prompt: the text field itself cannot show it.
    dialog->setLabelText(label + QStringLiteral("(%1~%2)").arg(minValue, 0, 'g', -1).arg(maxValue, 0, 'g', -1));
    dialog->setTextValidator(new DoubleValidator(minValue, maxValue, decimals, dialog));
    dialog->setTextEchoMode(echoMode);
    // Shows six significant digits, so 1234.5678 appears as 1234.57; a cancelled dialog still
    // returns the full value.
    dialog->setTextValue(QString::number(value, 'g', 6));
    double result = value;
    runAndDispose(dialog, [&](InputDialog *dlg, bool accepted) {
        bool converted = false;
        if (accepted)
            result = dlg->textValue().toDouble(&converted);
        // ok is true only if the dialog was accepted and its text parsed as a number.
        if (ok)
            *ok = converted;
    });
    return result;
}

double InputDialog::getDouble(QWidget *parent, const QString &title, const QString &label, double value,
                              double minValue, double maxValue, int decimals, bool *ok, Qt::WindowFlags flags,
                              double)
{
    // The unnamed last double is ignored; this overload accepts calls that end in a number and
    // uses the normal echo mode.
    return getDouble(parent, title, label, value, minValue, maxValue, decimals, ok, flags, QLineEdit::Normal);
}
