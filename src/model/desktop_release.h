#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qbk {

// The latest desktop release the service announces. Each part is present
// only when it decoded cleanly; a malformed part is dropped, not fatal.
struct DesktopRelease {
    struct Mac {
        QString version; // shown to the user
        qint64 build = 0; // compared with the running build
        QUrl url; // download address of the disk image
        QString urlText; // that address exactly as the service wrote it (host not lower-cased)
        std::optional<QString> sha256; // hexadecimal

        bool operator==(const Mac &) const = default;
    };
    struct Windows {
        QString version;

        bool operator==(const Windows &) const = default;
    };

    std::optional<Mac> macos;
    std::optional<Windows> windows; // decoded only

    bool operator==(const DesktopRelease &) const = default;
};

} // namespace qbk
