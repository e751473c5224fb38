/*
 * Takes the mutex for the whole of each call and returns copies, so threads can share one store;
 * two calls in a row are not atomic together.
 */
#include "platform/testing/memory_user_defaults.h"

namespace qbk {

QVariant MemoryUserDefaults::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    // A missing key gives an invalid QVariant, which makes boolean() and number() return their
    // fallback.
    return m_values.value(key);
}

void MemoryUserDefaults::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&m_mutex);
    m_values.insert(key, value);
}

void MemoryUserDefaults::remove(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_values.remove(key);
}

bool MemoryUserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QStringList MemoryUserDefaults::keys() const
{
    QMutexLocker lock(&m_mutex);
    return m_values.keys();
}

} // namespace qbk
