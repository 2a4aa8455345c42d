// Edits, reads, writes and downloads act on the parameter a row shows, in every group and after a
// search: the value typed is the one stored, the value written to each register is the one shown,
// and a value read lands on its own row. The page's files and the project's parameter set keep
// every parameter's own value whatever slice was shown. Real page and dialogs, real catalogue,
// simulated drive.
#include <QtTest>

#include "FInterpreter/readparadialog.h"
#include "FInterpreter/writeparadialog.h"
#include "System/apppath.h"
#include "para/downloadpara.h"
#include "para/parafile.h"
#include "transferrig.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>

using namespace PageFixture;

namespace {
QVariant sql(const QString &query, const QString &number)
{
    return CatalogueFixture::scalar(query.arg(number));
}

int choiceCount(const QString &number)
{
    return sql("SELECT COUNT(*) FROM SELECTS WHERE NUM = '%1'", number).toInt();
}

QString choiceText(const QString &number, int value)
{
    return CatalogueFixture::scalar(
               QString("SELECT SelText FROM SELECTS WHERE NUM = '%1' AND SelValue = %2")
                   .arg(number)
                   .arg(value))
        .toString();
}
} // namespace

class tst_shownparameter : public QObject
{
    Q_OBJECT

    TransferRig *rig = nullptr;
    QTableView *view = nullptr;

    // The row whose parameter is `number`, found through the parameter key, which the table
    // never rewrites.
    int rowShowing(const QString &number) const
    {
        const int key = sql("SELECT \"index\" FROM Parameter WHERE NUM = '%1'", number).toInt();
        QSqlBugModel *model = rig->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 12).data().toInt() == key)
                return r;
        return -1;
    }

    // The view commits an edit and closes its editor in a later turn of the event loop.
    bool committed(const QModelIndex &cell) const
    {
        return TestSupport::waitUntil([this, cell] { return !view->indexWidget(cell); });
    }

    // Types or picks a value in the row's value cell as a user does: click, double click, edit,
    // Return. Gives the value the parameter should now hold.
    int edit(int row, const QString &number, int k)
    {
        const QModelIndex cell = rig->model()->index(row, 5);
        view->scrollTo(cell);
        const QPoint at = view->visualRect(cell).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QWidget *editor = view->indexWidget(cell);
        if (!editor)
            return INT_MIN;
        if (choiceCount(number) > 0) {
            auto *box = qobject_cast<QComboBox *>(editor);
            if (!box)
                return INT_MIN; // a choice parameter must get its list
            TestSupport::saveShot(view->window(), QString("para_choices_%1.png")
                                                      .arg(QTest::currentDataTag())
                                                      .replace(", ", "_"));
            box->hidePopup();
            box->setCurrentIndex(box->count() - 1);
            const int value = box->currentText().section('-', 0, 0).toInt();
            QTest::keyClick(box, Qt::Key_Return);
            return committed(cell) ? value : INT_MIN;
        }
        auto *spin = qobject_cast<QSpinBox *>(editor);
        if (!spin)
            return INT_MIN;
        const int value = 37 + 5 * k;
        spin->selectAll();
        QTest::keyClicks(spin, QString::number(value));
        QTest::keyClick(spin, Qt::Key_Return);
        return committed(cell) ? value : INT_MIN;
    }

    // Every catalogue parameter written since `from`, by register, with its values.
    QMap<int, QList<int>> writesSince(int from) const
    {
        QMap<int, QList<int>> out;
        const QVector<DriveSim::Request> log = rig->drive->sim.requests();
        for (int i = from; i < log.size(); ++i) {
            const bool write = log[i].function == 0x06 || log[i].function == 0x10;
            const bool parameter =
                CatalogueFixture::scalar(
                    QString("SELECT COUNT(*) FROM Parameter WHERE Address = %1").arg(log[i].address))
                    .toInt()
                > 0;
            if (write && parameter)
                out[log[i].address] << log[i].value;
        }
        return out;
    }

    // Shows a write or download dialog, starts its batch with `start` and answers its summary
    // box; gives the parameters the batch wrote.
    QMap<int, QList<int>> batchWrites(QDialog *dialog, const char *start, int timeoutMs = 30000)
    {
        ModalAnswerer answerer;
        const int before = rig->drive->sim.requests().size();
        dialog->show();
        answerer.answer("OK");
        dialog->findChild<QPushButton *>(start)->click();
        const bool answered =
            TestSupport::waitUntil([&answerer] { return answerer.pending() == 0; }, timeoutMs);
        dialog->close();
        return answered ? writesSince(before) : QMap<int, QList<int>>();
    }

    // The page on the link to the drive, shown; a download leaves the drive running.
    bool startShown()
    {
        rig = new TransferRig;
        if (!rig->start())
            return false;
        m_parameter._ParaTransfer.RestartAfterDownload = false;
        rig->page->show();
        return QTest::qWaitForWindowExposed(rig->page);
    }

    void showSlice(const QString &group, const QString &search)
    {
        QVERIFY(clickTree(rig->page, group));
        if (!search.isEmpty()) {
            auto *box = rig->page->findChild<QLineEdit *>("lineEdit");
            box->setText(search);
            QTest::keyClick(box, Qt::Key_Return);
        }
    }

    // Presses a file button of the page and picks `path` in its dialog; answers every box after
    // it with OK. Gives the boxes shown after the file dialog.
    QStringList fileButton(const char *button, const QString &path)
    {
        ModalAnswerer answerer;
        chooseFile(answerer, path);
        answerer.setDefaultAnswer("OK");
        rig->page->findChild<QPushButton *>(button)->click();
        return answerer.seen().mid(1);
    }

