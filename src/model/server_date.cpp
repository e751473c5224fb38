/*
 * Converts between the service's timestamp text and UTC date-times. Parsing is one left-to-right
 * pass: fixed-width date and time, an optional fraction, a required zone, then the end of the
 * text. `pos` moves past each accepted part after the fixed-width one, and any mismatch gives no
 * value instead of a partial result.
 */
#include "model/server_date.h"

#include <QDate>
#include <QTime>

namespace qbk {

namespace {

// Reads exactly `count` ASCII digits at `pos`.
bool digits(QStringView s, qsizetype pos, int count, int &out)
{
    if (pos + count > s.size())
        return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    // Written only on success, so callers read their uninitialised variables only after a true
    // result.
    out = value;
    return true;
}

bool at(QStringView s, qsizetype pos, char16_t c) { return pos < s.size() && s[pos].unicode() == c; }

} // namespace

std::optional<QDateTime> parseServerDate(QStringView s)
{
    // yyyy-MM-ddTHH:mm:ss[.f+](Z|±HH:mm)
    int year, month, day, hour, minute, second;
    if (!digits(s, 0, 4, year) || !at(s, 4, u'-') || !digits(s, 5, 2, month) || !at(s, 7, u'-') || !digits(s, 8, 2, day)
        || !(at(s, 10, u'T') || at(s, 10, u't')) || !digits(s, 11, 2, hour) || !at(s, 13, u':')
        || !digits(s, 14, 2, minute) || !at(s, 16, u':') || !digits(s, 17, 2, second))
        return std::nullopt;
    qsizetype pos = 19;
    int millis = 0;
    if (at(s, pos, u'.')) {
        ++pos;
        const qsizetype start = pos;
        int scale = 100;
        while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
            // The scale runs 100, 10, 1, then 0, so digits past the third are accepted but
            // dropped: .2509 gives 200 + 50 + 0 = 250 ms.
            millis += (s[pos].unicode() - u'0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
    }
    int offsetSeconds = 0;
    if (at(s, pos, u'Z') || at(s, pos, u'z')) {
        ++pos;
    } else if (at(s, pos, u'+') || at(s, pos, u'-')) {
        const int sign = s[pos] == u'-' ? -1 : 1;
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || !at(s, pos + 3, u':') || !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = sign * (oh * 3600 + om * 60);
        pos += 6;
    } else {
        return std::nullopt; // no zone: never guess local time
    }
    if (pos != s.size())
        return std::nullopt;
    // The digit checks let through values such as month 13 or second 60; QDate and QTime refuse
    // those.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Local time minus its offset is UTC: 09:15 at +01:00 has an offset of 3600 seconds, giving
    // 08:15.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QString formatServerDatePlain(const QDateTime &time)
{
    QDateTime utc = time.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

} // namespace qbk
