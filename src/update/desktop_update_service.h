#pragma once

// The self-update service: learns of newer builds from the office service's
// announcements and from a manual check of the update feed, publishes what
// it knows as a small state machine and an unseen-update flag, and on
// request downloads the disk image, verifies it and leaves it in the user's
// Downloads folder. At its start it removes what downloads cut short by an
// earlier run left in the staging folder. It never opens or installs anything. Builds whose
// updates a package manager delivers (Flatpak, Snap, or a build setting)
// leave updates to the system's software centre.

#include "update/update_settings.h"
#include "update/update_verification.h"

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace qbk {

class Clock;
class UserDefaults;
struct DesktopRelease;

class DesktopUpdateService : public QObject {
    Q_OBJECT
public:
    // What the service knows and is doing.
    struct State {
        enum class Kind { available, downloading, verified, refused, idle, checking, upToDate, failed };
        Kind kind = Kind::idle;
        QString version; // available, downloading, verified
        QUrl url; // available: the image's address
        QString sha256; // available: the expected digest
        QString filePath; // verified: where the image was saved
        bool inDownloadsFolder = true; // verified: in the desktop's download folder (else a folder of the user's own)
        QString reason; // refused: the text shown to the user

        static State available(QString version, QUrl url, QString sha256);
        static State downloading(QString version);
        static State verified(QString version, QString filePath, bool inDownloadsFolder = true);
        static State refused(QString reason);
        static State of(Kind kind);
        bool operator==(const State &) const = default;
    };

    // Everything the service reads from outside; an empty member takes the
    // production default.
    struct Environment {
        Clock *clock = nullptr; // the shared clock
        UserDefaults *defaults = nullptr; // the shared user defaults
        std::optional<UpdateSettings> settings; // from the bundle info
        std::optional<QString> bundleVersion; // CFBundleVersion from the bundle info
        std::function<bool()> managedBySystem; // Flatpak, Snap or the build setting
        std::function<void(const QUrl &)> openUrl; // the desktop's URL handler
        std::optional<QSslConfiguration> tls; // ServerTrust's configuration
        QString downloadsFolder; // in place of the desktop's download folder
        QString stagingFolder; // a private folder of this user in the cache location
    };

    static constexpr int kManifestTimeoutMs = 15000;
    static constexpr int kDownloadTimeoutMs = 300000;
    static constexpr qint64 kMaxManifestBytes = 1024 * 1024;
    static constexpr int kMaxRedirects = 10;
    static constexpr char kSeenBuildKey[] = "qbkSeenUpdateBuild";

    // The process-wide instance, made on first use (main thread).
    static DesktopUpdateService &shared();

    DesktopUpdateService();
    explicit DesktopUpdateService(Environment environment, QObject *parent = nullptr);
    ~DesktopUpdateService() override;

    State state() const { return m_state; }
    bool hasUnseenUpdate() const { return m_hasUnseenUpdate; }
    qint64 availableBuild() const { return m_availableBuild; }
    // True while a check or a download runs.
    bool isBusy() const { return m_running != Running::nothing; }

    // A release announced by the office service.
    void apply(const DesktopRelease &release);
    // Starts a manual check of the feed (or opens the software centre).
    void checkForUpdates();
    // Starts downloading the offered release; nothing unless `available`.
    void downloadUpdate();
    // Clears the badge and records the offered build as seen.
    void markUpdateSeen();

    // Updates come from the system's package manager: inside a Flatpak
    // sandbox, a Snap, or when the build setting says so. Tested afresh on
    // every use.
    bool isAppStoreBuild() const;
    // Opens the desktop's software centre on its updates page.
    void openAppStoreUpdates();

    // https and exactly the allowed host, both compared case-sensitively
    // as written in `text` (before any parsing lower-cases the host).
    bool isAllowedUpdateURL(const QString &text) const;
    // CFBundleVersion as a strict decimal 64-bit integer; 0 otherwise.
    qint64 currentBuild() const;
    std::optional<QUrl> feedURL() const;
    // "Quillbrook-" + version + ".dmg", every "/" in the version as "-".
    static QString imageFileName(const QString &version);
    // Where a verified image goes: the desktop's download folder
    // (XDG_DOWNLOAD_DIR, else ~/Downloads), made when missing; when that
    // cannot be had, a folder of this user's alone in the temporary folder.
    struct Destination {
        QString path;
        bool inDownloadsFolder = true;
    };
    std::optional<Destination> destination(const QString &version) const;

    // Texts of the software-centre channel for the settings screen.
    static QString openSystemUpdatesLabel();
    static QString managedBySystemNotice();

Q_SIGNALS:
    void stateChanged();
    void hasUnseenUpdateChanged();

private:
    friend struct DesktopUpdateServiceTestAccess;
    enum class Running { nothing, check, download };
    struct Fetched;

    void setState(const State &state);
    void setHasUnseenUpdate(bool value);
    qint64 seenBuild() const;
    // Starts a new piece of work: whatever ran before is cancelled and its
    // result will be dropped.
    quint64 begin(Running what);
    bool isCurrent(quint64 ticket) const { return ticket == m_ticket; }
    void finish(quint64 ticket);

    QCoro::Task<> fetchManifest(QUrl url, quint64 ticket);
    QCoro::Task<> download(QString version, QUrl url, QString sha256, quint64 ticket);
    // GET `url`, following only redirects to allowed addresses; the body
    // goes to `sink` (when given) or is kept up to `maxBytes`.
    QCoro::Task<Fetched> get(QUrl url, int idleTimeoutMs, QString sinkPath, qint64 maxBytes, quint64 ticket);
    QString privateStagingFolder() const;

    Environment m_env;
    UpdateSettings m_settings;
    QNetworkAccessManager *m_nam;
    QPointer<QNetworkReply> m_reply; // the one network call in flight
    State m_state;
    bool m_hasUnseenUpdate = false;
    qint64 m_availableBuild = 0;
    quint64 m_ticket = 0;
    Running m_running = Running::nothing;
    qint64 m_downloadingBuild = 0;
};

} // namespace qbk
