// Parameter files, remembered file paths and the project's parameter set of the parameter page.
#include "parawidget.h"
#include "ui_parawidget.h"

#include "System/apppath.h"
#include "System/drivejob.h"
#include "System/safefile.h"
#include "FInterpreter/readparadialog.h"
#include "FInterpreter/writeparadialog.h"
#include "para/downloadpara.h"
#include "para/paracatalogue.h"
#include "para/parafile.h"
#include "para/qsqlbugmodel.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "sql/data_sql.h"
#include "reconnect.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QSqlQuery>
#include <QTextCursor>
#include <QTableView>
#include <QTextStream>
#include <QAbstractItemDelegate>
#include <QTimer>

#include <iterator>

using namespace ParaCatalogue;

namespace {
// Spelled out instead of using a stream's own line end, so that a file gets the same bytes on
// every platform.
const char kCrLf[] = "\r\n";

// A parameter file: its identifier line, then `lines`, each with the CR LF of the format.
SafeFile::Outcome writeLines(const QString &path, const char *id, const QStringList &lines)
{
    // The identifier goes out first because readFileId() compares the first non-empty line with
    // it. An empty `lines` would still give a file with its identifier, so callers that must not
    // write an empty set check that beforehand.
    return SafeFile::writeText(path, [id, &lines](QTextStream &out) {
        out << id << kCrLf;
        for (const QString &line : lines)
            out << line << kCrLf;
        return true;
    });
}

// The display text of a cell, as the table shows it. For a parameter with choices this is the text
// from the value map, not the raw catalogue value.
QString cell(const QSqlTableModel *m, int row, int column)
{
    return m->index(row, column).data().toString();
}
} // namespace

// Sets CurGroup to "P" while a file operation runs (the files always hold group P in number
// order) and gives back the group that was shown.
class parawidget::GroupGuard
{
public:
    // Only a current group of "C" is switched to "P"; any other group is left as it is and merely
    // remembered.
    GroupGuard()
        : saved(m_parameter._ParaTable.CurGroup)
    {
        if (saved == QLatin1String("C"))
            m_parameter._ParaTable.CurGroup = QStringLiteral("P");
    }
    // There is no destructor that does this: every way out of a file operation has to call it,
    // early returns included. Otherwise CurGroup stays on "P" after the page has gone back to the
    // "C" group.
    void restore() { m_parameter._ParaTable.CurGroup = saved; }

private:
    QString saved;
};

// ---- shared steps ------------------------------------------------------------------------------
// Files, resets and the catalogue know a parameter by the number the catalogue holds
// (storedNumber), never by what the number column shows.

