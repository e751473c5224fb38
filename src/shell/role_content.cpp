#include "shell/role_content.h"

#include "views/queue_sections.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace qbk {

QWidget *makeRoleView(AppStore *store, DeviceRole role, QWidget *parent)
{
    // The received queue of the computer's member and what it sent, one
    // above the other, in a scrolling column.
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->setSpacing(12);
    layout->addWidget(new PersonalQueueSection(store, true, std::nullopt, column));
    if (role != DeviceRole::member)
        layout->addWidget(new SentQueueSection(store, std::nullopt, column));
    layout->addStretch(1);
    scroll->setWidget(column);
    scroll->setObjectName(QStringLiteral("roleView"));
    return scroll;
}

} // namespace qbk
