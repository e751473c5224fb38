/*
 * Holds the process-wide screen notes: a do-nothing object serves until setShared() installs
 * another, which must outlive its time as the installed one.
 */
#include "views/screen_notes.h"

namespace qbk {

namespace {
class NoScreenNotes final : public ScreenNotes {
public:
    void noteScreen(const QString &) override { }
};
ScreenNotes *g_installed = nullptr;
} // namespace

ScreenNotes &ScreenNotes::shared()
{
    static NoScreenNotes none;
    return g_installed ? *g_installed : none;
}

void ScreenNotes::setShared(ScreenNotes *notes) { g_installed = notes; }

} // namespace qbk
