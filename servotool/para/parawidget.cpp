/*
 * Runs the parameter page: a table over the catalogue's Parameter rows, a group tree that chooses
 * the slice shown, and buttons that tick rows or open the transfer dialogs. The constructor builds
 * only the trees and the links; loadParaTable must run before there is a table model, and many
 * slots return at once until then. The member filter is the shared thread: tree clicks, searches
 * and the ticked view write it, reloads apply it, and the transfer slots copy it for their
 * dialogs. Cells may show something other than what is stored, such as a choice text or a series
 * number, so edits go to the catalogue under the parameter's stored number. The group code "C"
 * switches filter, sort column and shown numbers to the communication series.
 */
#include "parawidget.h"
#include "ui_parawidget.h"

#include "FInterpreter/readparadialog.h"
#include "FInterpreter/writeparadialog.h"
#include "para/comboxdelegate.h"
#include "para/downloadpara.h"
#include "para/paracatalogue.h"
#include "para/parafile.h"
#include "para/qsqlbugmodel.h"
#include "para/readonlydelegate.h"
#include "para/tips.h"
#include "para/treemodelcompleter.h"
#include "serial/linkcode.h"
#include "serial/parameter.h"
#include "sql/data_sql.h"
#include "reconnect.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTextStream>
#include <QWheelEvent>

using namespace ParaCatalogue;

namespace {
const char kTreeFile[] = ":/para/qrc/tree/txt/paratree.txt";
const char kLockedTreeFile[] = ":/para/qrc/tree/txt/paratreelock.txt";
const char kDescriptionFile[] = ":/para/qrc/tree/txt/para.txt";

bool inCommunicationGroup()
{
    return m_parameter._ParaTable.CurGroup == QLatin1String("C");
}

// The lines of a UTF-8 text file shipped as a resource; false when it cannot be opened.
bool readLines(const QString &path, QStringList *lines)
{
    // When the file cannot be opened, *lines keeps what the caller had in it. The split is at the
    // line feed alone, so a CR stays at the end of its line and a closing line feed yields one
    // empty last entry.
    QFile file(path);
    if (!file.open(QFile::ReadOnly))
        return false;
    *lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    return true;
}
} // namespace

parawidget::parawidget(serialportsetup_Dialog *serial, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::parawidget)
    , serial(serial)
{
    // The widgets behind ui exist only after this call, and each connect below dereferences one of
    // them.
    ui->setupUi(this);
    setContentsMargins(0, 0, 0, 0);

    connect(ui->para_comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &parawidget::comboBoxIndexChanged);
    connect(ui->para_treeView, &QTreeView::clicked, this, &parawidget::ModelIndex_click);
    connect(ui->pushButton_3, &QPushButton::clicked, this, &parawidget::saveDataFile);
    connect(ui->pushButton_4, &QPushButton::clicked, this, &parawidget::importDataFile);
    connect(ui->on_allCheck, &QPushButton::clicked, this, &parawidget::on_allCheck);
    connect(ui->un_allCheck, &QPushButton::clicked, this, &parawidget::un_allCheck);
    connect(ui->lineEdit, &QLineEdit::returnPressed, this, &parawidget::querytable);
    connect(ui->pushButton_2, &QPushButton::clicked, this, &parawidget::showChecked);
    connect(ui->pushButton, &QPushButton::clicked, this, &parawidget::SaveCheckedPara);
    connect(ui->pushButton_6, &QPushButton::clicked, this, &parawidget::importCheckedPara);
    connect(ui->pushButton_5, &QPushButton::clicked, this, &parawidget::DownLoadPara);
    connect(ui->on_readallchoose, &QPushButton::clicked, this, &parawidget::ReadPara);
    connect(ui->on_writeallchoose, &QPushButton::clicked, this, &parawidget::WritePara);

    tips = new Tips(this);
    initTree();
    // Reading and writing stay off until GetWarming is told that the link is opening.
    setTransferButtonsDisabled(true);
}

parawidget::~parawidget()
{
    // The dialogs hold the page model; they go before it.
    delete readDialog;
    // Deleting a child directly also takes it off its parent's list, so the QWidget destructor
    // does not free it a second time.
    delete writeDialog;
    delete downloadDialog;
    delete ui;
    // The page model has no parent; the dialogs that share it are children and are gone by now.
    delete model;
}

