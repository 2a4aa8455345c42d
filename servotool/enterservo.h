#ifndef ENTERSERVO_H
#define ENTERSERVO_H

#include <QDialog>

class QSettings;
#include <QList>
#include <QModelIndex>
#include <QString>

class OutLineChoose;
class QAbstractItemModel;
class TreeModelCompleter;

namespace Ui
{
class EnterServo;
}

// One remembered project: the project file's path and when it was last saved.
struct ProPathEntry
{
    QString path;
    QString date;
};

// The start page: a button that opens the project wizard and the list of the last ten saved
// projects. It also keeps that list, "projectManagement/ProPath.ini" beside the program: ten
// slots PRO_0..PRO_9 with a PATH ("NULL" for an empty slot) and the DATE it was last recorded.
// The slots keep the order of insertion; the newest project is found by its date.
class EnterServo : public QDialog
{
    Q_OBJECT

public:
    explicit EnterServo(QWidget *parent = nullptr);
    ~EnterServo() override;

    // Records a saved project file: an entry already listed only gets a new date; a new one
    // takes the last slot and the older entries move down, the oldest dropping out when all
    // ten slots are in use.
    void writeProPath(QString path);

    // The tree's model built from the recent-projects file; its parent is `parent`.
    static QAbstractItemModel *createProModel(QString iniFile, QObject *parent);
    static QString proPathFile();

    OutLineChoose *outLineChoose = nullptr;

signals:
    void openfileFromPro(QString path);

public slots:
    void openfileError();

protected slots:
    void showEvent(QShowEvent *event) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void OutLine();
    void On_doubleClicked(QModelIndex index);
    void ShowContextMenu(QPoint pos);
    void onActionView();
    void onActionClear();

private:
    void readProPath();
    void recordProject(QSettings &settings, const QString &path);
    void updateProView();
    QString currentPath() const;

    Ui::EnterServo *ui;
    TreeModelCompleter *completer = nullptr;
    QList<ProPathEntry> proList;
};

#endif // ENTERSERVO_H
