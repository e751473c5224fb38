/*
 * Converts between the remembered recipient text, a picker selection and the pair sent with a
 * signal. Text passes through decode() into resolveRecipients(), which checks it against the
 * office and otherwise works down a chain of defaults. effectiveTarget() runs the other way,
 * folding a selection back into a department or the any-provider pair where it matches one.
 * RecipientOffice::of() is the one function here that reads the store, so the others depend on
 * their arguments alone.
 */
#include "views/recipient_target.h"

#include "store/app_store.h"

#include <QSet>

namespace qbk {

namespace {
const QString kDeptPrefix = QStringLiteral("dept:");
const QString kIdsPrefix = QStringLiteral("ids:");
const QString kAny = QStringLiteral("any");
} // namespace

QString RecipientTarget::encode(const std::optional<QString> &dept, const QList<QString> &ids)
{
    if (dept)
        return kDeptPrefix + *dept;
    if (ids.isEmpty())
        return kAny;
    return kIdsPrefix + QStringList(ids).join(QLatin1Char(','));
}

RecipientPair RecipientTarget::decode(const QString &text)
{
    // "dept:" alone gives a department that is present but empty, so it still takes the department
    // branch in resolveRecipients().
    if (text.startsWith(kDeptPrefix))
        return {{}, text.mid(kDeptPrefix.size())};
    // Empty pieces are dropped: "ids:a,,b" gives a and b, while "ids:" alone gives the same empty
    // pair as "any".
    if (text.startsWith(kIdsPrefix))
        return {text.mid(kIdsPrefix.size()).split(QLatin1Char(','), Qt::SkipEmptyParts), std::nullopt};
    return {};
}

RecipientOffice RecipientOffice::of(const AppStore &store)
{
    RecipientOffice office;
    office.candidates = store.recipientCandidates();
    office.departments = store.departments();
    const std::optional<Office> &o = store.office();
    office.allowsAnyProvider = !(o && o->settings && o->settings->allowAnyProvider == false);
    return office;
}

bool RecipientOffice::listsDepartment(const QString &key) const
{
    return std::any_of(departments.cbegin(), departments.cend(),
                       [&](const OfficeDepartment &d) { return d.key == key; });
}

QList<QString> RecipientOffice::candidateIds(const QString &department) const
{
    return memberIds(department, candidates);
}

QList<QString> memberIds(const QString &department, const QList<Member> &members)
{
    QList<QString> ids;
    for (const Member &m : members)
        if (m.department == department)
            ids.append(m.id);
    return ids;
}

RecipientSelection resolveRecipients(const QString &target, const RecipientOffice &office,
                                     const std::optional<QString> &fallbackDepartment)
{
    const RecipientPair decoded = RecipientTarget::decode(target);
    if (!decoded.dept && !decoded.ids.isEmpty()) {
        // Remembered people who are still candidates, in the remembered order
        // (an id remembered twice stays twice).
        QSet<QString> candidateIds;
        for (const Member &m : office.candidates)
            candidateIds.insert(m.id);
        QList<QString> kept;
        for (const QString &id : decoded.ids)
            if (candidateIds.contains(id))
                kept.append(id);
        // One survivor is enough to keep the remembered choice; with none left, the defaults below
        // decide.
        if (!kept.isEmpty())
            return {kept, false};
    } else if (decoded.dept == kProviderDepartment) {
        const QList<QString> providers = office.candidateIds(kProviderDepartment);
        if (!providers.isEmpty())
            return {providers, false};
        // With no provider among the candidates and any-provider forbidden, control falls through
        // to the defaults below.
        if (office.allowsAnyProvider)
            return {{}, true};
    } else if (decoded.dept) {
        // A department the office no longer lists is not used, even when a
        // candidate still carries its key.
        const QList<QString> members
            = office.listsDepartment(*decoded.dept) ? office.candidateIds(*decoded.dept) : QList<QString>();
        if (!members.isEmpty())
            return {members, false};
    }

    // Nothing usable remembered.
    if (fallbackDepartment)
        return {office.candidateIds(*fallbackDepartment), false};
    // Reached only when no fallback department was given: a given one has already returned, even
    // if its list was empty.
    if (office.allowsAnyProvider) {
        const QList<QString> providers = office.candidateIds(kProviderDepartment);
        if (!providers.isEmpty())
            return {providers, false};
        return {{}, true};
    }
    // Guards first(), which must not be called on an empty list.
    if (office.candidates.isEmpty())
        return {{}, false};
    return {{office.candidates.first().id}, false};
}

RecipientPair effectiveTarget(const QList<QString> &selectedIds, bool explicitAny, const RecipientOffice &office,
                              const std::optional<QString> &typeTarget)
{
    if (selectedIds.isEmpty())
        return explicitAny ? RecipientPair{} : RecipientPair{{}, typeTarget};
    // Compared as sets, so order and repeats do not matter: picking b then a matches a department
    // whose candidates are a and b.
    const QSet<QString> selected(selectedIds.cbegin(), selectedIds.cend());
    for (const OfficeDepartment &department : office.departments) {
        const QList<QString> ids = office.candidateIds(department.key);
        const QSet<QString> members(ids.cbegin(), ids.cend());
        // A department with a single candidate is passed over, so choosing that one person sends
        // the id and not the department.
        if (members.size() < 2 || members != selected)
            continue;
        if (department.key != kProviderDepartment)
            return {{}, department.key};
        // All providers on shift: the next available one, where allowed.
        return office.allowsAnyProvider ? RecipientPair{} : RecipientPair{{}, kProviderDepartment};
    }
    // The picker's own list goes out, with its order kept, not the set made for comparing.
    return {selectedIds, std::nullopt};
}

} // namespace qbk