// ---- set-up ------------------------------------------------------------------------------------

void parawidget::loadParaTable(QString dbFile)
{
    // The connection's own report and the load's writes (the ticks it clears) make one box.
    CatalogueWriteBatch writes;
    // A reconnect must not find statements of this page still open on the connection.
    if (model)
        model->clear();
    if (choiceLookup)
        choiceLookup->clear();
    data_sql::closeDB();
    data_sql::connectDB(dbFile);

    // The model is made once and kept over later loads, because the view, the value delegate and
    // the dialogs all hold this pointer.
    if (!model)
        model = new QSqlBugModel;
    // The model outlives a load, so a plain connect here would add one more link each time and a
    // single tick would be handled several times.
    reconnect(model, &QSqlBugModel::checked, this, &parawidget::checked);

    model->clear();
    setupModel();

    ui->para_tableView->setModel(model);
    ui->para_tableView->verticalHeader()->hide();
    ui->para_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    // This has to follow setupModel, since the read-only delegate is set for as many columns as
    // the model then has.
    setupDelegates({"1", "2", "3", "4", "5", "6", "7", "8"});

    // Hiding concerns the view alone; the cells stay in the model and can still be read by column
    // number.
    for (int column : {2, 4, 10, 11, 12, 13, 14, 15, 16, 17, 18})
        ui->para_tableView->setColumnHidden(column, true);
    ui->para_tableView->setColumnWidth(TickColumn, 40);
    ui->para_tableView->setColumnWidth(NumberColumn, 100);
    ui->para_tableView->setColumnWidth(NameColumn, 200);
    ui->para_tableView->setColumnWidth(ValueColumn, 300);
    ui->para_tableView->setColumnWidth(UnitColumn, 200);
    // The style's minimum row height would otherwise win over the 21 pixels.
    ui->para_tableView->verticalHeader()->setMinimumSectionSize(21);
    ui->para_tableView->verticalHeader()->setDefaultSectionSize(21);

    // The filter is the one last set by the tree, a search or the ticked view, or initTree's
    // pattern for "P" if nothing has changed it. initValueMaps below therefore works on that
    // slice, not on the whole table.
    model->setFilter(filter);
    model->select();

    if (!readDialog)
        createTransferDialogs();

    // The maps are filled through the view's sort and the model's rows, so the view must already
    // have the model and the slice must be selected.
    initValueMaps();

    // initValueMaps cuts this link while it writes choice texts; from here on a changed cell is
    // compared with its factory value.
    connectChangeMark(true);
    ui->para_comboBox->setItemIcon(0, QIcon(QStringLiteral(":/icon/qrc/image/Paras.png")));
}

