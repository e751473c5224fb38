#pragma once

// The pieces the settings screen is laid out with: its heading, a titled
// group of rows on a card, the pill buttons (yellow, or red for unpairing),
// links that line up with the labels, and the "label   value" rows.

#include "views/plain_buttons.h"

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace qbk {

class ProgressSpinner;
class TextLabel;

// "Quillbrook Settings" beside the brand tile.
QWidget *makeSettingsHeading(QWidget *parent);

// A section: its title over a card whose rows are separated by hairlines.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    SettingsGroup(const QString &titleKey, QWidget *parent = nullptr);
    // Adds a row to the card; with `divider`, a hairline goes above it
    // (never above the first row).
    void addRow(QWidget *row, bool divider = false);
    // Removes every row.
    void clearRows();

private:
    TextLabel *m_title;
    QWidget *m_card;
    QVBoxLayout *m_rows;
};

// A pill button of the settings screen: yellow with dark text, or, for
// unpairing, red text on a faint red with a red border. Dimmed while
// disabled; while busy, a small spinner turns before the text.
class SettingsButton : public CapsuleTextButton {
    Q_OBJECT
public:
    enum class Kind { primary, destructive };
    // `key`: the localisation key of the text, also the object name.
    SettingsButton(const QString &key, Kind kind, QWidget *parent = nullptr);
    Kind kind() const { return m_kind; }
    // Shows the spinner and `busyText` (already localised) instead.
    static SettingsButton *busy(const QString &key, const QString &busyText, QWidget *parent = nullptr);
    ProgressSpinner *spinner() const { return m_spinner; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    SettingsButton(const QString &key, const QString &text, Kind kind, bool busy, QWidget *parent);
    Kind m_kind;
    ProgressSpinner *m_spinner = nullptr;
};

// A link's text in ink, underlined, starting where the labels start.
class LinkButton : public PlainButton {
    Q_OBJECT
public:
    // `key`: the localisation key of the text, also the object name.
    explicit LinkButton(const QString &key, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_label;
};

// "Label    value": the label localised, the value verbatim and, when it
// does not fit, elided with the whole value as its tooltip. The value's
// TextLabel is named by `labelKey`.
QWidget *makeLabelledValue(const QString &labelKey, const QString &value, QWidget *parent);

} // namespace qbk
