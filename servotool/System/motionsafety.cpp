#include "System/motionsafety.h"

#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTextEdit>
#include <QValidator>

namespace
{
// The editor of a table cell whose value is a number.
bool numberCellEditor(const QLineEdit *line)
{
    for (const QWidget *w = line->parentWidget(); w; w = w->parentWidget()) {
        if (const auto *view = qobject_cast<const QAbstractItemView *>(w)) {
            bool number = false;
            view->currentIndex().data(Qt::EditRole).toString().toDouble(&number);
            return number;
        }
    }
    return false;
}

// The line edit would insert `letter` where its cursor stands.
bool lineTakes(const QLineEdit *line, const QString &letter)
{
    if (line->isReadOnly() || letter.isEmpty())
        return false;
    if (qobject_cast<const QAbstractSpinBox *>(line->parentWidget()) || numberCellEditor(line))
        return false;
    const QValidator *validator = line->validator();
    if (!validator)
        return true;
    QString text = line->text();
    int position = line->cursorPosition();
    if (line->hasSelectedText()) {
        position = line->selectionStart();
        text.remove(position, line->selectedText().size());
    }
    text.insert(position, letter);
    position += letter.size();
    return validator->validate(text, position) != QValidator::Invalid;
}

// The list a completer opens under its field: the keys typed go to it, and it hands them on.
bool completerList(const QWidget *widget)
{
    const QWidget *list = widget->window();
    const QWidget *field = list->focusProxy();
    const QCompleter *completer = nullptr;
    if (const auto *line = qobject_cast<const QLineEdit *>(field))
        completer = line->completer();
    else if (const auto *combo = qobject_cast<const QComboBox *>(field))
        completer = combo->completer();
    return completer && completer->popup() == list;
}

class EStopKey : public QObject
{
public:
    explicit EStopKey(QAction *action) : QObject(action), m_action(action) {}

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !receiver->isWidgetType())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const int pressed = key->key() | int(key->modifiers() & ~Qt::KeypadModifier);
        // With no port open the E-stop has nothing to stop: the key is the widget's.
        if (!m_action->isEnabled() || m_action->shortcut().isEmpty()
            || QKeySequence(pressed) != m_action->shortcut() || MotionSafety::keepsLetter(receiver, key))
            return false;
        if (!key->isAutoRepeat())
            m_action->trigger();
        return true;
    }

private:
    QAction *m_action;
};
}

namespace MotionSafety
{
void noDefaultButtons(QWidget *dialog)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

bool refuseOffline(QWidget *parent)
{
    // A silent drive counts as not connected: what it is asked for now would reach it after the
    // silence, unasked for by then.
    if (m_parameter._modbus.SerialOpen && !m_parameter._modbus.LinkDown)
        return false;
    QMessageBox::warning(parent, QCoreApplication::translate("MotionSafety", "警告："),
                         QCoreApplication::translate("MotionSafety", "驱动器未连接，请先打开串口连接驱动器！"),
                         QMessageBox::Ok);
    return true;
}

bool portOpen(const serialportsetup_Dialog *serial)
{
    return serial && serial->myThread && m_parameter._modbus.PortOpen;
}

void engageEStop()
{
    m_parameter._EStop.ReleaseRequest = false;
    m_parameter._EStop.StopRequest = true;
    m_parameter._EStop.Engaged = true;
}

void releaseEStop()
{
    m_parameter._EStop.ReleaseRequest = true;
    m_parameter._EStop.Engaged = false;
}

bool eStopEngaged()
{
    // A release not yet written leaves the drive stopped: a start now would wait for the release.
    return m_parameter._EStop.Engaged || m_parameter._EStop.StopRequest || m_parameter._EStop.ReleaseRequest;
}

bool refuseMotion(QWidget *parent)
{
    return refuseOffline(parent) || refuseInEStop(parent);
}

bool refuseInEStop(QWidget *parent)
{
    if (!eStopEngaged())
        return false;
    QMessageBox::warning(parent, QCoreApplication::translate("MotionSafety", "警告："),
                         QCoreApplication::translate("MotionSafety", "软急停已生效，请先解除软急停！"),
                         QMessageBox::Ok);
    return true;
}

void installEStopKey(QAction *action)
{
    qApp->installEventFilter(new EStopKey(action));
}

bool keepsLetter(QObject *receiver, const QKeyEvent *key)
{
    // File names and paths are typed letter by letter, also into an open completer's list.
    const auto *widget = qobject_cast<const QWidget *>(receiver);
    if (widget && (qobject_cast<const QFileDialog *>(widget->window()) || completerList(widget)))
        return true;
    const QString letter = key->text();
    if (auto *line = qobject_cast<QLineEdit *>(receiver))
        return lineTakes(line, letter);
    if (auto *combo = qobject_cast<QComboBox *>(receiver))
        return combo->isEditable() && combo->lineEdit() && lineTakes(combo->lineEdit(), letter);
    if (auto *text = qobject_cast<QTextEdit *>(receiver))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(receiver))
        return !plain->isReadOnly();
    // Spin boxes take digits, signs and a decimal point, never a letter.
    return false;
}

void numbersOnly(QLineEdit *field, bool decimals)
{
    const QString pattern = decimals ? QStringLiteral("[-+]?[0-9]*\\.?[0-9]*") : QStringLiteral("[-+]?[0-9]*");
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), field));
}
}