void parawidget::setupModel()
{
    model->setTable(QStringLiteral("Parameter"));
    // With manual submit the base model keeps cell edits in its cache, and the next select drops
    // them. That is why display texts can be put into cells without reaching the table, why they
    // must be written again after each reload, and why real edits are stored through data_sql.
    model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    const QList<QPair<int, QString>> titles = {
        {0, tr("选择")},   {1, tr("参数编号")}, {2, tr("参数组号")}, {3, tr("参数名称")},
        {4, tr("参数地址")}, {5, tr("参数值")},  {6, tr("出厂值")},  {7, tr("最小值")},
        {8, tr("最大值")},  {9, tr("单位")},    {18, tr("参数编号")}};
    // setHeaderData refuses a section the model does not have, so the titles come after setTable
    // has brought the columns. A title stored under EditRole also serves for display.
    for (const auto &t : titles)
        model->setHeaderData(t.first, Qt::Horizontal, t.second, Qt::EditRole);
    ui->para_tableView->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView::section{color:black;padding-left:4px;border:1px solid#6c6c6c;}"));
    ui->para_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->para_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    model->select();
}

void parawidget::setupDelegates(const QStringList &list)
{
    // The delegates are made on the first load only, so a different list passed on a later call
    // has no effect.
    if (!valueDelegate) {
        valueDelegate = new ComboxDelegate(list, model, m_database);
        valueDelegate->setParent(this);
    }
    if (!readOnlyDelegate) {
        readOnlyDelegate = new ReadOnlyDelegate;
        readOnlyDelegate->setParent(this);
    }
    // The tick column keeps the view's own delegate, and the value column gets the choice delegate
    // in OnTableClicked.
    for (int column = 0; column < model->columnCount(); ++column) {
        if (column != TickColumn && column != ValueColumn)
            ui->para_tableView->setItemDelegateForColumn(column, readOnlyDelegate);
    }
    reconnect(ui->para_tableView, &QTableView::clicked, this, &parawidget::OnTableClicked);
    reconnect(valueDelegate, &ComboxDelegate::CurrentIndexChangeSignal, this,
              &parawidget::OnIndexChangeSlot);
}

void parawidget::wheelEvent(QWheelEvent *event)
{
    // Wheel turns that reach the page itself must not scroll whatever holds the page.
    event->accept();
}

void parawidget::comboBoxIndexChanged(int index)
{
    Q_UNUSED(index)
}

void parawidget::signels()
{
    if (!model)
        return;
    // Sort order and group stay as they are. Choice texts and series numbers laid over the cells
    // are lost with the select until changevalue writes them again.
    model->setFilter(filter);
    model->select();
}

void parawidget::SaveOrImportTips()
{
    // The box blocks until the user closes it, so the saving widgets come back only afterwards.
    QMessageBox::information(this, tr("参数保存"), tr("参数保存成功！"), QMessageBox::Ok);
    setSavingWidgetsEnabled(true);
}

// With a database driver that does not report the size of a result, the model loads rows in blocks
// and rowCount counts only those loaded. Loops over a whole slice call this first, or they would
// stop at the end of the first block.
void parawidget::fetchAll(QSqlTableModel *m)
{
    while (m->canFetchMore())
        m->fetchMore();
}

// ---- group tree, filters, refresh --------------------------------------------------------------

QAbstractItemModel *parawidget::modelFromFile(const QString &path, QCompleter *completer)
{
    QStringList fileLines;
    // An unreadable file gives an empty model rather than null, so callers can use the result
    // without a test. The name list is then left as it was.
    if (!readLines(path, &fileLines))
        return new QStringListModel(completer);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The completer is the parent because QCompleter::setModel deletes the old model when it is
    // its own child; the rebuild on each show therefore leaves no old trees behind.
    auto *tree = new QStandardItemModel(completer);
    // Entry i of the list is the text of item i in file order, the position that ModelIndex_click
    // hands to selectGroup. Without the clear, each show would append another copy.
    QStringList &names = completer == lockedTreeCompleter ? lockedTreeNames : treeNames;
    names.clear();

    const QVector<ParaFile::TreeLine> lines = ParaFile::treeLines(fileLines);
    QVector<QStandardItem *> items;
    items.reserve(lines.size());
    int depthOneItems = 0;
    for (const ParaFile::TreeLine &line : lines) {
        auto *item = new QStandardItem(line.text);
        names.append(line.text);
        // The tool tip takes the project directory as it is now; after a change of project it is
        // right again once showEvent has rebuilt the tree.
        if (line.depth == 0) {
            item->setIcon(QIcon(QStringLiteral(":/icon/qrc/image/Paras.png")));
            item->setToolTip(m_parameter._Project.ProjectDir);
        } else if (line.depth == 1) {
            static const char *const icons[] = {":/icon/qrc/image/Cpara.png",
                                                ":/icon/qrc/image/Dpara.png",
                                                ":/icon/qrc/image/Spara.png"};
            // Icons go by order of appearance: the first three items of depth one get one each,
            // and a fourth would get none.
            if (depthOneItems < 3)
                item->setIcon(QIcon(QLatin1String(icons[depthOneItems])));
            ++depthOneItems;
        } else {
            item->setIcon(QIcon(QStringLiteral(":/icon/qrc/image/Gpara.png")));
        }
        // A parent always precedes its child in the file, so items already holds it. appendRow
        // then makes the parent the owner of the new item.
        QStandardItem *parent =
            line.parent < 0 ? tree->invisibleRootItem() : items.at(line.parent);
        parent->appendRow(item);
        items.append(item);
    }
    QApplication::restoreOverrideCursor();
    return tree;
}

void parawidget::initTree()
{
    // This is the filter the first load starts with: GroupNO like '%P%'.
    filter = ParaFile::groupFilter(QStringLiteral("P"));
    if (!treeCompleter)
        treeCompleter = new TreeModelCompleter(this);
    if (!lockedTreeCompleter)
        lockedTreeCompleter = new TreeModelCompleter(this);
    treeCompleter->setModel(modelFromFile(QLatin1String(kTreeFile), treeCompleter));
    lockedTreeCompleter->setModel(modelFromFile(QLatin1String(kLockedTreeFile), lockedTreeCompleter));
    treeCompleter->setSeparator(QStringLiteral("."));
    lockedTreeCompleter->setSeparator(QStringLiteral("."));
    // At start the locked tree is shown whatever the access mode; showTree makes the real choice
    // when the page is shown.
    ui->para_treeView->setModel(lockedTreeCompleter->model());
    ui->para_treeView->header()->hide();
    ui->para_treeView->expand(ui->para_treeView->model()->index(0, 0));
}

void parawidget::showTree()
{
    // The same DeveloperMode test picks the name list in ModelIndex_click and the group list in
    // selectGroup. After a change of mode this must run again, or a click in the old tree would be
    // looked up in the other tree's names.
    TreeModelCompleter *shown =
        m_parameter._Access.DeveloperMode ? treeCompleter : lockedTreeCompleter;
    ui->para_treeView->setModel(shown->model());
    ui->para_treeView->header()->hide();
    ui->para_treeView->expandAll();
}

void parawidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The view must let go of the old models before the completers free them.
    ui->para_treeView->setModel(nullptr);
    treeCompleter->setModel(modelFromFile(QLatin1String(kTreeFile), treeCompleter));
    lockedTreeCompleter->setModel(modelFromFile(QLatin1String(kLockedTreeFile), lockedTreeCompleter));
    treeCompleter->setSeparator(QStringLiteral("."));
    lockedTreeCompleter->setSeparator(QStringLiteral("."));
    showTree();
}

