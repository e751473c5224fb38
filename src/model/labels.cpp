/*
 * Turns server-side names for verticals, departments, signal types and statuses into localization
 * keys, and some of those keys into display text through L(). The key functions return nothing for
 * an unknown name, and the signal type and signal status label functions then fall back on the
 * given label or a capitalized form of the raw text. Departments and verticals are matched without
 * regard to case, while signal keys and statuses must match exactly. The lookup tables are built
 * on first use and only read afterwards.
 */
#include "model/labels.h"

#include "model/text_clamp.h"

#include "platform/localization.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace qbk {

namespace {

// An absent vertical becomes an empty string, which matches no list, so callers treat it like an
// unknown one.
QString lowerVertical(const std::optional<QString> &vertical) { return vertical ? vertical->toLower() : QString(); }

// Lower-cased, with only the characters kept that are Unicode letters or
// numbers. A character is a grapheme cluster judged by its first scalar, so
// a letter keeps its combining marks ("e" + U+0301 stays "é", it does not
// become "e").
QString normalizedDepartment(const QString &department)
{
    const QString lower = department.toLower();
    QString out;
    out.reserve(lower.size());
    const auto isAscii = [](QChar c) { return c.unicode() < 0x80; };
    // An empty name also takes this branch and gives an empty result. "Front Desk" becomes
    // "frontdesk".
    if (std::all_of(lower.cbegin(), lower.cend(), isAscii)) {
        // Every ASCII character is one code unit (CR LF is one character,
        // but neither is kept).
        for (const QChar c : lower) {
            if (c.isLetterOrNumber())
                out.append(c);
        }
        return out;
    }
    qsizetype start = 0;
    for (const qsizetype end : characterEnds(lower)) {
        // A letter outside the basic plane takes two code units. Judged by the first half alone it
        // would not count as a letter and would be dropped, so the pair is joined first; the test
        // against `end` keeps the lookup inside the cluster.
        char32_t first = lower.at(start).unicode();
        if (QChar::isHighSurrogate(first) && start + 1 < end && lower.at(start + 1).isLowSurrogate())
            first = QChar::surrogateToUcs4(lower.at(start), lower.at(start + 1));
        if (QChar::isLetterOrNumber(first))
            out.append(QStringView(lower).mid(start, end - start));
        start = end;
    }
    return out;
}

// Maps each accepted spelling to its key. Names added here must already be in the form
// normalizedDepartment() produces, lower case without spaces or punctuation, or they can never
// match: "Medical Assistant" is looked up as "medicalassistant".
const QHash<QString, QString> &departmentKeys()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const auto add = [&t](const QString &key, const QStringList &names) {
            for (const QString &name : names)
                t.insert(name, key);
        };
        add(QStringLiteral("dept-hygienist"), {u"hygienist"_qs, u"hygiene"_qs, u"rdh"_qs});
        add(QStringLiteral("dept-assistant"), {u"assistant"_qs, u"assistants"_qs, u"da"_qs});
        add(QStringLiteral("dept-frontdesk"), {u"frontdesk"_qs, u"front"_qs, u"reception"_qs, u"receptionist"_qs});
        add(QStringLiteral("dept-nurse"), {u"nurse"_qs, u"nursing"_qs, u"rn"_qs});
        add(QStringLiteral("dept-ma"), {u"ma"_qs, u"medicalassistant"_qs});
        add(QStringLiteral("dept-tech-vet"), {u"vettech"_qs, u"techvet"_qs});
        add(QStringLiteral("dept-tech-eye"), {u"techeye"_qs, u"eyetech"_qs});
        add(QStringLiteral("dept-scribe"), {u"scribe"_qs});
        add(QStringLiteral("dept-optician"), {u"optician"_qs, u"opticians"_qs});
        add(QStringLiteral("dept-esthetician"), {u"esthetician"_qs, u"aesthetician"_qs});
        add(QStringLiteral("dept-aide"), {u"aide"_qs, u"aides"_qs});
        add(QStringLiteral("dept-clinical"), {u"clinical"_qs, u"clinicalstaff"_qs});
        return t;
    }();
    return table;
}

} // namespace

