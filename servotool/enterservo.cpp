/*
 * Keeps a list of ten project paths with dates in an INI file and offers it in a tree view for
 * opening, viewing or deleting. The file is the reference: changes go through
 * SafeFile::editSettings, and proList is the copy in memory. The constructor loads proList, while
 * the view is built from the file each time the dialog is shown. A double click closes the dialog
 * and passes the path on through openfileFromPro.
 */
#include "enterservo.h"
#include "ui_enterservo.h"

#include "System/apppath.h"
#include "System/safefile.h"
#include "para/treemodelcompleter.h"
#include "projectManagement/outlinechoose.h"
#include "reconnect.h"

#include <QDebug>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyle>

namespace {

const int kSlots = 10;
// The text that marks an emptied slot. It is stored as a value, so contains() can still tell an
// emptied slot from one never written.
const char kEmpty[] = "NULL";

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString pathKey(int slot)
{
    return QStringLiteral("/PRO_%1/PATH").arg(slot);
}

QString dateKey(int slot)
{
    return QStringLiteral("/PRO_%1/DATE").arg(slot);
}

// A slot that has never been written is created empty, dated now.
void completeSlot(QSettings &settings, int slot)
{
    // Only the path key is tested; a slot that has a path but no date is left alone and reads back
    // with an empty date.
    if (!settings.contains(pathKey(slot))) {
        settings.setValue(pathKey(slot), QString::fromLatin1(kEmpty));
        settings.setValue(dateKey(slot), now());
    }
}

// Returns exactly kSlots entries in slot order, emptied ones included. It may write to settings,
// because missing slots are completed on the way.
QList<ProPathEntry> slotsOf(QSettings &settings)
{
    QList<ProPathEntry> entries;
    for (int i = 0; i < kSlots; ++i) {
        completeSlot(settings, i);
        entries.append({settings.value(pathKey(i)).toString(), settings.value(dateKey(i)).toString()});
    }
    return entries;
}

} // namespace

QString EnterServo::proPathFile()
{
    return AppPath::resolve(QStringLiteral("/projectManagement/ProPath.ini"));
}

EnterServo::EnterServo(QWidget *parent)
    : QDialog(parent, Qt::WindowFlags()), ui(new Ui::EnterServo)
{
    ui->setupUi(this);
    outLineChoose = new OutLineChoose(this);
    reconnect(ui->treeView, &QWidget::customContextMenuRequested, this, &EnterServo::ShowContextMenu);
    readProPath();
}

EnterServo::~EnterServo()
{
    delete ui;
}

void EnterServo::readProPath()
{
    // Cleared first, so that an empty list further down shows that the edit did not deliver any
    // entries.
    proList.clear();
    {
        // The inner block destroys this QSettings object before editSettings works on the same
        // file. When all ten paths are present, slotsOf has nothing to complete and the file is
        // only read.
        QSettings settings(proPathFile(), QSettings::IniFormat);
        bool complete = true;
        for (int i = 0; i < kSlots; ++i)
            complete = complete && settings.contains(pathKey(i));
        if (complete) {
            proList = slotsOf(settings);
            return;
        }
    }
    // A missing or incomplete list is completed on disk, whole or not at all.
    SafeFile::reported(this, SafeFile::editSettings(proPathFile(), [this](QSettings &settings) {
                           proList = slotsOf(settings);
                       }));
    // Fallback when the edit did not fill the list: the same ten entries are built in memory with
    // defaults, and nothing is written.
    if (proList.isEmpty()) {
        QSettings settings(proPathFile(), QSettings::IniFormat);
        for (int i = 0; i < kSlots; ++i)
            proList.append({settings.value(pathKey(i), QString::fromLatin1(kEmpty)).toString(),
                            settings.value(dateKey(i), now()).toString()});
    }
}

void EnterServo::writeProPath(QString path)
{
    SafeFile::reported(this, SafeFile::editSettings(proPathFile(), [this, &path](QSettings &settings) {
        recordProject(settings, path);
    }));
}

// Runs inside an edit of the settings. A path already listed gets a new date and keeps its slot; a
// new one is appended at the end. Paths are compared as exact text, so another spelling of the
// same file counts as a new project.
void EnterServo::recordProject(QSettings &settings, const QString &path)
{
    for (int i = 0; i < kSlots; ++i) {
        completeSlot(settings, i);
        if (settings.value(pathKey(i)).toString() == path) {
            settings.setValue(dateKey(i), now());
            proList = slotsOf(settings);
            return;
        }
    }

    // The ring works from the slots as they stand in the file, so a refreshed date or a deleted
    // entry is never undone by an older copy. An empty slot makes room before a listed project
    // has to drop out; with none, the oldest insertion (slot 0) goes.
    QList<ProPathEntry> entries = slotsOf(settings);
    // With all slots used, slot 0 goes, the others move down by one and the new path lands in slot
    // 9. If slot 3 is empty, slots 0 to 2 stay, 4 to 9 move to 3 to 8, and no project is lost.
    int drop = 0;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).path == QLatin1String(kEmpty)) {
            drop = i;
            break;
        }
    }
    // One entry out and one in keeps the count at kSlots, so the loop below rewrites every slot
    // and leaves no stale one behind.
    entries.removeAt(drop);
    entries.append({path, now()});
    for (int j = 0; j < entries.size(); ++j) {
        settings.setValue(pathKey(j), entries.at(j).path);
        settings.setValue(dateKey(j), entries.at(j).date);
    }
    proList = entries;
}