void parawidget::ModelIndex_click(QModelIndex clickedIndex)
{
    ui->para_treeView->setEnabled(false);
    const QStringList &names = m_parameter._Access.DeveloperMode ? treeNames : lockedTreeNames;
    // The lookup is by text, so of two equal texts the first in the file wins. A text that is not
    // in the list gives -1 and leaves the page as it is.
    const int line = names.indexOf(clickedIndex.data(Qt::DisplayRole).toString());
    if (line >= 0)
        selectGroup(line);
    ui->para_treeView->setEnabled(true);
}

void parawidget::selectGroup(int line)
{
    PARATABLE_PARA &table = m_parameter._ParaTable;
    const QStringList &groups = m_parameter._Access.DeveloperMode ? table.GroupList
                                                                  : table.GroupListLock;
    if (line < 0 || line >= groups.size())
        return;
    table.CurGroup = groups.at(line);
    // The filter goes by the line, while GroupKind below and inCommunicationGroup go by the code
    // "C". The two agree as long as entry 1 of both lists is "C".
    filter = line == 1 ? ParaFile::seriesFilter(table.CurGroup)
                       : ParaFile::groupFilter(table.CurGroup);
    // Group and filter are both set before this, so the reload sees the new pair and not a mix of
    // old and new.
    restorePage();
    if (table.CurGroup == QLatin1String("C")) {
        table.GroupKind = QStringLiteral("C");
    } else {
        table.GroupKind = QStringLiteral("N");
        // The map leads from series numbers to parameter numbers and has a meaning only while the
        // communication series is shown.
        table.ComParaMap.clear();
    }
}

void parawidget::applyGroupFilter()
{
    const QString &group = m_parameter._ParaTable.CurGroup;
    // This only rebuilds the filter and the tree; the rows change when the caller reloads the
    // model.
    filter = inCommunicationGroup() ? ParaFile::seriesFilter(group) : ParaFile::groupFilter(group);
    showTree();
}

void parawidget::tableFlash()
{
    applyGroupFilter();
    if (!inCommunicationGroup()) {
        // Outside the series the group filter just made is replaced by one on the parameter
        // number: group "P01" gives NUM like '%P01%'. What remains of applyGroupFilter here is the
        // refreshed tree.
        filter = ParaFile::numberFilter(m_parameter._ParaTable.CurGroup);
        if (model) {
            // setSort only records the order; the next select applies it.
            model->setSort(NumberColumn, Qt::AscendingOrder);
            restorePage();
        }
    } else {
        selectGroup(1);
    }
}

