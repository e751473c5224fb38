#pragma once

#include <QObject>

namespace qbk {

// The desktop's light-or-dark preference.
enum class ColorSchemePreference {
    none, // no preference: the application decides
    dark,
    light,
};

// Where the desktop publishes its appearance preference.
class AppearancePortal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Asks the desktop again. The answer, when one comes, arrives as
    // preferenceChanged; a desktop that does not answer sends nothing.
    virtual void refresh() = 0;

Q_SIGNALS:
    // The current preference: after each answer to refresh() and at every
    // change the desktop announces.
    void preferenceChanged(qbk::ColorSchemePreference preference);
};

} // namespace qbk
