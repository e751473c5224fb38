#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

namespace qbk {

// The localisation table. Fixed texts are looked up under their English
// wording ("%@ is on the way"); a few texts use built keys
// ("dept-provider-dental", "member-busy"). The English table ships with the
// application as JSON files under :/strings.
class Localization {
public:
    // The table loaded from the application's resources.
    static const Localization &shared();

    Localization() = default;
    explicit Localization(QHash<QString, QString> table) : m_table(std::move(table)) { }

    // The text for `key`. A key missing from the table is its own English
    // wording and is returned as it is.
    QString text(const QString &key) const;
    // The text for a built key, or `english` when the table lacks the key.
    QString text(const QString &key, const QString &english) const;
    bool contains(const QString &key) const { return m_table.contains(key); }

    // Fills "%@" (a text) and "%lld"/"%d" (an integer) in order; "%%" is a
    // literal percent sign. Missing arguments leave the placeholder empty.
    static QString format(const QString &pattern, const QVariantList &args);

private:
    QHash<QString, QString> m_table;
};

// Shorthands over the shared table.
QString L(const QString &key);
QString L(const QString &key, const QVariantList &args);

} // namespace qbk
