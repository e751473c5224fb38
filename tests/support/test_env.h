#pragma once

#include <QString>

namespace qbk::test {

// A fresh folder for one test, below the build's test scratch folder
// ($QBK_TEST_TMP) or the system's temporary folder. Emptied when created.
QString scratchDir(const QString &name);

} // namespace qbk::test
