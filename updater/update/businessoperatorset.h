#ifndef BUSINESSOPERATORSET_H
#define BUSINESSOPERATORSET_H

#include <QList>
#include <QObject>
#include <QPointer>

class BusinessOperator;

// Watches tasks that run side by side: started() when the first one is added, allFinished() when
// the last one has finished. The set does not own its tasks.
class BusinessOperatorSet : public QObject
{
    Q_OBJECT
public:
    explicit BusinessOperatorSet(QObject *parent = nullptr);
    ~BusinessOperatorSet() override;

    void addOper(BusinessOperator *oper, bool start);
    bool hasOper() const;

signals:
    void allFinished();
    void started();

public slots:
    void stopAllOper();

protected slots:
    void removeOper();

private:
    QList<QPointer<BusinessOperator>> m_opers;
};

#endif // BUSINESSOPERATORSET_H