QAbstractItemModel *EnterServo::createProModel(QString iniFile, QObject *parent)
{
    QSettings settings(iniFile, QSettings::IniFormat);
    // A missing or empty file has no groups and gives an empty model, so the caller always gets an
    // object it can set.
    if (settings.childGroups().isEmpty())
        return new QStringListModel(parent);

    // Override cursors are stacked, so a return added before restoreOverrideCursor would leave the
    // wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto *model = new QStandardItemModel(parent);
    model->setColumnCount(2);
    model->setHorizontalHeaderLabels({tr("项目名称"), tr("最近打开日期")});
    const QIcon icon(QStringLiteral(":/icon/qrc/image/Cpara.png"));
    for (int i = 0; i < kSlots; ++i) {
        const QString path = settings.value(pathKey(i)).toString();
        if (path == QLatin1String(kEmpty))
            continue;
        auto *name = new QStandardItem(icon, path);
        auto *date = new QStandardItem(settings.value(dateKey(i)).toString());
        model->appendRow({name, date});
    }
    QApplication::restoreOverrideCursor();
    return model;
}

void EnterServo::updateProView()
{
    if (!completer)
        completer = new TreeModelCompleter(this);
    // The model is built anew from the file on each call, with the completer as its parent.
    QAbstractItemModel *model = createProModel(proPathFile(), completer);
    completer->setModel(model);
    ui->treeView->setModel(completer->model());
    // The widths come after setModel, since the header needs the model's columns before they can
    // be sized.
    ui->treeView->setColumnWidth(0, 600);
    ui->treeView->setColumnWidth(1, 200);
    // The fixed date format sorts as text in time order: the newest project comes first.
    ui->treeView->sortByColumn(1, Qt::DescendingOrder);
}

void EnterServo::showEvent(QShowEvent *event)
{
    Q_UNUSED(event)
    updateProView();
}

void EnterServo::closeEvent(QCloseEvent *event)
{
    // A close event starts out accepted, so the dialog closes even with this empty body.
    Q_UNUSED(event)
}

void EnterServo::openfileError()
{
    // Blocks until the dialog is closed; being shown also refreshes the list through showEvent.
    exec();
}

void EnterServo::OutLine()
{
    close();
    outLineChoose->show();
}

void EnterServo::On_doubleClicked(QModelIndex index)
{
    // Either column opens the row's project.
    const QString path = index.sibling(index.row(), 0).data().toString();
    // The path was copied out before this point, so it stays valid even if a receiver of the
    // signal causes the model to be rebuilt.
    close();
    emit openfileFromPro(path);
}

// Reads column 0 whichever column is current; without a current row the result is an empty string.
QString EnterServo::currentPath() const
{
    const QModelIndex current = ui->treeView->currentIndex();
    if (!current.isValid())
        return QString();
    return current.sibling(current.row(), 0).data().toString();
}

void EnterServo::ShowContextMenu(QPoint pos)
{
    const QModelIndex index = ui->treeView->indexAt(pos);
    if (!index.isValid())
        return;
    // Both menu actions work on the current row, so the row under the mouse has to become current
    // before the menu opens.
    ui->treeView->setCurrentIndex(index);
    QMenu menu;
    QAction *view = menu.addAction(style()->standardIcon(QStyle::SP_MessageBoxInformation), tr("查看"));
    view->setShortcut(QKeySequence());
    menu.addSeparator();
    QAction *clear = menu.addAction(style()->standardIcon(QStyle::SP_LineEditClearButton), tr("删除"));
    clear->setShortcut(QKeySequence());
    reconnect(view, &QAction::triggered, this, &EnterServo::onActionView);
    reconnect(clear, &QAction::triggered, this, &EnterServo::onActionClear);
    // exec returns only after the menu closes, so the local menu and the actions it owns outlive
    // the choice.
    menu.exec(QCursor::pos());
}

void EnterServo::onActionView()
{
    // With no current row the path is empty, which does not exist as a file and ends in the same
    // message.
    const QString path = currentPath();
    if (!QFile::exists(path)) {
        qDebug() << "路径文件不存在";
        QMessageBox::information(this, tr("提示"), tr("路径文件不存在！"), QMessageBox::Yes);
        return;
    }
    // Shows the project file in its folder; the choice made there is not used.
    QFileDialog::getOpenFileName(nullptr, tr("确认"), path, QStringLiteral("RuzozEvi files (*.ZTPro)"));
}

void EnterServo::onActionClear()
{
    const QModelIndex current = ui->treeView->currentIndex();
    if (!current.isValid())
        return;
    const QString path = currentPath();
    const SafeFile::Outcome outcome =
        SafeFile::editSettings(proPathFile(), [&path](QSettings &settings) {
            // The slot is marked empty and not closed up, and its date stays. recordProject later
            // picks the first such slot to make room.
            for (int i = 0; i < kSlots; ++i) {
                if (settings.value(pathKey(i)).toString() == path) {
                    settings.setValue(pathKey(i), QString::fromLatin1(kEmpty));
                    break;
                }
            }
        });
    // An entry the file still lists stays listed here too.
    if (!SafeFile::reported(this, outcome))
        return;
    // Walking backwards keeps the remaining indexes valid while entries are removed. proList may
    // then hold fewer than ten entries, although the file keeps ten slots.
    for (int i = proList.size() - 1; i >= 0; --i)
        if (proList.at(i).path == path)
            proList.removeAt(i);
    // Removing just this row spares a rebuild from the file and leaves the sort order as it is.
    ui->treeView->model()->removeRow(current.row());
}
