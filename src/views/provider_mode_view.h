#pragma once

#include "views/role_view_parts.h"

#include <QPointer>

#include <functional>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace qbk {

class AppStore;
class ComposeView;
class MemberAvatar;
class MemberStatusControl;
class PersonalQueueSection;
class PlainButton;
class TextLabel;

// What the panel shows on a member computer: the member's card with the
// status control, a note while the member is off shift, "Send a request",
// the last error and "Your queue" with "On my way" and done on each row; or
// the composer in place of all of it. The composer closes whenever the view
// is shown or hidden.
class ProviderModeView : public RoleScreen {
    Q_OBJECT
public:
    // `store` must outlive the view.
    explicit ProviderModeView(AppStore *store, QWidget *parent = nullptr);

    bool showCompose() const { return m_showCompose; }
    // The card's name ("Provider" without a known device member) and
    // department line ("" without one).
    QString cardName() const;
    QString departmentLine() const;
    bool offShiftNoteShown() const;

    void openCompose();
    void closeCompose();

    // Parts, for tests and the gallery (absent when not shown).
    ComposeView *composeView() const;
    PersonalQueueSection *queueSection() const { return m_queue; }
    MemberAvatar *avatar() const { return m_avatar; }
    MemberStatusControl *statusControl() const { return m_status; }
    TextLabel *offShiftNote() const { return m_offShift; }
    TextLabel *errorLine() const { return m_error; }
    PlainButton *sendRequestButton() const { return m_send; }

private:
    void dropParts() override;
    void appearanceChanged() override;
    void render();
    QWidget *buildColumn();
    void updateColumn();

    QPointer<AppStore> m_store;
    bool m_showCompose = false;
    QString m_avatarKey;

    QVBoxLayout *m_avatarHost = nullptr;
    MemberAvatar *m_avatar = nullptr;
    TextLabel *m_name = nullptr;
    TextLabel *m_department = nullptr;
    MemberStatusControl *m_status = nullptr;
    TextLabel *m_offShift = nullptr;
    PlainButton *m_send = nullptr;
    TextLabel *m_error = nullptr;
    PersonalQueueSection *m_queue = nullptr;
};

} // namespace qbk
