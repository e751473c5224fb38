#pragma once

#include "model/member_status.h"

#include <QString>

#include <optional>

namespace qbk {

// The office's line of practice lower-cased when it is one of "dental",
// "medical", "veterinary", "eyecare", "dermatology", "therapy"; otherwise
// (none included) "other". No white space is trimmed.
QString normalizedVertical(const std::optional<QString> &vertical);

// The localisation key naming a department ("dept-provider-dental",
// "dept-frontdesk" ...), or none for a department outside the known set.
std::optional<QString> departmentLocalizationKey(const QString &department, const std::optional<QString> &vertical);

// The localisation key for a signal type key in an office, or none when the
// type's own label is to be shown.
std::optional<QString> signalTypeLocalizationKey(const QString &key, const std::optional<QString> &vertical);
// The type's display name: the localised text of its key, else `label`.
QString signalTypeDisplayName(const QString &key, const QString &label, const std::optional<QString> &vertical);

// The localisation key of a signal status, or none for an unknown status.
std::optional<QString> signalStatusLocalizationKey(const QString &status);
// The localised status label; an unknown status is shown capitalised.
QString signalStatusLabel(const QString &status);

// Each word's first letter upper case, the rest lower case. A word starts
// after any character that is neither a letter nor a number, except an
// apostrophe ("on hold" -> "On Hold", "in-progress" -> "In-Progress",
// "don't" -> "Don't"). The one rule for every capitalised label.
QString capitalizedWords(const QString &text);

// "member-available", "member-busy", "member-dnd".
QString memberStatusLocalizationKey(MemberStatus status);
QString memberStatusLabel(MemberStatus status);

} // namespace qbk