private slots:
    void initTestCase() { initParaResources(); }

    void cleanup()
    {
        delete rig;
        rig = nullptr;
    }

    void actsOnTheParameterShown_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("targets");
        // P0003 and P0600 have choices; P0600, P0605 and P0609 have no communication
        // number, the others have one.
        QTest::newRow("C") << "常用参数(C)" << "" << QStringList{"P0003", "P0604", "P0701"};
        QTest::newRow("C, search") << "常用参数(C)" << "P06"
                                   << QStringList{"P0600", "P0604", "P0605", "P0609"};
        QTest::newRow("P06") << "P06组 速度控制参数" << ""
                             << QStringList{"P0600", "P0605", "P0609"};
        QTest::newRow("P06, search") << "P06组 速度控制参数" << "P060"
                                     << QStringList{"P0600", "P0604", "P0609"};
        QTest::newRow("P") << "驱动器参数(P)" << "" << QStringList{"P0012", "P0609"};
        QTest::newRow("all, search") << "参数一览表" << "P00" << QStringList{"P0003", "P000A"};
    }

    void actsOnTheParameterShown()
    {
        QFETCH(QString, group);
        QFETCH(QString, search);
        QFETCH(QStringList, targets);
        QVERIFY(startShown());
        parawidget *page = rig->page;
        view = page->findChild<QTableView *>("para_tableView");

        QVERIFY(clickTree(page, group));
        if (!search.isEmpty()) {
            auto *box = page->findChild<QLineEdit *>("lineEdit");
            box->setText(search);
            QTest::keyClick(box, Qt::Key_Return);
        }

        // Edit: each target gets its own value, stored under its own number; then it is ticked.
        QMap<int, QList<int>> expected;
        QSqlBugModel *model = rig->model();
        for (int k = 0; k < targets.size(); ++k) {
            const QString &number = targets.at(k);
            const int row = rowShowing(number);
            QVERIFY2(row >= 0 && !view->isRowHidden(row), qPrintable(number));
            const int value = edit(row, number, k);
            QVERIFY2(value != INT_MIN, qPrintable(number + " has no fitting editor"));
            QCOMPARE(valueOf(number), value);
            model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole);
            expected[rig->address(number)] << value;
        }

        // Write and download: each register gets the value its row shows, and no other
        // parameter is written.
        m_parameter._ParaTable.WriteFilter = page->pageFilter();
        QCOMPARE(batchWrites(page->writeParaDialog(), "pushButton"), expected);
        m_parameter._ParaTable.DownloadFilter = page->pageFilter();
        QCOMPARE(batchWrites(page->downloadParaDialog(), "pushButton_3"), expected);

        // Read: each value lands in the catalogue under its own number and on its own row.
        for (int k = 0; k < targets.size(); ++k) {
            const QString &number = targets.at(k);
            const int value = choiceCount(number) > 0 ? 0 : 50 + k;
            rig->drive->params.setParameter(quint16(rig->address(number)), value);
        }
        ReadParaDialog *read = page->readParaDialog();
        m_parameter._ParaTable.ReadFilter = page->pageFilter();
        read->show();
        QTRY_VERIFY_WITH_TIMEOUT(!m_parameter._ParaTransfer.ReadRequest, 30000);
        QTRY_VERIFY(read->findChild<QPushButton *>("pushButton")->isEnabled());
        for (int k = 0; k < targets.size(); ++k) {
            const QString &number = targets.at(k);
            const bool choice = choiceCount(number) > 0;
            const int value = choice ? 0 : 50 + k;
            QCOMPARE(valueOf(number), value);
            const QString shown = model->index(rowShowing(number), 5).data().toString();
            QCOMPARE(shown, choice ? choiceText(number, value) : QString::number(value));
        }
        read->close();
        page->hide();
    }

    // Whatever slice was shown and whatever was done to it before, a file holds every parameter
    // under its own number with its own value, an import stores each value under its own number,
    // and so do a project saved and opened again and the download after it.
    void fileOperationsKeepEveryParametersValue_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("tickAll");
        QTest::newRow("C, search, tick all") << "常用参数(C)" << "P06" << true;
        QTest::newRow("C, search") << "常用参数(C)" << "P06" << false;
        QTest::newRow("C, tick all") << "常用参数(C)" << "" << true;
        QTest::newRow("P06, search, tick all") << "P06组 速度控制参数" << "P060" << true;
    }

    void fileOperationsKeepEveryParametersValue()
    {
        QFETCH(QString, group);
        QFETCH(QString, search);
        QFETCH(bool, tickAll);
        QVERIFY(startShown());
        parawidget *page = rig->page;
        const QString dir = AppPath::programDir();
        const QStringList numbers = groupPNumbers();

        showSlice(group, search);
        if (tickAll)
            page->findChild<QPushButton *>("on_allCheck")->click();

        // Export: every parameter once, under its own number.
        fileButton("pushButton_3", dir + "/first.korvane");
        QCOMPARE(numbersIn(readGb2312Lines(dir + "/first.korvane")), numbers);

        // Import: every value lands under its own number; nothing is reset.
        QMap<QString, int> expected;
        const QStringList good = goodFile(&expected);
        QVERIFY(writeGb2312Lines(dir + "/good.korvane", good));
        QCOMPARE(fileButton("pushButton_4", dir + "/good.korvane"), QStringList());
        QCOMPARE(mismatches(expected), QStringList());

        // Export again: the file imported comes back line for line.
        fileButton("pushButton_3", dir + "/second.korvane");
        QCOMPARE(readGb2312Lines(dir + "/second.korvane"), good + QStringList{""});

        // Reset to factory: an out-of-range value and a missing last line reset only their own
        // parameters.
        QStringList damaged = good;
        const int p0609 = numbers.indexOf("P0609") + 1;
        damaged[p0609] = ParaFile::allRecord("P0609", "x", "101", true);
        damaged.removeLast();
        QVERIFY(writeGb2312Lines(dir + "/damaged.korvane", damaged));
        fileButton("pushButton_4", dir + "/damaged.korvane");
        expected["P0609"] = 10;
        expected[numbers.last()] =
            sql("SELECT DefValue FROM Parameter WHERE NUM = '%1'", numbers.last()).toInt();
        QCOMPARE(mismatches(expected), QStringList());

        // The project: saved from this slice, opened again on a fresh catalogue.
        const QString project = dir + "/pump";
        QVERIFY(QDir().mkpath(project));
        page->saveParaToPro(project);
        resetStore();
        page->loadParaTable("Data/VIVuvev_P.mdb");
        QCOMPARE(valueOf("P0609"), 10);
        QCOMPARE(valueOf("P0600"), 1);
        {
            ModalAnswerer answerer;
            answerer.setDefaultAnswer("OK");
            page->OpenParaByPro(project + "/pump.korvane");
        }
        QCOMPARE(mismatches(expected), QStringList());

        // The download after it sends every parameter's own value.
        showSlice(group, search);
        QVERIFY(clickTree(page, "参数一览表"));
        page->findChild<QPushButton *>("on_allCheck")->click();
        m_parameter._ParaTable.DownloadFilter = page->pageFilter();
        const QMap<int, QList<int>> written =
            batchWrites(page->downloadParaDialog(), "pushButton_3", 120000);
        QVERIFY(written.contains(rig->address("P0600")));
        QStringList wrong;
        for (const QString &number : numbers) {
            const int address = rig->address(number);
            if (!written.contains(address) || TransferRig::statusRegister(address))
                continue;
            const qint64 held = rig->drive->params.parameter(quint16(address));
            if (held != expected.value(number))
                wrong << QString("%1: %2 != %3").arg(number).arg(held).arg(expected.value(number));
        }
        QCOMPARE(wrong, QStringList());
        page->hide();
    }
};

QTEST_MAIN(tst_shownparameter)
#include "tst_shownparameter.moc"
