#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

namespace qbk {

// Where the Secret Service holds the items with some attributes.
enum class SecretItemPresence {
    unknown, // no Secret Service answered
    none, // no such item
    unlocked, // at least one, in an unlocked collection
    locked, // at least one in a locked collection
};

// Asks the Secret Service on the session bus (SearchItems) for the items
// carrying every one of `attributes`. A keychain layer reports an item in a
// locked collection (a login keyring still locked right after login, say) as
// not found, and a delete of it as done while it stays; the item's
// attributes stay searchable while it is locked, so this asks directly.
QCoro::Task<SecretItemPresence> secretItemPresence(QMap<QString, QString> attributes);

} // namespace qbk
