#pragma once

// Pieces the role views share: the station's "Sign out" and "Sign in with
// my phone" buttons, the signed-in chip, the station sign-out task, the red
// error line, a symbol, and a host that keeps the compose button over the
// bottom-trailing corner of its content.

#include "model/member.h"
#include "views/palette.h"
#include "views/plain_buttons.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace qbk {

class AppStore;
class TextLabel;

// The base of the role views: a panel 360 wide and 600 high on the interface
// background showing one content at a time (the sign-in screen, the composer
// or the main column), swapped by key. It may be given more height (its
// content then shows more without scrolling) or, on a small screen, less.
// Being shown or hidden (not by the window system) tells the view to reset
// its presentation.
class RoleScreen : public QWidget {
    Q_OBJECT
public:
    // 360 by 600, whatever the content's own height: its scroll areas take
    // what it is given beyond its needs.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    explicit RoleScreen(QWidget *parent);
    QWidget *content() const { return m_content.data(); }
    const QString &contentKey() const { return m_contentKey; }
    // Replaces the content by what `make` builds. The old content goes on a
    // later turn (it may hold the button that led here); dropParts() runs
    // before `make`.
    void setContent(const QString &key, const std::function<QWidget *()> &make);
    // Forgets the view's pointers into the old content.
    virtual void dropParts() = 0;
    virtual void appearanceChanged() = 0;

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QString m_contentKey;
};

// A vertical scroll area over a transparent column whose layout is given
// back in `column`, `bottomPadding` under its last row.
QScrollArea *makeScrollingColumn(QVBoxLayout **column, int bottomPadding);

// The same under the compose button, which floats over the bottom-trailing
// corner: scrolled to its end, the last row stands `bottomPadding` above the
// bottom, clear of the button. The column scrolls only when its rows would
// otherwise end under the button (while they end above it, the padding is
// only what room there is), and the scroll bar stops above the button.
QScrollArea *makeScrollingColumnUnderComposeButton(QVBoxLayout **column, int bottomPadding);

// Starts AppStore::signOutStation() and returns at once; the task is not
// kept and never cancelled. What the user sees follows from the store.
void startStationSignOut(AppStore *store);

// "Sign out" on a small yellow rounded tag.
CapsuleTextButton *makeSignOutButton(std::function<void()> action);
// "Sign in with my phone" on a yellow rounded tag.
CapsuleTextButton *makeSignInWithPhoneButton(std::function<void()> action);

// The red error line: the text as it is, wrapped and never cut; hidden
// while there is no error.
TextLabel *makeErrorLine();
void showError(TextLabel *line, const std::optional<QString> &error);

// "This room sends only.": what a room computer with nobody signed in
// shows for its received queue, with "Sign in with my phone" calling
// `signIn`; `verticalPadding` above and below.
QWidget *makeSendOnlyState(std::function<void()> signIn, int verticalPadding);

// The card asking a shared workstation's member for a room before anything
// can be sent: a door symbol, the title, `lastUsed` (its owner sets and
// shows it) and, when given, a line in muted ink saying where to pick the
// room (`pointerKey`, a localisation key).
class ChooseRoomCard : public QWidget {
    Q_OBJECT
public:
    explicit ChooseRoomCard(TextLabel *lastUsed, const std::optional<QString> &pointerKey = std::nullopt,
                            QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

// A filled circle of `diameter` in a colour.
class ColorDot : public QWidget {
    Q_OBJECT
public:
    explicit ColorDot(qreal diameter, QWidget *parent = nullptr);
    void setColor(const Color &color);
    Color color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qreal m_diameter;
    Color m_color;
};

// Who is signed in on a station: a dot in the member's colour ("#FFE14D"
// without one, orange for a colour that does not parse), "Signed in · %@"
// with the name, and the "Sign out" button.
class SignedInChip : public QWidget {
    Q_OBJECT
public:
    explicit SignedInChip(std::function<void()> signOut, QWidget *parent = nullptr);
    void setMember(const Member &member);
    // The dot's colour for a member's colour text.
    static Color dotColor(const std::optional<QString> &memberColor);
    QString text() const;
    ColorDot *dot() const { return m_dot; }
    PlainButton *signOutButton() const { return m_signOut; }

private:
    ColorDot *m_dot;
    TextLabel *m_text;
    PlainButton *m_signOut;
};

// A station's header: the identity tag, the station's name, the office,
// an optional hint line (with the same text as its tooltip) and, while a
// member is signed in, the signed-in chip.
class StationHeader : public QWidget {
    Q_OBJECT
public:
    // `tagKey`: the identity tag's localisation key.
    StationHeader(const QString &tagKey, std::function<void()> signOut, QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &office, const std::optional<QString> &hint = std::nullopt);
    void setMember(const std::optional<Member> &member);
    SignedInChip *chip() const { return m_chip; }
    TextLabel *hintLine() const { return m_hint; }

private:
    TextLabel *m_title;
    TextLabel *m_office;
    TextLabel *m_hint;
    SignedInChip *m_chip;
};

// Holds a content widget and keeps an overlay (the compose button) over its
// bottom-trailing corner, shown only while setOverlayVisible(true).
class OverlayHost : public QWidget {
    Q_OBJECT
public:
    OverlayHost(QWidget *content, QWidget *overlay, QWidget *parent = nullptr);
    void setOverlayVisible(bool visible);
    QWidget *overlay() const { return m_overlay; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void placeOverlay();
    QWidget *m_overlay;
};

} // namespace qbk
