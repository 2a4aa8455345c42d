#ifndef TRANSFERRIG_H
#define TRANSFERRIG_H

// The parameter page with its transfer dialogs on the drive link (DriveRig) to the whole
// simulated drive; the drive knows every parameter of the catalogue with its range and factory
// value.

#include "../para/pagefixture.h"
#include "../ALARM/linkrig.h"
#include "driverig.h"
#include "fulldrive.h"

#include <QSqlQuery>
#include <QTextBrowser>

struct TransferRig : DriveRig
{
    FullDrive *drive = nullptr;
    parawidget *page = nullptr;

    // Registers the status side of the drive owns; the catalogue's parameters there stay out of
    // the drive's parameter memory.
    static bool statusRegister(int address)
    {
        return address == 0x0000 || address == 0x0001 || address == 0x000E || address == 0x0014;
    }

    bool start(bool openLink = true)
    {
        stop();
        StoreReset::all();
        drive = DriveRig::start<FullDrive>();
        if (!drive)
            return false;
        page = PageFixture::loadedPage(dialog);
        // The main window hands the page the worker's link codes.
        QObject::connect(dialog->myThread, &MyThread::warming, page, &parawidget::GetWarming);

        QSqlQuery q(m_database);
        q.exec("SELECT * FROM Parameter");
        while (q.next()) {
            const int address = q.value(4).toInt();
            if (!statusRegister(address))
                drive->params.addParameter(quint16(address), q.value(10).toInt(),
                                           q.value(7).toLongLong(), q.value(8).toLongLong(),
                                           q.value(6).toLongLong());
        }
        q.finish();
        return !openLink || open();
    }

    ~TransferRig()
    {
        delete page;
        stop(); // ends and joins the worker, then the drive goes
        data_sql::closeDB();
    }

    QSqlBugModel *model() const { return page->pageModel(); }

    // Ticks parameters in the slice of all parameters and leaves the page showing them.
    void tick(const QStringList &numbers)
    {
        PageFixture::clickTree(page, "参数一览表");
        for (const QString &n : numbers) {
            const int r = PageFixture::rowOf(model(), 1, n);
            model()->setData(model()->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        }
    }

    int address(const QString &number) const
    {
        return CatalogueFixture::scalar(
                   QString("SELECT Address FROM Parameter WHERE NUM = '%1'").arg(number))
            .toInt();
    }

    // Writes of function 0x06 or 0x10 the drive saw to this register since `from`.
    QList<int> writesTo(int reg, int from = 0) const
    {
        QList<int> out;
        for (const DriveSim::Request &r : writes(quint16(reg), from))
            out << r.value;
        return out;
    }

    static QString plain(QWidget *w, const char *browser)
    {
        return w->findChild<QTextBrowser *>(browser)->toPlainText();
    }

    // Every report the worker made so far has been delivered here and answered: with `portGone`
    // its loop has ended first (the batch's last report comes as it ends); a call queued to the
    // worker now comes back, and no box is open. On a link that runs, two status requests reach
    // the drive first, so a batch that went on would have sent its next request.
    bool workerReportsDelivered(bool portGone, int ms = 60000)
    {
        if (portGone && !TestSupport::waitUntil([] { return !m_parameter._modbus.LoopRun; }, ms))
            return false;
        if (!portGone) {
            const int from = logSize();
            if (!TestSupport::waitUntil([&] {
                    int status = 0;
                    for (const DriveSim::Request &r : sim->requests().mid(from))
                        status += isStatusRequest(r);
                    return status >= 2;
                }, ms))
                return false;
        }
        return TestSupport::roundTrip(dialog->myThread->thread(), ms, TestSupport::Boxes::Closed);
    }
};

#endif // TRANSFERRIG_H
