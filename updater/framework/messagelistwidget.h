#ifndef MESSAGELISTWIDGET_H
#define MESSAGELISTWIDGET_H

#include <QListWidget>

// A list of message lines coloured by kind; double-clicking a line that names a file or folder
// ("导出完成: /path/a.csv") opens it with the desktop's handler.
class MessageListWidget : public QListWidget
{
    Q_OBJECT
public:
    enum MessageType { Plain = 0, Success = 1, Failed = 2, Warning = 3, Error = 4, Summary = 5 };

    explicit MessageListWidget(QWidget *parent = nullptr);

public slots:
    QListWidgetItem *insertMessage(const QString &message, int messageType);
    QListWidgetItem *insertMessage(const QString &message);
    QListWidgetItem *insertError(const QString &message);
    QListWidgetItem *insertFailed(const QString &message);
    QListWidgetItem *insertWarning(const QString &message);
    QListWidgetItem *insertSummary(const QString &message);
    QListWidgetItem *insertSuccess(const QString &message);
    QListWidgetItem *appendMessage(const QString &message);
    void openExplorer(QListWidgetItem *item);
};

#endif // MESSAGELISTWIDGET_H
