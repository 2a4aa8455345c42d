/*
 * Shows a running list of messages, coloured by type, and opens the file or folder a message names
 * when it is double-clicked. The insert functions all pass through insertMessage() with a type,
 * which adds the row and scrolls to it, while appendMessage() extends the last row.
 */
#include "messagelistwidget.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

MessageListWidget::MessageListWidget(QWidget *parent)
    : QListWidget(parent)
{
    connect(this, &QListWidget::itemDoubleClicked, this, &MessageListWidget::openExplorer);
}

QListWidgetItem *MessageListWidget::insertMessage(const QString &message, int messageType)
{
    auto *item = new QListWidgetItem(message);
    // The list owns the item from here on, so the returned pointer is valid only while the row
    // exists.
    addItem(item);
    QColor colour;
    switch (messageType) {
    case Success:
        colour = QColor(0, 255, 0);
        break;
    case Failed:
    case Error:
        colour = QColor(255, 0, 0);
        break;
    case Warning:
        colour = QColor(255, 255, 0);
        break;
    case Summary:
        colour = QColor(25, 179, 255);
        break;
    default:
        break;
    }
    // A default QColor is invalid, so plain and unknown types keep the normal background.
    if (colour.isValid())
        item->setData(Qt::BackgroundRole, QBrush(colour));
    scrollToBottom();
    return item;
}

QListWidgetItem *MessageListWidget::insertMessage(const QString &message)
{
    return insertMessage(message, Plain);
}

QListWidgetItem *MessageListWidget::insertError(const QString &message)
{
    return insertMessage(message, Error);
}

QListWidgetItem *MessageListWidget::insertFailed(const QString &message)
{
    return insertMessage(message, Failed);
}

QListWidgetItem *MessageListWidget::insertWarning(const QString &message)
{
    return insertMessage(message, Warning);
}

QListWidgetItem *MessageListWidget::insertSummary(const QString &message)
{
    return insertMessage(message, Summary);
}

QListWidgetItem *MessageListWidget::insertSuccess(const QString &message)
{
    return insertMessage(message, Success);
}

QListWidgetItem *MessageListWidget::appendMessage(const QString &message)
{
    if (count() == 0)
        return nullptr;
    QListWidgetItem *last = item(count() - 1);
    // Changes only the text; the row keeps the colour of its first message.
    last->setData(Qt::DisplayRole, last->data(Qt::DisplayRole).toString() + message);
    return last;
}

void MessageListWidget::openExplorer(QListWidgetItem *item)
{
    if (!item)
        return;
    QString text = item->data(Qt::DisplayRole).toString();
    text.remove(QLatin1Char('"')).remove(QChar(0x201C)).remove(QChar(0x201D));
    // A line reads "what happened: path"; peel off labels until the rest is an existing path.
    for (;;) {
        // The test comes before the cut so that a drive letter survives. "Saved: C:/out/a.txt"
        // fails as a whole, becomes "C:/out/a.txt" after the first colon, and is opened if it
        // exists. Each pass removes a colon, so the loop ends.
        if (!text.isEmpty() && QFileInfo::exists(text)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(text));
            return;
        }
        const int colon = text.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return;
        text = text.mid(colon + 1).trimmed();
    }
}
