#ifndef FILEBROWSERWIDGET_H
#define FILEBROWSERWIDGET_H

#include <QWidget>
#include <functional>

namespace Ui {
class FileBrowserWidget;
}

// A file-name field with a browse button that opens the file dialog of its mode (open, save,
// folder) or a caller-supplied chooser instead.
class FileBrowserWidget : public QWidget
{
    Q_OBJECT
public:
    enum BrowseMode { OpenFile = 0, SaveFile = 1, Directory = 2 };
    using Hook = std::function<QString(FileBrowserWidget *)>;

    explicit FileBrowserWidget(QWidget *parent = nullptr);
    ~FileBrowserWidget() override;

    void setBrowseMode(const int &mode);
    int browseMode() const;
    void setNameFilter(const QString &filter);
    QString nameFilter() const;
    void setOpenFileHook(Hook hook);
    void setSaveFileHook(Hook hook);
    void setDirectoryHook(Hook hook);
    QString fileName() const;
    void setFileName(const QString &fileName);
    void setEditFocus();

    // Filter offered by the save dialog for a given name filter.
    static QString saveFilterFor(const QString &nameFilter);

signals:
    void fileNameChanged(const QString &fileName);

private slots:
    void on_pushButtonBrowse_clicked();

private:
    Ui::FileBrowserWidget *ui;
    int mode = OpenFile;
    QString filter;
    Hook openFileHook;
    Hook saveFileHook;
    Hook directoryHook;
};

#endif // FILEBROWSERWIDGET_H
