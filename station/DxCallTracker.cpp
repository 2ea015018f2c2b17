#include "DxCallTracker.h"

namespace korvan {

bool DxCallTracker::isNew(const QString &sender, const QString &dxCall)
{
    if (dxCall.isEmpty())
        return false;
    const auto it = m_last.constFind(sender);
    if (it != m_last.constEnd() && *it == dxCall)
        return false;
    if (it == m_last.constEnd() && m_last.size() >= kMaxSenders)
        m_last.clear();
    m_last.insert(sender, dxCall);
    return true;
}

} // namespace korvan
