#include "businessoperatorset.h"

#include "businessoperator.h"

#include <QDebug>

BusinessOperatorSet::BusinessOperatorSet(QObject *parent)
    : QObject(parent)
{
}

BusinessOperatorSet::~BusinessOperatorSet()
{
    stopAllOper();
    m_opers.clear();
}

void BusinessOperatorSet::addOper(BusinessOperator *oper, bool start)
{
    if (!oper) {
        qWarning() << "BusinessOperatorSet::addOper:Disable to add a empty oper";
        return;
    }
    connect(oper, &BusinessOperator::finished, this, &BusinessOperatorSet::removeOper);
    m_opers.append(oper);
    if (start)
        oper->start();
    if (m_opers.size() == 1)
        emit started();
}

bool BusinessOperatorSet::hasOper() const
{
    return !m_opers.isEmpty();
}

void BusinessOperatorSet::stopAllOper()
{
    const auto opers = m_opers;
    for (const QPointer<BusinessOperator> &oper : opers) {
        if (oper)
            oper->stop();
    }
}

void BusinessOperatorSet::removeOper()
{
    auto *oper = qobject_cast<BusinessOperator *>(sender());
    if (!oper) {
        qWarning() << "ClientRequestOperatorManager::removeOper: The sender is not a BusinessOperator";
        return;
    }
    for (int i = 0; i < m_opers.size(); ++i) {
        if (m_opers.at(i).data() == oper) {
            m_opers.removeAt(i);
            break;
        }
    }
    if (m_opers.isEmpty())
        emit allFinished();
}