void parawidget::querytable()
{
    ui->lineEdit->setEnabled(false);
    const QString text = ui->lineEdit->text();
    if (text.isEmpty()) {
        QMessageBox::warning(this, tr("警告："), tr("搜索内容不能为空！"), QMessageBox::Ok);
        ui->lineEdit->setEnabled(true);
        return;
    }
    // A search goes over parameter numbers, not series numbers, so CurGroup reads "P" while the
    // page reloads and inCommunicationGroup answers no.
    const QString group = m_parameter._ParaTable.CurGroup;
    if (group == QLatin1String("C"))
        m_parameter._ParaTable.CurGroup = QStringLiteral("P");

    // The search text is the user's: its quotes stay part of the pattern.
    filter = ParaFile::numberFilter(text);
    if (model) {
        model->setSort(NumberColumn, Qt::AscendingOrder);
        restorePage();
    }
    ui->lineEdit->setEnabled(true);
    // The group chosen in the tree comes back, so that a later refresh returns to it and not to
    // "P".
    m_parameter._ParaTable.CurGroup = group;
}

// Every setData sends dataChanged. Code that writes cells only for display switches the link off
// around its writes, or loaded texts would be judged as edits.
void parawidget::connectChangeMark(bool on)
{
    if (!model)
        return;
    if (on)
        reconnect(model, &QAbstractItemModel::dataChanged, this, &parawidget::onModelDataChanged);
    else
        disconnect(model, &QAbstractItemModel::dataChanged, this, &parawidget::onModelDataChanged);
}

void parawidget::changevalue()
{
    if (!model)
        return;
    connectChangeMark(false);
    PARATABLE_PARA &table = m_parameter._ParaTable;
    const bool developer = m_parameter._Access.DeveloperMode;
    const bool factory = m_parameter._Access.FactoryMode;

    fetchAll(model);
    const int sortColumn = inCommunicationGroup() ? SeriesNumberColumn : NumberColumn;
    // The view's sort reselects the model.
    ui->para_tableView->sortByColumn(sortColumn, Qt::AscendingOrder);
    // The reselect has loaded only the first block again, so the rest must be fetched before the
    // rows are counted.
    fetchAll(model);
    const int n = model->rowCount();
    // The map is made for the slice shown now; one left from another slice could put a
    // parameter's number on rows that are not its own.
    table.ComParaMap.clear();

    for (int r = 0; r < n; ++r) {
        // The view keeps hidden rows by position, not by parameter. After a new slice the old
        // marks would fall on other rows, so each row is hidden first and shown again only if its
        // level allows it.
        ui->para_tableView->hideRow(r);
        // The stored number is taken before the series number is written over the number cell
        // below.
        const QString number = storedNumber(model, r);
        // CurValue has an entry for choice parameters, whose text replaces the bare number; other
        // rows keep the catalogue's value.
        const auto value = table.CurValue.constFind(number);
        if (value != table.CurValue.constEnd())
            model->setData(model->index(r, ValueColumn), value.value(), Qt::EditRole);

        // Level 1 shows in factory mode only and level 2 in developer mode only. Any other level
        // shows, unless the row belongs to a developer group and developer mode is off.
        const uint level = model->index(r, LevelColumn).data().toUInt();
        if (level == 1) {
            if (factory)
                ui->para_tableView->showRow(r);
        } else if (level == 2) {
            if (developer)
                ui->para_tableView->showRow(r);
        } else {
            // The continue also skips the map entry below, whereas rows hidden for level 1 or 2
            // still get theirs.
            if (!developer && isDeveloperGroup(model->index(r, GroupColumn).data().toString()))
                continue;
            ui->para_tableView->showRow(r);
        }

        // A row outside the series (a search can show one in this group) keeps its own number.
        const QString series = model->index(r, SeriesNumberColumn).data().toString();
        if (inCommunicationGroup() && !series.isEmpty()) {
            // The number cell is about to show the series number; this entry keeps the way back to
            // the parameter's own number.
            table.ComParaMap.insert(series, number);
            model->setData(model->index(r, NumberColumn), series, Qt::EditRole);
        }
    }
    connectChangeMark(true);
}

// ---- values ------------------------------------------------------------------------------------

