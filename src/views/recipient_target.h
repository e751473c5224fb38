#pragma once

// Who gets a signal, in its three forms: the picker's selection (ordered
// member ids and the any-provider flag), the pair sent with the signal (ids
// and an optional department) and the remembered text ("dept:<key>",
// "ids:<id>,<id>" or "any"). Pure functions over the office as the store
// publishes it; main thread only, like the store.

#include "model/member.h"
#include "model/office.h"

#include <QList>
#include <QString>

#include <optional>

namespace qbk {

class AppStore;

// The department of the office's providers: the one key with rules of its own.
inline const QString kProviderDepartment = QStringLiteral("provider");

// The recipient target pair: a department (no ids), people (no department)
// or, with neither, the next available provider.
struct RecipientPair {
    QList<QString> ids;
    std::optional<QString> dept;
    bool operator==(const RecipientPair &) const = default;
};

// A picker selection.
struct RecipientSelection {
    QList<QString> ids;
    bool explicitAny = false;
    bool operator==(const RecipientSelection &) const = default;
};

// The recipient target text.
struct RecipientTarget {
    RecipientTarget() = delete;
    // "dept:" + dept when a department is given (even an empty one; the ids
    // are then ignored), "any" without ids, else "ids:" + the ids joined by
    // ",". Ids are not escaped: an id holding "," comes back as two.
    static QString encode(const std::optional<QString> &dept, const QList<QString> &ids);
    // The exact lower-case prefixes only; anything else is the empty pair.
    static RecipientPair decode(const QString &text);
};

// What the recipient rules read of the office: the send candidates (active,
// on-shift members other than the acting member, in member order), the
// office's departments in order and its any-provider permission.
struct RecipientOffice {
    QList<Member> candidates;
    QList<OfficeDepartment> departments;
    // The office setting allowAnyProvider; an absent office, settings or flag
    // allows it.
    bool allowsAnyProvider = true;

    static RecipientOffice of(const AppStore &store);
    bool listsDepartment(const QString &key) const;
    QList<QString> candidateIds(const QString &department) const;
};

// The ids of the members whose department is exactly `department`, in order.
QList<QString> memberIds(const QString &department, const QList<Member> &members);

// The selection to start with from remembered text (see the compose view):
// remembered people still on the candidate list, a remembered department's
// candidates, else the fallback department's candidates, else the providers
// or the any-provider flag, else the first candidate.
RecipientSelection resolveRecipients(const QString &target, const RecipientOffice &office,
                                     const std::optional<QString> &fallbackDepartment);

// The pair a selection sends: an empty selection is the any-provider flag or
// the type's target department; a selection that is exactly the candidates of
// one listed department (two or more) is that department (for "provider":
// the next available provider, unless the office forbids that).
RecipientPair effectiveTarget(const QList<QString> &selectedIds, bool explicitAny, const RecipientOffice &office,
                              const std::optional<QString> &typeTarget);

} // namespace qbk
