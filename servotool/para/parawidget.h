#ifndef PARAWIDGET_H
#define PARAWIDGET_H

#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "System/safefile.h"

class ComboxDelegate;
class QAbstractItemModel;
class QCompleter;
class QDialog;
class QSqlBugModel;
class QSqlTableModel;
class QTextStream;
class ReadParaDialog;
class ReadOnlyDelegate;
class Tips;
class TreeModelCompleter;
class downloadPara;
class serialportsetup_Dialog;
class writeparadialog;

namespace Ui {
class parawidget;
}
namespace ParaFile {
struct Line;
struct Number;
class LineReader;
}

// The parameter page: the drive's parameter catalogue as a table the user browses by group,
// searches by number, edits and ticks, with the parameter files and the read, write and download
// dialogs for the ticked parameters.
//
// The page model's filter ("the page filter") is what the transfer buttons hand to the dialogs,
// so the slice on screen is also the slice a transfer works on. Values the user changes go into
// the catalogue's pending changes and into the value maps of m_parameter._ParaTable; they outlive
// the run only through parameter files and the project's parameter set.
class parawidget : public QWidget
{
    Q_OBJECT

public:
    explicit parawidget(serialportsetup_Dialog *serial, QWidget *parent = nullptr);
    ~parawidget() override;

    // Opens the catalogue file `dbFile` (relative to the program folder) on a fresh working copy
    // and sets the table up on it; the first call also creates the transfer dialogs.
    void loadParaTable(QString dbFile);
    // Refresh after every change of the filter: sort, access-level visibility, remembered value
    // texts, communication numbers.
    void changevalue();

    // The project's parameter set: the all-parameter file named after the project folder.
    // False, after a box saying why, when the set was not written (the old file is kept).
    bool saveParaToPro(QString path);
    // A set that is missing or cannot be read is named in a box; one that could not be read is
    // replaced later only when the user says so.
    void OpenParaByPro(QString file);

    // Read or write one remembered file path of "/Data/config/para.ini" (selectors 0..7).
    void paraFilePath(int selector);

    // Selects the group of tree line `line` (index into the shown tree's lines).
    void selectGroup(int line);
    void setTransferButtonsDisabled(bool disabled);

    QSqlBugModel *pageModel() const { return model; }
    QString pageFilter() const { return filter; }
    ReadParaDialog *readParaDialog() const { return readDialog; }
    writeparadialog *writeParaDialog() const { return writeDialog; }
    downloadPara *downloadParaDialog() const { return downloadDialog; }

signals:
    void StartReadpara(int address, int lenordata, int Function, bool isall);
    void startmonitor();
    void thisTipsSignal(bool OK);

public slots:
    void GetWarming(int index);
    void tableFlash();
    void comboBoxIndexChanged(int index);
    void ModelIndex_click(QModelIndex clickedIndex);
    void OnIndexChangeSlot(QModelIndex index, bool isCombox);
    void OnTableClicked(QModelIndex index);
    void querytable();
    void ReadPara();
    void WritePara();
    void checked(QModelIndex index, int data, int str);
    void un_allCheck();
    void on_allCheck();
    void signels();
    void importDataFile();
    void saveDataFile();
    void SaveOrImportTips();
    void DownLoadPara();
    void SaveCheckedPara();
    void showChecked();
    void importCheckedPara();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void onModelDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

private:
    void initTree();
    void showTree();
    QAbstractItemModel *modelFromFile(const QString &path, QCompleter *completer);
    void applyGroupFilter();
    void setupModel();
    void setupDelegates(const QStringList &list);
    void initValueMaps();
    void connectChangeMark(bool on);
    void createTransferDialogs();
    // Shows the read (0), write (1) or download (2) dialog modally, once it exists.
    void openTransferDialog(int which);