void parawidget::initValueMaps()
{
    PARATABLE_PARA &table = m_parameter._ParaTable;
    if (!choiceLookup)
        choiceLookup = new QSqlTableModel(this, m_database);
    choiceLookup->setTable(QStringLiteral("SELECTS"));
    // Column 2 is the choice's value and column 3 its text. The order by value is what lets row v
    // be tried first for value v.
    choiceLookup->setSort(2, Qt::AscendingOrder);

    // The choice texts written below are the load's own, not edits.
    connectChangeMark(false);
    const int sortColumn = inCommunicationGroup() ? SeriesNumberColumn : NumberColumn;
    ui->para_tableView->sortByColumn(sortColumn, Qt::AscendingOrder);
    fetchAll(model);
    const int n = model->rowCount();
    for (int r = 0; r < n; ++r) {
        model->setData(model->index(r, TickColumn), Qt::Unchecked, Qt::CheckStateRole);

        const QString number = storedNumber(model, r);
        // One lookup model is filtered anew for each parameter; no rows in it means a plain number
        // instead of a choice.
        choiceLookup->setFilter(ParaFile::numberFilter(number));
        choiceLookup->select();
        fetchAll(choiceLookup);

        const int paraKey = model->index(r, KeyColumn).data().toInt();
        if (choiceLookup->rowCount() == 0) {
            // An entry already present is kept, so a second load does not replace the factory
            // value. Which of the two default maps holds the key later tells onModelDataChanged
            // how to read the cell.
            if (!table.DefaultValue.contains(paraKey))
                table.DefaultValue.insert(paraKey, model->index(r, FactoryColumn).data().toInt());
        } else {
            const int v = model->index(r, ValueColumn).data().toInt();
            // The k-th choice is the text of value k; a value the list does not name is shown as
            // its number, never as another choice's text.
            const QModelIndex kth = choiceLookup->index(v, 3);
            // With choices 0, 1, 2 and v = 2, row 2 holds value 2 and its text is used. With
            // choices 0, 1, 5 and v = 2, row 2 holds 5, so valueText decides; for v = 5 there is
            // no row 5 and valueText decides again.
            const QString text = kth.isValid() && choiceLookup->index(v, 2).data().toInt() == v
                                     ? kth.data().toString()
                                     : valueText(number, v);
            if (!table.CurValue.contains(number))
                table.CurValue.insert(number, text);
            if (!table.DefaultValueU.contains(paraKey))
                table.DefaultValueU.insert(
                    paraKey, quint16(model->index(r, FactoryColumn).data().toUInt()));
            model->setData(model->index(r, ValueColumn), text, Qt::EditRole);
        }
    }
    // Clearing ends the last query on SELECTS, so no statement of it stays open on the connection.
    choiceLookup->clear();
    // The loop unticked only the rows the filter let through, so ticks are known to be gone
    // everywhere only when there was no filter.
    ticksClear = model->filter().isEmpty();
    selectGroup(1);
}

void parawidget::showStoredValue(const QModelIndex &index, const QString &number)
{
    // An invalid result means the catalogue gave no value: the cell is then emptied and the
    // remembered choice text stays untouched.
    const QVariant stored = storedValue(number);
    QVariant shown = stored;
    PARATABLE_PARA &table = m_parameter._ParaTable;
    // An entry in CurValue marks a choice parameter. Its text is built anew from the stored
    // number, so map, cell and catalogue agree again after a refused edit.
    if (table.CurValue.contains(number)) {
        if (stored.isValid()) {
            const QString text = valueText(number, stored.toLongLong());
            table.CurValue[number] = text;
            shown = text;
        }
    }
    connectChangeMark(false);
    model->setData(index, shown, Qt::EditRole);
    connectChangeMark(true);
}

void parawidget::OnIndexChangeSlot(QModelIndex index, bool isCombox)
{
    if (!model || !index.isValid())
        return;
    PARATABLE_PARA &table = m_parameter._ParaTable;
    const int row = index.row();
    // The number column may show a series number; the catalogue row is the parameter's own.
    const QString number = storedNumber(model, row);

    // The edit is already in the cell when this runs, so a refused one must be taken back. With
    // limits 0 and 100, typing 150 brings the upper limit message, leaves the catalogue alone and
    // puts the stored value back on screen.
    if (!isCombox) {
        const int v = model->data(index, Qt::EditRole).toInt();
        const int min = model->index(row, MinColumn).data().toInt();
        const int max = model->index(row, MaxColumn).data().toInt();
        if (v < min || v > max) {
            QMessageBox::critical(this, tr("参数设置"),
                                  v < min ? tr("参数设置超下限，请重新输入！")
                                          : tr("参数设置超上限，请重新输入！"),
                                  QMessageBox::Ok);
            showStoredValue(index, number);
            return;
        }
        // A value the catalogue did not take must not stay on screen: files and downloads use
        // the catalogue's.
        if (!data_sql::storeValue(v, number))
            showStoredValue(index, number);
    } else {
        const QString text = model->data(index, Qt::EditRole).toString();
        // For "3-速度模式" the catalogue gets 3, while CurValue keeps the full text for the next
        // redraw. The map changes only after the store succeeded, so it never runs ahead of the
        // catalogue.
        if (data_sql::storeValue(ParaFile::choiceNumber(text), number))
            table.CurValue[number] = text;
        else
            showStoredValue(index, number);
    }
}

