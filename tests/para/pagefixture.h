#ifndef PAGEFIXTURE_H
#define PAGEFIXTURE_H

// The parameter page on a fresh program folder with the delivered catalogue, as the main window
// sets it up when a servo type is chosen.

#include "catalogue_fixture.h"
#include "para/parafile.h"
#include "para/parawidget.h"
#include "para/qsqlbugmodel.h"
#include "serial/parameter.h"
#include "storereset.h"
#include "testsupport.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLineEdit>
#include <QTableView>
#include <QTextCodec>
#include <QTimer>
#include <QTreeView>

inline void initParaResources()
{
    Q_INIT_RESOURCE(para);
}

namespace PageFixture {

// The parts of the store the page and its files use, as a fresh start has them (the main window
// empties the value maps before each load). A worker of the caller's link may exist, idle.
inline void resetStore()
{
    StoreReset::renew(m_parameter._ParaTable);
    StoreReset::renew(m_parameter._Access);
    StoreReset::renew(m_parameter._ParaFilePath);
    m_checkState.clear();
}

// A loaded page on a fresh program folder; the caller owns it.
inline parawidget *loadedPage(serialportsetup_Dialog *serial = nullptr)
{
    resetStore();
    data_sql::closeDB();
    CatalogueFixture::makeProgramDir();
    auto *page = new parawidget(serial);
    page->loadParaTable(QStringLiteral("Data/VIVuvev_P.mdb"));
    return page;
}

inline int rowOf(QSqlTableModel *model, int column, const QString &text)
{
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, column).data().toString() == text)
            return r;
    return -1;
}

// Rows of the page's table that are not hidden.
inline QStringList visibleNumbers(parawidget *page)
{
    auto *view = page->findChild<QTableView *>(QStringLiteral("para_tableView"));
    QStringList out;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        if (!view->isRowHidden(r))
            out << view->model()->index(r, 1).data().toString();
    return out;
}

// Clicks the tree line with this text, as a user would.
inline bool clickTree(parawidget *page, const QString &text)
{
    auto *tree = page->findChild<QTreeView *>(QStringLiteral("para_treeView"));
    const QModelIndexList hits = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole,
                                                      text, 1,
                                                      Qt::MatchExactly | Qt::MatchRecursive);
    if (hits.isEmpty())
        return false;
    page->ModelIndex_click(hits.first());
    return true;
}

// Answers the next file dialog with `path` (an empty path cancels it). The dialog lists its
// folder in a background thread and may still change its selection after it is shown, so the
// choice is made again until the dialog has gone.
inline void chooseFile(ModalAnswerer &answerer, const QString &path)
{
    answerer.onShown = [path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog || path.isEmpty())
            return;
        auto *retry = new QTimer(dialog);
        QObject::connect(retry, &QTimer::timeout, dialog, [dialog, path] {
            if (!dialog->isVisible())
                return;
            // Typed into the name box, as a user would: selectFile() is undone while the
            // dialog is still listing its folder.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        });
        retry->start(50);
    };
    answerer.answer(path.isEmpty() ? QString() : QStringLiteral("#file"));
}

// Parameter files are GB2312 text with CR LF line ends.
inline QStringList readGb2312Lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QFile::ReadOnly))
        return {};
    return QTextCodec::codecForName("GB2312")->toUnicode(f.readAll()).split("\r\n");
}

inline bool writeGb2312Lines(const QString &path, const QStringList &lines)
{
    QFile f(path);
    return f.open(QFile::WriteOnly | QFile::Truncate)
           && f.write(QTextCodec::codecForName("GB2312")->fromUnicode(lines.join("\r\n") + "\r\n"))
                  > 0;
}

inline QString tickOf(const QString &number)
{
    return CatalogueFixture::scalar(
               QStringLiteral("SELECT Sign FROM Parameter WHERE NUM = '%1'").arg(number))
        .toString();
}

inline int valueOf(const QString &number)
{
    return CatalogueFixture::scalar(
               QStringLiteral("SELECT CurValue FROM Parameter WHERE NUM = '%1'").arg(number))
        .toInt();
}

// The parameters of group P in the files' order.
inline QStringList groupPNumbers()
{
    QStringList out;
    QSqlQuery q(m_database);
    q.exec("SELECT NUM FROM Parameter WHERE GroupNO like '%P%' ORDER BY NUM");
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// An all-parameter file giving every parameter of group P a value of its own other than the
// factory one (the last choice of a choice parameter), ticks alternating; `values` gets what
// each parameter should hold after importing it.
inline QStringList goodFile(QMap<QString, int> *values)
{
    QStringList lines{ParaFile::AllId};
    QSqlQuery q(m_database);
    q.exec("SELECT NUM, ParaName, DefValue, MinValue, MaxValue FROM Parameter"
           " WHERE GroupNO like '%P%' ORDER BY NUM");
    QList<QVariantList> rows;
    while (q.next())
        rows << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3), q.value(4)};
    q.finish();
    for (int i = 0; i < rows.size(); ++i) {
        const QString number = rows[i][0].toString();
        const qint64 def = rows[i][2].toLongLong();
        const qint64 min = rows[i][3].toLongLong();
        const qint64 max = rows[i][4].toLongLong();
        qint64 v = def < max ? def + 1 : (def > min ? def - 1 : def);
        QString text = QString::number(v);
        QSqlQuery c(m_database);
        c.exec(QString("SELECT SelValue, SelText FROM SELECTS WHERE NUM = '%1' ORDER BY SelValue")
                   .arg(number));
        while (c.next()) {
            v = c.value(0).toLongLong();
            text = c.value(1).toString();
        }
        values->insert(number, int(v));
        lines << ParaFile::allRecord(number, rows[i][1].toString(), text, i % 2 == 0);
    }
    return lines;
}

// The numbers of a saved all-parameter file, in file order.
inline QStringList numbersIn(const QStringList &fileLines)
{
    QStringList out;
    for (const QString &line : fileLines.mid(1))
        if (!line.isEmpty())
            out << ParaFile::parseAllLine(line).number;
    return out;
}

// Parameters whose catalogue value is not the expected one, as "number: held != expected".
inline QStringList mismatches(const QMap<QString, int> &expected)
{
    QStringList out;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        if (valueOf(it.key()) != it.value())
            out << QString("%1: %2 != %3").arg(it.key()).arg(valueOf(it.key())).arg(it.value());
    return out;
}

} // namespace PageFixture

#endif // PAGEFIXTURE_H
