#include "para/paracatalogue.h"

#include <QStringList>

namespace ParaCatalogue
{
bool isDeveloperGroup(const QString &group)
{
    static const QStringList groups = {"P0D", "P10", "P11", "P14", "P15", "P1B", "P2D", "P2E"};
    return groups.contains(group);
}
} // namespace ParaCatalogue
