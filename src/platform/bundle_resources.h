#pragma once

#include <QString>
#include <QStringList>

namespace qbk {

// The files the application ships beside its code: the build settings
// (Info.json), the alert sounds (sounds/<name>.wav) and the update-signing
// anchor. A build keeps them beside its executable; an installed copy in its
// data folder, found from the executable's own folder (<prefix>/bin ->
// <prefix>/share/quillbrook), so a prefix moved after installing still finds
// its own files, and never those of another copy.
struct BundleResources {
    BundleResources() = delete;

    // The folders looked in, in this order, by an executable in
    // `executableFolder`: that folder, then the installed data folder.
    static QStringList folders(const QString &executableFolder);

    // The first regular file named `relativeName` in `folders`, as an
    // absolute path without links; empty when there is none.
    static QString find(const QString &relativeName, const QStringList &folders);
    // The same for this process's executable; empty before the application
    // object exists.
    static QString find(const QString &relativeName);
};

} // namespace qbk