    // Shared steps of the file operations.
    void logHeader(const QString &title, bool switchTab = true);
    void logLine(const QString &text);
    void restorePage();
    void loadGroupP();
    void fetchAll(QSqlTableModel *m);
    QString recordLine(int row, bool withTick) const;
    void resetToFactory(int row);
    // Puts the value the catalogue holds back into `index`, its choice text for a parameter with
    // choices.
    void showStoredValue(const QModelIndex &index, const QString &number);
    void setSavingWidgetsEnabled(bool enabled);
    // Writes group P whole, or leaves the file as it was: refused when the page has no whole set
    // to save (nothingToSave), or when the disk does not take it.
    SafeFile::Outcome writeAllParameters(const QString &path);
    // Logs and shows a save that did not go through; false when it did.
    bool saveFailed(const SafeFile::Outcome &outcome);
    // Why the page holds no whole parameter set to save; empty when it does.
    QString nothingToSave();
    // Hands the text of an open cell editor to the model, as Enter would.
    void commitOpenEditor();
    // The save dialog of the parameter files; a name typed without `suffix` gets it.
    QString chooseSaveFile(const QString &start, const QString &suffix);
    // What an import did besides storing values: lines it refused (no number, no such
    // parameter, fields missing) and parameters it put back to their factory values.
    struct ImportCounts
    {
        bool identified = true; // false after an identifier error
        int read = 0;           // data lines that named a parameter
        int unread = 0;         // data lines that named none, skipped
        int refused = 0;        // lines that brought no usable value: their parameters kept theirs
        int reset = 0;
        int listed = 0;   // skipped lines shown in the message pane
        int unlisted = 0; // skipped lines only counted
        // Data lines, none of which named a parameter: not a parameter file of this program.
        bool foreign() const { return identified && read == 0 && unread > 0; }
    };
    class GroupGuard;
    // The all-parameter import, shared by the import button and the project.
    ImportCounts importAllFrom(const QString &path, int rowCount);
    // The same import of a file that opens, refused when it is far too large, then the group
    // shown before back (`group`), the page and the report.
    void importAllAndReport(const QString &path, int rowCount, GroupGuard &group);
    // The all-parameter import's last log line, which counts the refused lines.
    QString importCompletion(const ImportCounts &counts) const;
    // The identifier error box, or a warning box that says how many lines were refused and how
    // many parameters went back to their factory values.
    void reportImport(const ImportCounts &counts);
    // Reads up to the file's first line and checks it is the identifier; logs the failure.
    bool readFileId(ParaFile::LineReader &in, const char *id, ImportCounts *counts);
    // The next line of a parameter file; an over-long one is logged by its first characters,
    // counted as unread and given back empty.
    QString nextLine(ParaFile::LineReader &in, ImportCounts *counts);
    // The row of the page model, showing group P, that holds exactly parameter `number`; -1 when
    // the catalogue has no such parameter.
    int rowOfParameter(const QString &number) const;
    // Reads on to the next data line that names a parameter, parsed by `parse`, and counts it as
    // read; lines too long or naming none on the way are logged and counted as unread. False at
    // the end of the file.
    bool nextParameterLine(ParaFile::LineReader &in, ParaFile::Line (*parse)(const QString &),
                           ImportCounts *counts, ParaFile::Line *data);
    // Logs a line naming a parameter the catalogue does not hold; counted as unread.
    void logNotInCatalogue(const QString &number, ImportCounts *counts);
    // Logs a line that names its parameter but has no value field; counted as refused, the
    // parameter keeps its value.
    void logMissingValue(const QString &number, ImportCounts *counts);
    // Logs a line whose value text is no number; counted as refused, its parameter keeps its value.
    void logRefusedValue(const QString &number, const QString &value, ImportCounts *counts);
    // Logs that a file's data lines named no parameter at all: no parameter file of this program.
    void logForeignFile();
    // Logs a data line that names no parameter of the catalogue.
    void logUnreadLine(const QString &line, ImportCounts *counts);
    // Logs why a line was skipped, for the first few; the others are counted.
    void logSkipped(const QString &text, ImportCounts *counts);
    // Logs how many skipped lines were not listed.
    void logUnlisted(const ImportCounts &counts);
    // Says so in a box and gives true when `path` is far larger than any parameter set of
    // `rowCount` parameters.
    bool refuseOversized(const QString &path, int rowCount);
    // Checks an imported value against the row's range; outside it, logs why and puts the
    // factory value back.
    bool inRangeOrReset(int row, const ParaFile::Number &value);
    // Stores a file's in-range value in the catalogue, and shows the file's `text` for it.
    void storeFileValue(int row, const ParaFile::Number &value, const QString &text);
    // Says in a box and in the pane that the project's set `file` was not read, and why.
    void reportUnreadSet(const QString &file, const QString &cause);
    // Whether the set `file`, unread at open, may be replaced now: the user is asked.
    bool mayReplaceUnreadSet(const QString &file);
    QString startPath(int readSelector, QString *field);
    void makeStartFolder(const QString &path);

    Ui::parawidget *ui;
    serialportsetup_Dialog *serial;
    QSqlBugModel *model = nullptr;
    QString filter;
    // Every tick of the catalogue is known to be clear: the table was just loaded unfiltered
    // and nothing has been ticked since, so a project opening needs no second pass to clear them.
    bool ticksClear = false;
    // The project's set that was there at open but could not be read: it still holds the user's
    // values, which the table does not.
    QString unreadSet;
    Tips *tips = nullptr;
    ReadParaDialog *readDialog = nullptr;
    writeparadialog *writeDialog = nullptr;
    downloadPara *downloadDialog = nullptr;
    ComboxDelegate *valueDelegate = nullptr;
    ReadOnlyDelegate *readOnlyDelegate = nullptr;
    TreeModelCompleter *treeCompleter = nullptr;
    TreeModelCompleter *lockedTreeCompleter = nullptr;
    QStringList treeNames;
    QStringList lockedTreeNames;
    QSqlTableModel *choiceLookup = nullptr;
};

#endif // PARAWIDGET_H