void parawidget::onModelDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    Q_UNUSED(bottomRight)
    if (!model || !topLeft.isValid())
        return;
    PARATABLE_PARA &table = m_parameter._ParaTable;
    // Only the first row of the changed range is looked at, which suits edits of one cell at a
    // time.
    const int r = topLeft.row();
    const int key = model->index(r, KeyColumn).data().toInt();
    const QModelIndex value = model->index(r, ValueColumn);
    if (table.DefaultValue.contains(key)) {
        const int v = value.data().toInt();
        if (v == table.DefaultValue.value(key)) {
            // Being back at the factory value drops the mark. A different value within the limits
            // is coloured red; one outside them gets neither, as OnIndexChangeSlot rejects it.
            table.ChangedMark[key] = false;
        } else if (model->index(r, MinColumn).data().toInt() <= v
                   && v <= model->index(r, MaxColumn).data().toInt()) {
            model->setData(value, QColor(255, 0, 0), Qt::BackgroundRole);
        }
    } else if (table.DefaultValueU.contains(key)) {
        // The cell shows a choice text, so its leading number is compared: "3-速度模式" counts as 3.
        const int v = ParaFile::choiceNumber(value.data().toString());
        if (v == table.DefaultValueU.value(key))
            table.ChangedMark[key] = false;
        else
            model->setData(value, QColor(255, 0, 0), Qt::BackgroundRole);
    }
}

// ---- ticks and transfer buttons ----------------------------------------------------------------

void parawidget::checked(QModelIndex index, int data, int str)
{
    // One tick is enough to make the flag false. Taking a tick away does not make it true again,
    // since other rows may still be ticked.
    Q_UNUSED(index)
    if (data != Qt::Unchecked)
        ticksClear = false;
    data_sql::storeTick(data, str);
}

void parawidget::un_allCheck()
{
    if (!model)
        return;
    CatalogueWriteBatch writes;
    fetchAll(model);
    // Only the current slice is unticked; ticks in other groups remain, which is why ticksClear is
    // not set here.
    for (int r = 0; r < model->rowCount(); ++r) {
        model->setData(model->index(r, TickColumn), Qt::Unchecked, Qt::CheckStateRole);
    }
    model->setSort(NumberColumn, Qt::AscendingOrder);
    restorePage();
}

void parawidget::on_allCheck()
{
    if (!model)
        return;
    CatalogueWriteBatch writes;
    fetchAll(model);
    // The loop runs over the model, so rows the view hides because of their level are ticked along
    // with the visible ones.
    for (int r = 0; r < model->rowCount(); ++r) {
        // The tick column shows no text, so every row of the slice is ticked.
        if (model->index(r, TickColumn).data().toString() != QLatin1String("1"))
            model->setData(model->index(r, TickColumn), Qt::Checked, Qt::CheckStateRole);
    }
    model->setSort(NumberColumn, Qt::AscendingOrder);
    restorePage();
}

void parawidget::showChecked()
{
    ui->pushButton_2->setEnabled(false);
    if (model) {
        const bool series = inCommunicationGroup();
        model->setSort(series ? SeriesNumberColumn : NumberColumn, Qt::AscendingOrder);
        // The ticked filter stays in force after this, so a transfer opened next covers the ticked
        // rows until a tree click or a search replaces it.
        filter = ParaFile::shownTickedFilter(series);
        restorePage();
    }
    ui->pushButton_2->setEnabled(true);
}

void parawidget::ReadPara()
{
    // The dialog works from this copy of the page's filter, search and ticked views included, so
    // it is taken before the dialog opens. The argument picks the dialog: 0 reads, 1 writes, 2
    // downloads.
    m_parameter._ParaTable.ReadFilter = filter;
    openTransferDialog(0);
}

