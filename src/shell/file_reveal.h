#pragma once

#include <QString>

namespace qbk {

// Shows a file selected in the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems), else opens its folder.
void revealFile(const QString &path);

} // namespace qbk
