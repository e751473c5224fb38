/*
 * Loads the string table from the application's resources once and serves lookups from it, falling
 * back to the key or to a given English text. Format then fills placeholders in the text that was
 * found, taking arguments strictly from left to right. The L shorthands join both steps over the
 * shared table.
 */
#include "platform/localization.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace qbk {

const Localization &Localization::shared()
{
    // Runs on the first call only; later calls return the same table without reading the files
    // again.
    static const Localization table = [] {
        QHash<QString, QString> values;
        const QDir dir(QStringLiteral(":/strings"));
        // Files are merged in name order and insert overwrites, so for a key in two files the
        // later name wins.
        const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (const QString &name : files) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // Text that doesn't parse as a JSON object yields an empty object, so such a file adds
            // nothing.
            const QJsonObject obj = QJsonDocument::fromJson(f.readAll()).object();
            for (auto it = obj.begin(); it != obj.end(); ++it)
                if (it->isString())
                    values.insert(it.key(), it->toString());
        }
        return Localization(std::move(values));
    }();
    return table;
}

QString Localization::text(const QString &key) const
{
    auto it = m_table.constFind(key);
    return it == m_table.constEnd() ? key : *it;
}

QString Localization::text(const QString &key, const QString &english) const
{
    auto it = m_table.constFind(key);
    return it == m_table.constEnd() ? english : *it;
}

QString Localization::format(const QString &pattern, const QVariantList &args)
{
    QString out;
    out.reserve(pattern.size() + 16);
    int next = 0;
    const int n = int(pattern.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        // A percent sign at the very end has nothing to introduce and is copied as it is.
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out.append(c);
            continue;
        }
        const QStringView rest = QStringView(pattern).mid(i + 1);
        if (rest.startsWith(QLatin1Char('%'))) {
            out.append(QLatin1Char('%'));
            i += 1;
        } else if (rest.startsWith(QLatin1Char('@'))) {
            if (next < args.size())
                out.append(args.at(next).toString());
            // Advances even when the arguments have run out. For example, "%@ has %lld" with "Ann"
            // and 3 gives "Ann has 3", and with "Ann" alone gives "Ann has ".
            ++next;
            i += 1;
        } else if (rest.startsWith(QLatin1String("lld"))) {
            if (next < args.size())
                out.append(QString::number(args.at(next).toLongLong()));
            ++next;
            i += 3;
        } else if (rest.startsWith(QLatin1Char('d'))) {
            if (next < args.size())
                out.append(QString::number(args.at(next).toLongLong()));
            ++next;
            i += 1;
        } else {
            // Not a placeholder: only the percent sign is copied and the loop goes on with the
            // next character, so "50% off" comes out unchanged.
            out.append(c);
        }
    }
    return out;
}

QString L(const QString &key) { return Localization::shared().text(key); }

QString L(const QString &key, const QVariantList &args)
{
    return Localization::format(Localization::shared().text(key), args);
}

} // namespace qbk
