#pragma once

// The pieces of the compose view: the signal-type chip, the note field and
// the send button.

#include "model/signal_type.h"
#include "views/plain_buttons.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <optional>

namespace qbk {

class ProgressSpinner;

// A signal type as a chip: its display name in its colour on a pale tint of
// it, or ink on brand yellow when selected. One of a single choice (a radio
// button to assistive technology) that its owner selects: a press never
// selects or deselects it by itself.
class TypeChip : public PlainButton {
    Q_OBJECT
public:
    TypeChip(SignalType type, std::optional<QString> vertical, QWidget *parent = nullptr);
    // Selected is checked (a repaint comes with a change).
    void setSelected(bool selected) { setChecked(selected); }
    bool isSelected() const { return isChecked(); }
    const SignalType &type() const { return m_type; }
    QString label() const { return m_label; } // the display name, as shown
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void nextCheckState() override { }

private:
    SignalType m_type;
    QString m_label;
};

// The note field: plain text on a rounded card, two lines tall at least and
// growing with its text; never rich text. The card is ringed while the
// editor has the keyboard focus.
class NoteField : public QWidget {
    Q_OBJECT
public:
    explicit NoteField(QWidget *parent = nullptr);
    QPlainTextEdit *editor() const { return m_editor; }
    QString text() const;
    // Cuts the text to its first `length` UTF-16 units where it is longer,
    // keeping the cursor where it was (or at the new end when it was in the
    // part cut off) and the undo history.
    void cutTo(qsizetype length);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void textEdited(const QString &text);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void applyColors();
    QPlainTextEdit *m_editor;
};

// "Send signal" on brand yellow across the width, with a spinner while the
// send runs.
class SendButton : public PlainButton {
    Q_OBJECT
public:
    explicit SendButton(QWidget *parent = nullptr);
    void setSending(bool sending);
    bool isSending() const { return m_sending; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QRectF contentRect() const;
    bool m_sending = false;
    ProgressSpinner *m_spinner;
};

} // namespace qbk