void parawidget::logLine(const QString &text)
{
    // The lines carry file names and file text: they go in as text, so markup in a file is shown
    // and never loaded (an image tag would make the pane read whatever it names).
    ui->textBrowser->append(QString());
    // The empty append() above has opened a new paragraph and this cursor fills it. Inserting
    // without that append would run the text on behind the previous line. The cursor is a separate
    // one, so a selection the user made in the pane is not touched.
    QTextCursor end(ui->textBrowser->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
}

// Starts a new block in the message pane: a spacer line, the title and the time. `switchTab`
// brings the first tab to the front; SaveCheckedPara() passes false when nothing is ticked, so the
// user stays on the tab in use.
void parawidget::logHeader(const QString &title, bool switchTab)
{
    if (switchTab)
        ui->tabWidget->setCurrentIndex(0);
    logLine(QStringLiteral(" "));
    logLine(title);
    logLine(tr("日期：")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh:mm::ss")));
}

// Undoes loadGroupP() or a ticked-only filter. Those change the filter of the model but not the
// member `filter`, which is why the old slice can still be set here. An operation that has changed
// the model's filter must come through here, or through showChecked(), before it ends.
void parawidget::restorePage()
{
    if (!model)
        return;
    model->setFilter(filter);
    model->select();
    changevalue();
}

// Puts the whole of group P into the model, whatever slice the user is looking at. Row numbers
// taken before this call are void afterwards.
void parawidget::loadGroupP()
{
    if (!model)
        return;
    model->setFilter(ParaFile::groupFilter(QStringLiteral("P")));
    model->select();
    changevalue();
    // A QSqlTableModel may load its rows in portions, and rowCount() counts just those loaded so
    // far. Savers and importers loop up to rowCount(), so the rest has to be fetched first or the
    // tail of the catalogue would be left out.
    fetchAll(model);
}

// Turns one model row into a line of a parameter file. The number is the stored one, because
// imports compare it with storedNumber(); the value is the text on screen. The all-parameter
// format also carries the tick, while in the checked format being listed already means ticked.
QString parawidget::recordLine(int row, bool withTick) const
{
    const QString number = storedNumber(model, row);
    const QString name = cell(model, row, NameColumn);
    const QString value = cell(model, row, ValueColumn);
    if (!withTick)
        return ParaFile::checkedRecord(number, name, value);
    const bool ticked = model->index(row, TickColumn).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return ParaFile::allRecord(number, name, value, ticked);
}

// Writes the factory value to the catalogue first and touches the value map only if that worked.
// After a refused write both still hold the old value, so the table does not show something the
// catalogue lacks.
void parawidget::resetToFactory(int row)
{
    const QString number = storedNumber(model, row);
    const int factory = model->index(row, FactoryColumn).data().toInt();
    if (!data_sql::storeValue(factory, number))
        return;

    // A parameter with choices shows its text from the value map; left alone, the table (and the
    // next saved file) would carry the old choice while the catalogue holds the factory value.
    PARATABLE_PARA &table = m_parameter._ParaTable;
    // operator[] would insert a missing key, and a parameter without choices would then gain an
    // entry in the map. storeFileValue() makes the same check.
    if (!table.CurValue.contains(number))
        return;
    table.CurValue[number] = valueText(number, factory);
}

// Locks the controls that could interfere while writeAllParameters() walks the rows. Calls come in
// pairs, false then true, with no return in between; a return added there would leave the page
// locked.
void parawidget::setSavingWidgetsEnabled(bool enabled)
{
    ui->para_treeView->setEnabled(enabled);
    ui->lineEdit->setEnabled(enabled);
    ui->pushButton_3->setEnabled(enabled);
    ui->pushButton_4->setEnabled(enabled);
}

// `field` must be the member that belongs to the even `readSelector`, since paraFilePath() fills
// it from the settings and this method then looks at it. For example, 2 goes with SavePath. If
// nothing was remembered, the field itself becomes the default folder.
QString parawidget::startPath(int readSelector, QString *field)
{
    paraFilePath(readSelector);
    if (field->isEmpty())
        *field = AppPath::resolve(QStringLiteral("/Data/Para"));
    return *field;
}

void parawidget::makeStartFolder(const QString &path)
{
    if (QFileInfo::exists(path)) {
        qDebug() << "文件夹已经存在！" << "\n";
        return;
    }
    // The remembered path may name the last file chosen; a missing file is not a folder to make.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("korvane") || suffix == QLatin1String("pkorvane"))
        return;
    // mkdir() makes a single level, so the parent folder must exist already.
    if (QDir().mkdir(path))
        qDebug() << "文件夹创建成功！";
}

// One number picks both the path and the direction. Selector 5 gives entry 5 / 2 = 2, the
// savecheckedpath key, and being odd it stores; selector 4 reads the same key. Callers read before
// the file dialog and store once the user has chosen.
void parawidget::paraFilePath(int selector)
{
    const QString file = AppPath::resolve(QStringLiteral("/Data/config/para.ini"));
    PARAFILEPATH_PARA &paths = m_parameter._ParaFilePath;
    // Even selectors read a remembered path, odd ones store it; each pair shares one key.
    static const struct {
        const char *key;
        QString PARAFILEPATH_PARA::*field;
    } remembered[] = {
        {"/ParaFilePath/importpath", &PARAFILEPATH_PARA::ImportPath},
        {"/ParaFilePath/savepath", &PARAFILEPATH_PARA::SavePath},
        {"/ParaFilePath/savecheckedpath", &PARAFILEPATH_PARA::SaveCheckedPath},
        {"/ParaFilePath/importcheckedpath", &PARAFILEPATH_PARA::ImportCheckedPath},
    };
    // Four entries give the valid selectors 0 to 7. Anything else is ignored, which keeps the
    // index below inside the table; a new entry extends the range by itself.
    if (selector < 0 || selector >= 2 * int(std::size(remembered)))
        return;
    const auto &entry = remembered[selector / 2];
    const QString key = QLatin1String(entry.key);
    if (selector % 2 == 0) {
        paths.*entry.field = QSettings(file, QSettings::IniFormat).value(key).toString();
        return;
    }
    const QString value = paths.*entry.field;
    SafeFile::reported(this, SafeFile::editSettings(file, [&key, &value](QSettings &settings) {
                           settings.setValue(key, value);
                       }));
}

// ---- saving ------------------------------------------------------------------------------------

QString parawidget::nothingToSave()
{
    if (!model || !m_database.isOpen())
        return tr("参数数据库未打开，没有可保存的参数");
    if (data_sql::writesRefused())
        return tr("参数数据库未能写入全部参数值，表中的值不是当前工程的值");
    if (!data_sql::refusedRows().isEmpty())
        return tr("参数数据库中有%1个参数无法读取，保存会丢失这些参数")
            .arg(data_sql::refusedRows().size());
    return QString();
}

void parawidget::commitOpenEditor()
{
    // A value typed into a cell is the user's even without Enter: a save from the menu leaves the
    // cell editor open, and its text would otherwise be dropped.
    QTableView *view = ui->para_tableView;
    // With no current cell this rectangle is empty and intersects nothing, so no editor is
    // committed.
    const QRect cell = view->visualRect(view->currentIndex());
    const auto editors = view->viewport()->findChildren<QWidget *>(QString(),
                                                                 Qt::FindDirectChildrenOnly);
    for (QWidget *editor : editors) {
        // The viewport can hold other child widgets, and editors that are hidden but not yet
        // deleted. Only a visible child lying over the current cell is taken as the open editor.
        if (!editor->isVisible() || !editor->geometry().intersects(cell))
            continue;
        // commitData and closeEditor are protected slots of the view, hence the calls by name. The
        // connections are direct so that the value is in the model before this method returns and
        // the caller starts reading rows. Committing comes first, because closing gives the editor
        // up.
        QMetaObject::invokeMethod(view, "commitData", Qt::DirectConnection,
                                  Q_ARG(QWidget *, editor));
        QMetaObject::invokeMethod(view, "closeEditor", Qt::DirectConnection,
                                  Q_ARG(QWidget *, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint,
                                        QAbstractItemDelegate::NoHint));
        return;
    }
}

// Leaves the page showing group P and the saving widgets enabled; the caller brings the old slice
// back with restorePage(). A refusal is returned as a failed outcome, so callers treat it just
// like a disk error and the file on disk is not opened at all.
SafeFile::Outcome parawidget::writeAllParameters(const QString &path)
{
    QString refusal = nothingToSave();
    QStringList lines;
    if (refusal.isEmpty()) {
        setSavingWidgetsEnabled(false);
        loadGroupP();
        for (int r = 0; r < model->rowCount(); ++r)
            lines << recordLine(r, true);
        setSavingWidgetsEnabled(true);
        // A set with fewer lines than the catalogue holds would replace a whole one.
        const int held = groupPCount();
        // With 300 parameters held and 298 lines collected the save is refused and the old file
        // stays. The separate isEmpty() test covers a count of 0, where 0 < 0 would let a file
        // without any parameter through.
        if (lines.isEmpty() || lines.size() < held)
            refusal = tr("只有%1个参数可保存，参数数据库有%2个").arg(lines.size()).arg(held);
    }
    if (!refusal.isEmpty())
        return {false, path, refusal};
    return writeLines(path, ParaFile::AllId, lines);
}

// True means failure, so callers return on it. They call it after restorePage(), so the page is
// back in its old state while the report is shown.
bool parawidget::saveFailed(const SafeFile::Outcome &outcome)
{
    if (outcome.ok)
        return false;
    logLine(tr("保存失败，原文件保持不变：") + outcome.cause);
    SafeFile::report(this, outcome);
    return true;
}

// Saves all of group P to a file the user picks. The open editor is committed before anything
// else, because the reload in writeAllParameters() would discard its text.
void parawidget::saveDataFile()
{
    if (!model)
        return;
    commitOpenEditor();
    GroupGuard group;
    PARAFILEPATH_PARA &paths = m_parameter._ParaFilePath;
    startPath(2, &paths.SavePath);
    makeStartFolder(paths.SavePath);
    logHeader(tr("#*******保存参数*******#"));

    const QString path = chooseSaveFile(paths.SavePath, QStringLiteral("korvane"));
    if (path.isEmpty()) {
        group.restore();
        logLine(tr("取消保存!!!"));
        restorePage();
        return;
    }
    logLine(tr("保存文件：") + path);
    // Remembered before the write, so the next dialog starts at this file even if the save fails.
    // From here on the path names a file and not a folder, a case makeStartFolder() has to
    // recognise.
    paths.SavePath = path;
    paraFilePath(3);

    const SafeFile::Outcome outcome = writeAllParameters(path);
    group.restore();
    restorePage();
    if (saveFailed(outcome))
        return;
    SaveOrImportTips();
    logLine(tr("保存参数文件成功!!!"));
}

// An empty result means the user cancelled. The name "set1" with suffix "korvane" comes back as
// "set1.korvane", whether the dialog added it or the check at the end did.
QString parawidget::chooseSaveFile(const QString &start, const QString &suffix)
{
    // Linux file dialogs add no suffix of their own; a file saved without it would not be listed
    // by the import, whose filter asks for it.
    QFileDialog dialog(nullptr, tr("保存参数"), start,
                       tr("MotorPara files (*.%1)").arg(suffix));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    QString path = dialog.selectedFiles().constFirst();
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + suffix;
    return path;
}

// Saves just the ticked parameters. The page is switched to the ticked rows at once, and these
// same rows are written later, so the filter must not change between the count and the loop that
// collects the lines.
void parawidget::SaveCheckedPara()
{
    if (!model)
        return;
    commitOpenEditor();
    GroupGuard group;
    model->setFilter(ParaFile::tickedFilter());
    model->select();
    changevalue();
    fetchAll(model);
    const QString title = tr("#*******保存勾选参数*******#");
    // Stops before the dialog and before any path is remembered: with no ticks there is nothing to
    // choose a file for.
    if (model->rowCount() == 0) {
        QMessageBox::critical(this, tr("警告："), tr("没有可保存的勾选参数！"), QMessageBox::Ok);
        logHeader(title, false);
        logLine(tr("无保存项!!!"));
        restorePage();
        group.restore();
        return;
    }

    PARAFILEPATH_PARA &paths = m_parameter._ParaFilePath;
    startPath(4, &paths.SaveCheckedPath);
    makeStartFolder(paths.SaveCheckedPath);
    logHeader(title);

    const QString path = chooseSaveFile(paths.SaveCheckedPath, QStringLiteral("pkorvane"));
    if (path.isEmpty()) {
        logLine(tr("取消保存!!!"));
        group.restore();
        restorePage();
        return;
    }
    logLine(tr("保存文件：") + path);
    paths.SaveCheckedPath = path;
    paraFilePath(5);

    QStringList lines;
    for (int r = 0; r < model->rowCount(); ++r)
        lines << recordLine(r, false);
    const SafeFile::Outcome outcome = writeLines(path, ParaFile::CheckedId, lines);
    group.restore();
    restorePage();
    if (saveFailed(outcome))
        return;
    SaveOrImportTips();
    logLine(tr("保存参数文件成功!!!"));
}

bool parawidget::saveParaToPro(QString path)
{
    if (!model)
        return false;
    commitOpenEditor();
    GroupGuard group;
    logHeader(tr("#*******保存参数*******#"));
    // The folder name is used twice: "D:/work/axis1" gives "D:/work/axis1/axis1.korvane". `path`
    // needs forward slashes and no slash at its end, since the part after the last slash becomes
    // the file name.
    const QString file = path + QLatin1Char('/') + path.section(QLatin1Char('/'), -1)
                         + QStringLiteral(".korvane");
    logLine(tr("保存文件：") + file);
    // Asked before any row is collected. If the answer is no, the method returns false and
    // unreadSet stays, so the next save asks again.
    if (!mayReplaceUnreadSet(file)) {
        group.restore();
        restorePage();
        logLine(tr("未保存：工程参数文件打开时无法读取，保持不变：") + file);
        return false;
    }
    const SafeFile::Outcome outcome = writeAllParameters(file);
    group.restore();
    restorePage();
    if (saveFailed(outcome))
        return false;
    // Cleared only after the file was really replaced. After a failed write the old set is still
    // on disk and stays protected by the question.
    unreadSet.clear();

    // A confirmation that goes by itself, so saving a project never waits for a click.
    auto *box = new QMessageBox(QMessageBox::Information, tr("工程项目保存"),
                                tr("工程项目保存成功！"), QMessageBox::NoButton);
    box->setStandardButtons(QMessageBox::NoButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    // The box is also the timer's context object: if it is closed and deleted within the 300 ms,
    // the call is dropped instead of reaching a deleted object. WA_DeleteOnClose frees it
    // afterwards, so nobody else may keep the pointer.
    QTimer::singleShot(300, box, &QMessageBox::accept);

    logLine(tr("保存参数文件成功!!!"));
    return true;
}

// ---- importing ---------------------------------------------------------------------------------

bool parawidget::readFileId(ParaFile::LineReader &in, const char *id, ImportCounts *counts)
{
    while (!in.atEnd()) {
        const QString line = nextLine(in, counts);
        if (line.isEmpty())
            continue;
        if (line == QLatin1String(id))
            return true;
        logLine(tr("导入失败..."));
        logLine(tr("参数文件ID错误！"));
        return false;
    }
    // An empty file carries no wrong identifier; it simply brings no values.
    return true;
}

// An empty result can mean a blank line or one that was too long, and both are to be skipped. It
// does not mean the end of the file; callers ask atEnd() for that.
QString parawidget::nextLine(ParaFile::LineReader &in, ImportCounts *counts)
{
    bool tooLong = false;
    const QString line = in.next(&tooLong);
    if (!tooLong)
        return line;
    logSkipped(tr("行过长，已跳过：") + ParaFile::excerpt(line), counts);
    ++counts->unread;
    return QString();
}

int parawidget::rowOfParameter(const QString &number) const
{
    // The number is outside text: it is compared as a bound value, exactly, and never becomes
    // part of a statement or a pattern.
    QSqlQuery query(m_database);
    // "index" is an SQL keyword and works as a column name only in quotes.
    query.prepare(QStringLiteral("SELECT \"index\" FROM Parameter WHERE NUM = ?"));
    query.addBindValue(number);
    if (!query.exec() || !query.next())
        return -1;
    const int key = query.value(0).toInt();
    // Ends the read on the catalogue before the caller goes on to write to it; an active SELECT
    // can hold a lock on the database.
    query.finish();
    // The query gives a key, not a position, so the row is searched in the model. This needs the
    // model to hold all of group P, as after loadGroupP(); under a narrower filter an existing
    // parameter would also give -1.
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, KeyColumn).data().toInt() == key)
            return r;
    return -1;
}

// `parse` is what sets the two file formats apart; the reading, skipping and counting are shared.
// `data` is overwritten by unrecognised lines too, so its content counts only when the result is
// true.
bool parawidget::nextParameterLine(ParaFile::LineReader &in,
                                   ParaFile::Line (*parse)(const QString &), ImportCounts *counts,
                                   ParaFile::Line *data)
{
    while (!in.atEnd()) {
        const QString line = nextLine(in, counts);
        if (line.isEmpty())
            continue;
        *data = parse(line);
        if (data->number.isEmpty()) {
            logUnreadLine(line, counts);
            continue;
        }
        // Counted before anyone checks the catalogue. A line naming an unknown parameter is
        // therefore in `read` and, through logNotInCatalogue(), in `unread` as well; the two do
        // not add up to the number of lines.
        ++counts->read;
        return true;
    }
    return false;
}

// The number is still raw file text here and can be of any content, so it is shortened for the
// pane.
void parawidget::logNotInCatalogue(const QString &number, ImportCounts *counts)
{
    logSkipped(tr("参数") + ParaFile::excerpt(number) + tr("不在参数表中，已跳过！"), counts);
    ++counts->unread;
}

// Both importers have matched `number` to the catalogue before calling this, so it is shown in
// full. The line goes into `refused`, not `unread`: the parameter was recognised and only its
// value is missing.
void parawidget::logMissingValue(const QString &number, ImportCounts *counts)
{
    logSkipped(tr("参数") + number + tr("缺少参数值，已跳过，保持原值！"), counts);
    ++counts->refused;
}

void parawidget::logRefusedValue(const QString &number, const QString &value,
                                 ImportCounts *counts)
{
    logSkipped(tr("参数") + number + tr("当前值：") + ParaFile::excerpt(value)
                   + tr("不是有效数值，已跳过，保持原值！"),
               counts);
    ++counts->refused;
}

void parawidget::logForeignFile()
{
    logLine(tr("导入失败..."));
    logLine(tr("文件中没有可识别的参数行，不是本程序的参数文件！"));
}

void parawidget::logUnreadLine(const QString &line, ImportCounts *counts)
{
    logSkipped(tr("无法识别的行，已跳过：") + ParaFile::excerpt(line), counts);
    ++counts->unread;
}

// Keeps a file full of bad lines from flooding the pane. Once kListedSkips messages are out,
// further ones only raise `unlisted`, which logUnlisted() reports as one number at the end. It
// does not touch `read`, `unread` or `refused`; that is up to the caller.
void parawidget::logSkipped(const QString &text, ImportCounts *counts)
{
    if (counts->listed >= ParaFile::kListedSkips) {
        ++counts->unlisted;
        return;
    }
    ++counts->listed;
    logLine(text);
}

void parawidget::logUnlisted(const ImportCounts &counts)
{
    if (counts.unlisted > 0)
        logLine(tr("……另有%1行已跳过，未逐行列出").arg(counts.unlisted));
}

// The limit grows with the number of parameters, so `rowCount` has to be that of the fully loaded
// group P. The check uses the size on disk and comes before any line is read or any value changed.
bool parawidget::refuseOversized(const QString &path, int rowCount)
{
    const qint64 size = QFileInfo(path).size();
    const qint64 most = ParaFile::largestFile(rowCount);
    if (size <= most)
        return false;
    logLine(tr("导入失败..."));
    logLine(tr("文件过大，不是参数文件！"));
    QMessageBox::critical(this, tr("警告："),
                          tr("文件过大，不是参数文件，未导入任何参数：\n%1\n"
                             "文件有%2字节，%3个参数的参数文件最多%4字节。")
                              .arg(QDir::toNativeSeparators(path))
                              .arg(size)
                              .arg(rowCount)
                              .arg(most),
                          QMessageBox::Ok);
    return true;
}

// Both limits belong to the range: with 0 to 100, a value of 100 passes, while 101 is logged and
// replaced by the factory value. A false result means the reset has been tried already; the caller
// only adds it to its count and must not store the value.
bool parawidget::inRangeOrReset(int row, const ParaFile::Number &value)
{
    const int v = value.value;
    const int min = model->index(row, MinColumn).data().toInt();
    const int max = model->index(row, MaxColumn).data().toInt();
    if (v >= min && v <= max)
        return true;
    logLine(tr("参数") + storedNumber(model, row) + tr("当前值：") + value.text + tr("[")
            + QString::number(min) + tr(",") + QString::number(max) + tr("],")
            + (v < min ? tr("超下限,重新赋默认值：") : tr("超上限,重新赋默认值："))
            + cell(model, row, FactoryColumn));
    resetToFactory(row);
    return false;
}

void parawidget::storeFileValue(int row, const ParaFile::Number &value, const QString &text)
{
    const QString number = storedNumber(model, row);
    PARATABLE_PARA &table = m_parameter._ParaTable;
    // The table shows the file's text only for a value the catalogue took.
    if (data_sql::storeValue(value.value, number) && table.CurValue.contains(number))
        table.CurValue[number] = text;
}

// Pairs the lines of the file with the rows of group P by position: `i` is the row the next known
// line stands for. The model must therefore hold all of group P in number order, and the file must
// have been tested by the caller, since the result of open() is not looked at here.
parawidget::ImportCounts parawidget::importAllFrom(const QString &path, int rowCount)
{
    PARATABLE_PARA &table = m_parameter._ParaTable;
    QFile file(path);
    file.open(QFile::ReadOnly);
    logLine(tr("导入文件：") + path);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // The parameters the catalogue holds: a line naming another one stands for no row.
    QSet<QString> known;
    for (int r = 0; r < rowCount; ++r)
        known.insert(storedNumber(model, r));

    ParaFile::LineReader in(&file);
    ImportCounts counts;
    counts.identified = readFileId(in, ParaFile::AllId, &counts);
    int i = 0;
    ParaFile::Line data;
    // A line that names its parameter stands for its row even when fields after the number are
    // missing; one that names none, or one the catalogue lacks, is no row of the file and shifts
    // nothing.
    while (counts.identified && nextParameterLine(in, ParaFile::parseAllLine, &counts, &data)) {
        // `i` stays where it is for such a line. With rows P1 and P2 and a file listing P1, X9,
        // P2, the line X9 is skipped and P2 still meets its own row.
        if (i >= rowCount || !known.contains(data.number)) {
            logNotInCatalogue(data.number, &counts);
            continue;
        }
        const QString number = storedNumber(model, i);
        const int key = model->index(i, KeyColumn).data().toInt();
        const ParaFile::Number value = ParaFile::fileNumber(data.value);
        // The order of the tests matters: a line naming another parameter says nothing about this
        // row, so its value must not be looked at. Only after the numbers agree do a missing or
        // unreadable value count against this parameter.
        if (data.number != number) {
            logLine(tr("参数") + number + tr("丢失,重新赋默认值：") + cell(model, i, FactoryColumn));
            resetToFactory(i);
            ++counts.reset;
            table.ChangedMark[key] = false;
        } else if (!data.valid) {
            logMissingValue(number, &counts);
        } else if (!value.ok) {
            // The line still stands for its row, but brings nothing: value, tick and mark stay.
            logRefusedValue(number, data.value, &counts);
        } else {
            if (inRangeOrReset(i, value)) {
                // The tick is taken from the file only along with a value in range. After a reset
                // the row keeps the tick it had.
                model->setData(model->index(i, TickColumn),
                               data.ticked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
                storeFileValue(i, value, data.value);
            } else {
                ++counts.reset;
            }
            // Cleared for a stored value and for a reset alike, as both replace what the user had
            // changed. The mark is keyed by the catalogue's key column, not by the parameter
            // number.
            table.ChangedMark[key] = false;
        }
        // Reached by all four branches above, refused lines included, so that the next line is
        // compared with the next row.
        ++i;
    }

    logUnlisted(counts);
    // Tested before the tail is reset: in a foreign file no line moved `i`, so the branch below
    // would put the entire catalogue back to factory values. A wrong identifier is kept out of
    // that branch for the same reason.
    if (counts.foreign()) {
        logForeignFile();
    } else if (counts.identified && i < rowCount) {
        // The file ended early. If 290 of 300 rows were paired, `i` is 290, rows 290 to 299 get
        // their factory values and the reset count grows by 10. The log names just the first of
        // them.
        logLine(tr("参数：") + storedNumber(model, i) + tr("以及后续参数丢失，重新赋默认值：")
                + cell(model, i, FactoryColumn));
        for (int r = i; r < rowCount; ++r) {
            table.ChangedMark[model->index(r, KeyColumn).data().toInt()] = false;
            resetToFactory(r);
        }
        counts.reset += rowCount - i;
    }

    // Override cursors are stacked, so this has to match the one set above. A return added between
    // the two would leave the wait cursor on for the whole program.
    QApplication::restoreOverrideCursor();
    file.close();
    return counts;
}

// Two refused lines and no unread ones give "读取操作完成，2行参数值无效，已跳过!!!". Unread lines of a foreign
// file are left out, because logForeignFile() has already described the file as a whole.
QString parawidget::importCompletion(const ImportCounts &counts) const
{
    QStringList skipped;
    if (counts.refused > 0)
        skipped << QString::number(counts.refused) + tr("行参数值无效，已跳过");
    if (counts.unread > 0 && !counts.foreign())
        skipped << QString::number(counts.unread) + tr("行无法识别，已跳过");
    if (skipped.isEmpty())
        return tr("读取操作完成!!!");
    return tr("读取操作完成，") + skipped.join(tr("，")) + tr("!!!");
}

// Shows one box at most. The identifier error and the foreign file come first and exclude the
// rest, as their counts would say nothing useful. An import without refused, unread or reset
// entries stays silent.
void parawidget::reportImport(const ImportCounts &counts)
{
    if (!counts.identified) {
        QMessageBox::critical(this, tr("警告："), tr("参数文件ID错误！"), QMessageBox::Ok);
        return;
    }
    if (counts.foreign()) {
        QMessageBox::critical(this, tr("警告："),
                              tr("文件中没有可识别的参数行，不是本程序的参数文件，未导入任何参数！"),
                              QMessageBox::Ok);
        return;
    }
    QStringList text;
    if (counts.refused > 0)
        text << QString::number(counts.refused) + tr("行参数值无效，已跳过，对应参数保持原值！");
    if (counts.unread > 0)
        text << QString::number(counts.unread) + tr("行无法识别，已跳过！");
    if (counts.reset > 0)
        text << QString::number(counts.reset) + tr("个参数在文件中丢失或超出范围，已重新赋出厂值！");
    if (!text.isEmpty())
        QMessageBox::warning(this, tr("警告："), text.join(QLatin1Char('\n')), QMessageBox::Ok);
}

void parawidget::importDataFile()
{
    if (!model)
        return;
    // Lives until the method returns, so the value writes made further down, in importAllFrom()
    // too, happen during its lifetime.
    CatalogueWriteBatch writes;
    GroupGuard group;
    logHeader(tr("#*******读取参数*******#"));
    loadGroupP();
    const int rowCount = model->rowCount();

    PARAFILEPATH_PARA &paths = m_parameter._ParaFilePath;
    startPath(0, &paths.ImportPath);
    const QString path = QFileDialog::getOpenFileName(this, tr("导入参数"), paths.ImportPath,
                                                      tr("MotorPara files (*.korvane)"));
    if (path.isEmpty()) {
        group.restore();
        logLine(tr("取消读取操作!!!"));
        restorePage();
        return;
    }
    paths.ImportPath = path;
    paraFilePath(1);
    // A trial open: importAllFrom() opens the file again without checking, and a file that cannot
    // be read would look empty there and bring factory values.
    if (!QFile(path).open(QFile::ReadOnly | QFile::Text)) {
        group.restore();
        logLine(tr("文件无法打开：") + path);
        restorePage();
        return;
    }
    importAllAndReport(path, rowCount, group);
}

// Loads the project's set without a dialog. It follows the import button from loadGroupP() on, but
// starts by clearing the ticks, so that those of the previous project do not survive on rows whose
// line brings none.
void parawidget::OpenParaByPro(QString file)
{
    if (!model)
        return;
    CatalogueWriteBatch writes;
    // setSort() only notes the order; the select() in loadGroupP() applies it. It is needed on
    // this path because importAllFrom() pairs lines and rows by position.
    if (ticksClear)
        model->setSort(NumberColumn, Qt::AscendingOrder);
    else
        un_allCheck();
    GroupGuard group;
    logHeader(tr("#*******读取参数*******#"));
    loadGroupP();
    const int rowCount = model->rowCount();
    if (file.isEmpty()) {
        group.restore();
        logLine(tr("取消读取操作!!!"));
        restorePage();
        return;
    }
    QFile set(file);
    if (!set.open(QFile::ReadOnly | QFile::Text)) {
        group.restore();
        restorePage();
        // An empty cause is the sign for a missing file, so errorString() is passed only when the
        // file exists. The page is restored first, so that it is up to date behind the message
        // box.
        reportUnreadSet(file, set.exists() ? set.errorString() : QString());
        return;
    }
    set.close();
    importAllAndReport(file, rowCount, group);
}

// The last step of both all-parameter imports, taking over once the file is known to open. It
// restores `group` on both of its paths, so the caller must not do anything more with it. The
// report comes last, because its box waits for the user.
void parawidget::importAllAndReport(const QString &path, int rowCount, GroupGuard &group)
{
    if (refuseOversized(path, rowCount)) {
        group.restore();
        restorePage();
        return;
    }
    const ImportCounts counts = importAllFrom(path, rowCount);
    group.restore();
    logLine(importCompletion(counts));
    restorePage();
    reportImport(counts);
}

void parawidget::reportUnreadSet(const QString &file, const QString &cause)
{
    const QString where = QDir::toNativeSeparators(file);
    QString text;
    if (cause.isEmpty()) {
        // A missing file leaves unreadSet alone: there is nothing on disk to protect, and the next
        // save may create the set without a question.
        text = tr("工程参数文件不存在：\n%1\n参数为出厂值。").arg(where);
    } else {
        // Left in place: it may still hold the user's values.
        unreadSet = file;
        text = tr("工程参数文件无法读取：\n%1\n原因：%2\n参数为出厂值；保存工程时不会替换该文件，"
                  "除非您确认。")
                   .arg(where, cause);
    }
    logLine(text);
    QMessageBox::warning(this, tr("警告："), text, QMessageBox::Ok);
}

bool parawidget::mayReplaceUnreadSet(const QString &file)
{
    // The names are compared as plain text, so the path given at open has to be spelled like the
    // one saveParaToPro() builds. If the file has gone in the meantime, there is nothing left to
    // ask about.
    if (unreadSet.isEmpty() || unreadSet != file || !QFileInfo::exists(file))
        return true;
    // Nobody is there to answer once the program is ending: the file stays.
    if (!SafeFile::asking())
        return false;
    QMessageBox box(QMessageBox::Warning, tr("提示"),
                    tr("工程参数文件在打开工程时无法读取，其中的参数值未载入：\n%1\n"
                       "是否用当前参数值替换该文件？原文件中的参数值将丢失。")
                        .arg(QDir::toNativeSeparators(file)),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Enter keeps the file, and so does closing the box: only an explicit Yes replaces it.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Works in two passes: first the whole file is read into `lines`, then each entry is looked up and
// applied. Unlike the all-parameter import it goes by number and not by position, so the file may
// list parameters in any order, and those it does not list keep their values.
void parawidget::importCheckedPara()
{
    if (!model)
        return;
    CatalogueWriteBatch writes;
    GroupGuard group;
    logHeader(tr("#*******导入勾选参数*******#"));
    loadGroupP();

    PARAFILEPATH_PARA &paths = m_parameter._ParaFilePath;
    startPath(6, &paths.ImportCheckedPath);
    const QString path = QFileDialog::getOpenFileName(
        this, tr("导入参数"), paths.ImportCheckedPath, tr("MotorPara files (*.pkorvane)"));
    if (path.isEmpty()) {
        logLine(tr("取消导入！"));
        group.restore();
        restorePage();
        return;
    }
    paths.ImportCheckedPath = path;
    paraFilePath(7);
    QFile file(path);
    if (!file.open(QFile::ReadOnly | QFile::Text)) {
        logLine(tr("取消导入！"));
        group.restore();
        restorePage();
        return;
    }
    if (refuseOversized(path, model->rowCount())) {
        group.restore();
        restorePage();
        return;
    }

    logLine(tr("导入文件：") + path);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ParaFile::LineReader in(&file);
    ImportCounts counts;
    counts.identified = readFileId(in, ParaFile::CheckedId, &counts);
    // The lines are read first: a file that is no parameter file must not clear the ticks.
    QVector<ParaFile::Line> lines;
    QHash<QString, int> listed; // number -> its place in lines
    ParaFile::Line parsed;
    while (counts.identified && nextParameterLine(in, ParaFile::parseCheckedLine, &counts, &parsed)) {
        // Listed twice, a parameter ends with the value of its last line, as if each line
        // were applied in turn; it is still looked up once.
        const auto seen = listed.constFind(parsed.number);
        if (seen != listed.constEnd()) {
            // With P5 = 10 and later P5 = 20, one entry with 20 remains, in the place of the first
            // line. If the later line has no usable number, the 10 is kept and the later line
            // counts as refused.
            if (parsed.valid && ParaFile::fileNumber(parsed.value).ok) {
                logSkipped(tr("参数") + parsed.number + tr("重复，前一行已跳过，取最后一行的值！"), &counts);
                lines[*seen] = parsed;
            } else {
                logSkipped(tr("参数") + parsed.number + tr("重复，该行没有有效数值，已跳过！"), &counts);
                ++counts.refused;
            }
            continue;
        }
        // lines.size() is the index the next append will get, so the insert has to come before it.
        listed.insert(parsed.number, lines.size());
        lines << parsed;
    }
    file.close();
    if (counts.foreign()) {
        logForeignFile();
    } else if (counts.identified) {
        un_allCheck();
        // Loaded again after the ticks were cleared, because rowOfParameter() finds only rows that
        // are in the model, and the loop below needs the complete group P.
        loadGroupP();
    }

    for (const ParaFile::Line &data : qAsConst(lines)) {
        const int row = rowOfParameter(data.number);
        if (row < 0) {
            logNotInCatalogue(data.number, &counts);
            continue;
        }
        if (!data.valid) {
            logMissingValue(data.number, &counts);
            continue;
        }
        const ParaFile::Number value = ParaFile::fileNumber(data.value);
        if (!value.ok) {
            // Not ticked either: a later transfer would send a value the file never gave.
            logRefusedValue(data.number, data.value, &counts);
            continue;
        }

        // Set before the range check, so a parameter whose file value is out of range is ticked as
        // well and carries its factory value.
        model->setData(model->index(row, TickColumn), Qt::Checked, Qt::CheckStateRole);
        if (inRangeOrReset(row, value)) {
            storeFileValue(row, value, data.value);
        } else {
            ++counts.reset;
        }
    }

    logUnlisted(counts);
    QApplication::restoreOverrideCursor();
    group.restore();
    reportImport(counts);
    // Takes the place of restorePage() here: the page ends on the imported, ticked parameters
    // instead of the slice shown before.
    showChecked();
}

// ---- transfer dialogs --------------------------------------------------------------------------

void parawidget::createTransferDialogs()
{
    readDialog = new ReadParaDialog(serial, model, this);
    writeDialog = new writeparadialog(serial, model, this);
    downloadDialog = new downloadPara(model, this);
    if (!serial || !serial->myThread)
        return;
    // The worker lives in its own thread: both arrive queued.
    MyThread *worker = serial->myThread;
    reconnect(worker, &MyThread::DownLoadParaFinish, downloadDialog,
              &downloadPara::DownLoadParaFinish);
    reconnect(worker, &MyThread::DownLoadCurrentProgress, downloadDialog,
              &downloadPara::currentProgress);
    reconnect(worker, &MyThread::warming, downloadDialog, &downloadPara::GetWarming);
}

void parawidget::openTransferDialog(int which)
{
    QDialog *dialogs[] = {readDialog, writeDialog, downloadDialog};
    // A write left running by "取消" is shown again by its own dialog.
    const DriveJob::Job own = which == 1 ? DriveJob::Job::ParaWrite : DriveJob::Job::None;
    // The range test must stay first, as it protects the array index. A dialog not created yet is
    // a null pointer and is skipped silently. refuseBusy() comes last, so it is consulted only
    // when there is a dialog to open.
    if (which >= 0 && which < 3 && dialogs[which] && !DriveJob::refuseBusy(this, own))
        dialogs[which]->exec();
}
