/*
 * Lets the user type a path or pick one with the browse button, and reports both in the same way.
 * The chosen mode decides between the open, save and folder dialogs, and a hook set for that mode
 * takes the dialog's place. Typed, chosen and programmatically set names all end up in the line
 * edit, whose textChanged signal is forwarded as fileNameChanged.
 */
#include "filebrowserwidget.h"
#include "ui_filebrowserwidget.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

FileBrowserWidget::FileBrowserWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::FileBrowserWidget)
{
    ui->setupUi(this);
    connect(ui->lineEditFileName, &QLineEdit::textChanged, this, &FileBrowserWidget::fileNameChanged);
}

FileBrowserWidget::~FileBrowserWidget()
{
    delete ui;
}

// Takes any int; with a value outside BrowseMode the browse button does nothing.
void FileBrowserWidget::setBrowseMode(const int &value)
{
    mode = value;
}

int FileBrowserWidget::browseMode() const
{
    return mode;
}

void FileBrowserWidget::setNameFilter(const QString &value)
{
    filter = value;
}

QString FileBrowserWidget::nameFilter() const
{
    return filter;
}

// An empty hook brings the built-in dialog back. The same holds for the two setters below.
void FileBrowserWidget::setOpenFileHook(Hook hook)
{
    openFileHook.swap(hook);
}

void FileBrowserWidget::setSaveFileHook(Hook hook)
{
    saveFileHook.swap(hook);
}

void FileBrowserWidget::setDirectoryHook(Hook hook)
{
    directoryHook.swap(hook);
}

QString FileBrowserWidget::fileName() const
{
    return ui->lineEditFileName->text();
}

void FileBrowserWidget::setFileName(const QString &fileName)
{
    ui->lineEditFileName->setText(fileName);
}

void FileBrowserWidget::setEditFocus()
{
    ui->lineEditFileName->setFocus(Qt::OtherFocusReason);
}

// The first matching pattern wins, and a filter that matches none is offered unchanged. Saving
// offers fewer types than opening in the "*.csv *.bin" case: only csv remains.
QString FileBrowserWidget::saveFilterFor(const QString &nameFilter)
{
    if (nameFilter.contains(QLatin1String("*.wmr")))
        return tr("WM组态(*.wmr);;ZT组态(*.ztr)");
    if (nameFilter.contains(QLatin1String("*.csv *.bin")))
        return tr("配方(*.csv)");
    if (nameFilter.contains(QLatin1String("*.zip *.csv")))
        return tr("WM日志(*.zip);;ZT日志(*.csv)");
    return nameFilter;
}

// setupUi() connects this slot by its name, so renaming it or the button breaks the link.
void FileBrowserWidget::on_pushButtonBrowse_clicked()
{
    const QString current = ui->lineEditFileName->text();
    auto startIn = [&current](QStandardPaths::StandardLocation location) {
        // An absolute path in the field is kept as it is; a relative one is resolved against the
        // given standard folder.
        return QDir(QStandardPaths::writableLocation(location)).absoluteFilePath(current);
    };
    QString chosen;
    switch (mode) {
    case OpenFile:
        chosen = openFileHook ? openFileHook(this)
                              : QFileDialog::getOpenFileName(this, tr("选择文件"),
                                                             startIn(QStandardPaths::DesktopLocation), filter);
        break;
    case SaveFile:
        chosen = saveFileHook ? saveFileHook(this)
                              : QFileDialog::getSaveFileName(this, tr("选择存储文件路径"),
                                                             startIn(QStandardPaths::DownloadLocation),
                                                             saveFilterFor(filter));
        break;
    case Directory:
        chosen = directoryHook ? directoryHook(this)
                               : QFileDialog::getExistingDirectory(this, tr("选择文件路径"),
                                                                   startIn(QStandardPaths::DesktopLocation),
                                                                   QFileDialog::ShowDirsOnly);
        break;
    default:
        return;
    }
    // An empty result means the choice was cancelled, so the current name stays.
    if (!chosen.isEmpty())
        ui->lineEditFileName->setText(chosen);
}
