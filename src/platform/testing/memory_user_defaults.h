/*
 * Holds the defaults in a hash that lives and dies with the object, guarded by one mutex for use
 * from several threads.
 */
#pragma once

#include "platform/user_defaults.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

namespace qbk {

// In memory, for tests.
class MemoryUserDefaults final : public UserDefaults {
public:
    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    bool contains(const QString &key) const override;
    QStringList keys() const;

private:
    // Mutable because the const readers lock it too.
    mutable QMutex m_mutex;
    QHash<QString, QVariant> m_values;
};

} // namespace qbk
