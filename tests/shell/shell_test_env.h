#pragma once

// Shell tests write the crash context into a scratch data folder, never the
// user's own.
#include "support/test_env.h"

#include <QByteArray>

namespace qbk::test {
inline void useScratchDataHome(const char *name)
{
    qputenv("XDG_DATA_HOME", scratchDir(QString::fromLatin1(name)).toUtf8());
}
} // namespace qbk::test