QString normalizedVertical(const std::optional<QString> &vertical)
{
    static const QStringList known
        = {u"dental"_qs, u"medical"_qs, u"veterinary"_qs, u"eyecare"_qs, u"dermatology"_qs, u"therapy"_qs};
    const QString lower = lowerVertical(vertical);
    return known.contains(lower) ? lower : QStringLiteral("other");
}

std::optional<QString> departmentLocalizationKey(const QString &department, const std::optional<QString> &vertical)
{
    const QString name = normalizedDepartment(department);
    // Handled before the table because the key depends on the vertical too. "Dr." with "EyeCare"
    // gives dept-provider-eyecare, and without a vertical dept-provider-other.
    if (name == u"provider" || name == u"doctor" || name == u"dr")
        return QStringLiteral("dept-provider-") + normalizedVertical(vertical);
    if (name == u"technician" || name == u"tech") {
        // Every vertical but veterinary, a missing one included, gets the eye variant.
        return lowerVertical(vertical) == u"veterinary" ? QStringLiteral("dept-tech-vet")
                                                        : QStringLiteral("dept-tech-eye");
    }
    const auto it = departmentKeys().constFind(name);
    if (it == departmentKeys().constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> signalTypeLocalizationKey(const QString &key, const std::optional<QString> &vertical)
{
    // The vertical is only lower-cased here. normalizedVertical() would turn a missing one into
    // "other" and so select signal-ready-other instead of the general text.
    const QString v = lowerVertical(vertical);
    if (key == u"ready") {
        static const QStringList own
            = {u"medical"_qs, u"veterinary"_qs, u"eyecare"_qs, u"dermatology"_qs, u"therapy"_qs, u"other"_qs};
        return own.contains(v) ? QStringLiteral("signal-ready-") + v : QStringLiteral("signal-ready");
    }
    if (key == u"patient_seated") {
        // "other" is not in this list, unlike the one above, so it gets the general seated text.
        static const QStringList own
            = {u"medical"_qs, u"veterinary"_qs, u"eyecare"_qs, u"dermatology"_qs, u"therapy"_qs};
        return own.contains(v) ? QStringLiteral("signal-seated-") + v : QStringLiteral("signal-patient-seated");
    }
    if (key == u"step_out")
        return QStringLiteral("signal-step-out");
    if (key == u"urgent")
        return QStringLiteral("signal-urgent");
    return std::nullopt;
}

QString signalTypeDisplayName(const QString &key, const QString &label, const std::optional<QString> &vertical)
{
    const auto locKey = signalTypeLocalizationKey(key, vertical);
    // The caller's label is shown only for types without a key of their own; for known types it is
    // ignored.
    return locKey ? L(*locKey) : label;
}

std::optional<QString> signalStatusLocalizationKey(const QString &status)
{
    if (status == u"waiting")
        return QStringLiteral("status-waiting");
    if (status == u"acknowledged")
        return QStringLiteral("status-acknowledged-short");
    if (status == u"done")
        return QStringLiteral("status-done");
    if (status == u"canceled")
        return QStringLiteral("ui-status-canceled");
    if (status == u"expired")
        return QStringLiteral("ui-status-expired");
    return std::nullopt;
}

QString signalStatusLabel(const QString &status)
{
    const auto key = signalStatusLocalizationKey(status);
    // An unknown status stays readable: "on_hold" is shown as "On_Hold".
    return key ? L(*key) : capitalizedWords(status);
}

// Lower-cases everything, then raises the first letter of each word. A digit counts as the start
// of a word, so "3RD" becomes "3rd".
QString capitalizedWords(const QString &text)
{
    QString out = text.toLower();
    bool wordStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isLetterOrNumber()) {
            if (wordStart)
                out[i] = c.toUpper();
            wordStart = false;
        } else if (c != QLatin1Char('\'')) {
            wordStart = true;
        }
    }
    return out;
}

// The key ends in the status's raw value, so a change to that value also changes which text is
// looked up.
QString memberStatusLocalizationKey(MemberStatus status) { return QStringLiteral("member-") + rawValue(status); }

QString memberStatusLabel(MemberStatus status) { return L(memberStatusLocalizationKey(status)); }

} // namespace qbk