void parawidget::WritePara()
{
    m_parameter._ParaTable.WriteFilter = filter;
    openTransferDialog(1);
}

void parawidget::DownLoadPara()
{
    m_parameter._ParaTable.DownloadFilter = filter;
    openTransferDialog(2);
}

void parawidget::GetWarming(int index)
{
    switch (index) {
    // This is the one code that enables the buttons. Codes not listed fall to the default and
    // leave them as they are.
    case LinkCode::Opening:
        setTransferButtonsDisabled(false);
        break;
    case LinkCode::PortError:
    case LinkCode::Closed:
    case LinkCode::NotOpen:
    case LinkCode::PortBroken:
    case LinkCode::CloseFailed:
    case LinkCode::NoPort:
    case LinkCode::OpenFailed:
    case LinkCode::DeviceGone:
        setTransferButtonsDisabled(true);
        break;
    default:
        break;
    }
}

// Only reading and writing depend on the link here; the download button is left alone.
void parawidget::setTransferButtonsDisabled(bool disabled)
{
    ui->on_readallchoose->setDisabled(disabled);
    ui->on_writeallchoose->setDisabled(disabled);
}

// ---- description panel -------------------------------------------------------------------------

void parawidget::OnTableClicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    // setupDelegates leaves the value column out, so its choice editor arrives with the first
    // click on a valid cell.
    ui->para_tableView->setItemDelegateForColumn(ValueColumn, valueDelegate);
    ui->tabWidget->setCurrentIndex(1);
    ui->textBrowser_2->clear();

    const QAbstractItemModel *m = index.model();
    const int row = index.row();
    auto cell = [m, row](int column) { return m->index(row, column).data().toString(); };
    // In the communication group this is the series number on screen, not the stored one; the
    // heading and the help text both go by it.
    const QString number = cell(NumberColumn);
    ui->textBrowser_2->append(tr("参数") + number + tr("-") + cell(NameColumn) + tr(":"));

    QStringList fileLines;
    // Without the description file the panel ends after the heading, and the attributes are not
    // listed either.
    if (!readLines(QString::fromLatin1(kDescriptionFile), &fileLines))
        return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString &line : ParaFile::descriptionLines(fileLines, number))
        ui->textBrowser_2->append(line);
    QApplication::restoreOverrideCursor();
    ui->textBrowser_2->append(tr("参数属性："));
    // Only a parameter that can be both read and written gets the lines on effect, condition and
    // level; the other kinds end after their first line.
    switch (m->index(row, AccessColumn).data().toUInt()) {
    case 0: {
        ui->textBrowser_2->append(tr("1.参数可读写性：可读写"));
        ui->textBrowser_2->append(m->index(row, EffectColumn).data().toUInt() == 0
                                      ? tr("2.写生效方式：立即生效")
                                      : tr("2.写生效方式：重启生效"));
        ui->textBrowser_2->append(m->index(row, ConditionColumn).data().toUInt() == 0
                                      ? tr("3.写生效状态：随时可写")
                                      : tr("3.写生效状态：停止使能才能写"));
        // Levels 1 and 2 are those changevalue ties to factory and developer mode. A level above 2
        // is described as unknown here, though changevalue treats its row like level 0.
        switch (m->index(row, LevelColumn).data().toUInt()) {
        case 0:
            ui->textBrowser_2->append(
                tr("4.参数可写权限：用户权限（无需厂家密码P0014，只可驱动器面板操作）"));
            break;
        case 1:
            ui->textBrowser_2->append(
                tr("4.参数可写权限：厂家权限（需要正确厂家密码P0014，只可驱动器面板操作）"));
            break;
        case 2:
            ui->textBrowser_2->append(tr("4.参数可写权限：开发者权限（只可内部研发人员操作）"));
            break;
        default:
            ui->textBrowser_2->append(tr("4.参数可写权限：未知权限（禁止读写操作）"));
            break;
        }
        break;
    }
    case 1:
        ui->textBrowser_2->append(tr("1.参数可读写性：只读"));
        break;
    case 2:
        ui->textBrowser_2->append(tr("1.参数可读写性：只写"));
        break;
    default:
        ui->textBrowser_2->append(tr("1.参数可读写性：未知"));
        break;
    }
}
