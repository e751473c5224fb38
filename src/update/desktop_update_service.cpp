/*
 * Finds, downloads and checks newer builds, and turns each outcome into a state that listeners are
 * told about. An offer comes from a pushed release or from a fetched manifest; only a state of
 * kind available lets a download start, which goes through a staging folder, a digest and
 * signature check on a worker thread, and a final move. Network work runs in coroutines that share
 * one ticket counter: starting new work raises the counter, and a task that resumes with an older
 * ticket cleans up and publishes nothing. After each suspension a task must therefore test that
 * the service still exists and that its ticket is current before it touches members.
 */
#include "update/desktop_update_service.h"

#include "model/desktop_release.h"
#include "model/json_decode.h"
#include "platform/bundle_info.h"
#include "platform/clock.h"
#include "platform/finished_awaiter.h"
#include "platform/folders.h"
#include "platform/localization.h"
#include "platform/owned_coroutine.h"
#include "platform/signal_stack.h"
#include "platform/user_defaults.h"
#include "platform/user_folders.h"
#include "server/app_check.h"
#include "update/staging_folder.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <memory>

namespace qbk {

namespace {

// The software centre's page of this application (GNOME Software, KDE
// Discover and others handle the appstream scheme).
constexpr char kSoftwareCentreAddress[] = "appstream://com.quillbrook.desktop";

// What one network call learns while it runs.
struct CallProgress {
    // Read by the idle watch to work out its deadline; get() sets it to the current time before
    // the watch starts, since a value of 0 could look like a long silence.
    Millis lastActivity{0};
    QByteArray body;
    bool failed = false; // the body could not be stored, or was too long
    bool timedOut = false;
};

// Aborts `reply` once no data has come for `idleMs` on `clock`. The owner
// deletes `context`, the sleeps' context, once the reply has finished, so
// that the clock never resumes the frame again, and then drops the
// coroutine, whose frame goes with it.
OwnedCoroutine watchIdle(Clock *clock, const QObject *context, QPointer<QNetworkReply> reply,
                         std::shared_ptr<CallProgress> progress, int idleMs)
{
    // This first awaiter only gives the variable a value; it is replaced below before anything
    // awaits it.
    SleepAwaiter pause = clock->sleep(Millis(0), context);
    for (;;) {
        if (!reply || reply->isFinished())
            co_return;
        // The deadline is worked out afresh on each waking, so data that arrives during a sleep
        // merely extends the wait. With idleMs 15000 and activity at 2000 the watch sleeps until
        // 17000; if data came at 9000, it then finds a deadline of 24000 and sleeps another 7000.
        const Millis due = progress->lastActivity + Millis(idleMs);
        const Millis now = clock->monotonic();
        if (now >= due) {
            // Set before abort(), which can finish the reply within the call: get() reads this
            // flag once the reply has finished.
            progress->timedOut = true;
            reply->abort();
            co_return;
        }
        pause = clock->sleep(due - now, context);
        co_await pause;
    }
}

// The host of an absolute URL exactly as written: after "scheme://", before
// the path, without user information and port.
QString writtenHost(const QString &text, int authorityStart)
{
    // The authority ends at whichever of the three delimiters comes first, or at the end of the
    // text when there is none.
    int end = int(text.size());
    for (const QChar c : {u'/', u'?', u'#'}) {
        const int at = int(text.indexOf(c, authorityStart));
        if (at >= 0 && at < end)
            end = at;
    }
    QString authority = text.mid(authorityStart, end - authorityStart);
    // The last "@" ends the user information, so "u@host:8443" gives "host:8443" here and "host"
    // once the port is cut off.
    const int at = int(authority.lastIndexOf(u'@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    // An IPv6 literal has colons of its own, so it is cut at its bracket and not at a colon:
    // "[::1]:443" gives "[::1]". Without a closing bracket the result is empty, which cannot
    // match, because isAllowedUpdateURL() refuses an empty allowed host beforehand.
    if (authority.startsWith(u'[')) {
        const int close = int(authority.indexOf(u']'));
        return close < 0 ? QString() : authority.left(close + 1);
    }
    const int colon = int(authority.lastIndexOf(u':'));
    return colon >= 0 ? authority.left(colon) : authority;
}

// One optional sign followed by at least one ASCII digit: "+7" passes, while "", "-", " 7" and
// "1.2" do not. The range is not judged here; currentBuild() leaves that to toLongLong().
bool isStrictInteger(const QString &text)
{
    int i = 0;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-'))
        i = 1;
    if (i >= text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    }
    return true;
}

void removeIfPresent(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

// Runs the verification on a worker thread; resumes on the calling thread.
QFuture<std::optional<UpdateVerificationError>> verifyInBackground(QString path, QString sha256, SigningPolicy policy)
{
    // QPromise can only be moved, whereas the pool's std::function needs a callable that can be
    // copied, hence the shared pointer. The worker holds its own copies of the path, digest and
    // policy, so it does not depend on the service staying alive.
    auto promise = std::make_shared<QPromise<std::optional<UpdateVerificationError>>>();
    QFuture<std::optional<UpdateVerificationError>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path, sha256, policy] {
        ensureThreadSignalStack(); // a stack overflow on this worker can be recorded
        promise->addResult(UpdateVerifier::verifyDownload(path, sha256, policy));
        promise->finish();
    });
    return future;
}

} // namespace

// The default value means failure, and get() returns it unchanged on every early exit. After a
// download to a file the body stays empty and the content is at the sink path.
struct DesktopUpdateService::Fetched {
    bool ok = false; // a 2xx answer, reached only through allowed addresses, stored whole
    QByteArray body; // when kept in memory
};

// ---- State ----

DesktopUpdateService::State DesktopUpdateService::State::available(QString version, QUrl url, QString sha256)
{
    // Fields that do not belong to the kind keep their defaults, here and in the other factories.
    // Since comparison covers every field, two states built from the same arguments are equal and
    // setState() stays silent.
    State s;
    s.kind = Kind::available;
    s.version = std::move(version);
    s.url = std::move(url);
    s.sha256 = std::move(sha256);
    return s;
}

DesktopUpdateService::State DesktopUpdateService::State::downloading(QString version)
{
    State s;
    s.kind = Kind::downloading;
    s.version = std::move(version);
    return s;
}

DesktopUpdateService::State DesktopUpdateService::State::verified(QString version, QString filePath,
                                                                  bool inDownloadsFolder)
{
    State s;
    s.kind = Kind::verified;
    s.version = std::move(version);
    s.filePath = std::move(filePath);
    s.inDownloadsFolder = inDownloadsFolder;
    return s;
}

DesktopUpdateService::State DesktopUpdateService::State::refused(QString reason)
{
    State s;
    s.kind = Kind::refused;
    s.reason = std::move(reason);
    return s;
}

DesktopUpdateService::State DesktopUpdateService::State::of(Kind kind)
{
    State s;
    s.kind = kind;
    return s;
}

// ---- The service ----

DesktopUpdateService &DesktopUpdateService::shared()
{
    // Allocated without an owner and not deleted, so its destructor does not run when the process
    // exits.
    static DesktopUpdateService *instance = new DesktopUpdateService();
    return *instance;
}

DesktopUpdateService::DesktopUpdateService() : DesktopUpdateService(Environment()) { }

DesktopUpdateService::DesktopUpdateService(Environment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment)), m_nam(new QNetworkAccessManager(this))
{
    // The clock and the defaults are settled here once, so the rest of the class uses both
    // pointers without testing them. Other empty members of the environment are looked at when
    // they are needed.
    if (!m_env.clock)
        m_env.clock = Clock::shared();
    if (!m_env.defaults)
        m_env.defaults = UserDefaults::shared();
    m_settings = m_env.settings ? *m_env.settings : UpdateSettings::fromBundle(BundleInfo::main());
    // Redirects are left to get(), which has to judge each new address before a request goes to
    // it.
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Downloads cut short by the end of an earlier run left their folders.
    StagingFolder::removeAbandoned(privateStagingFolder());
}

DesktopUpdateService::~DesktopUpdateService() = default;

void DesktopUpdateService::setState(const State &state)
{
    if (m_state == state)
        return;
    // Stored before the signal, so that a slot asking for state() gets the new value.
    m_state = state;
    Q_EMIT stateChanged();
}

void DesktopUpdateService::setHasUnseenUpdate(bool value)
{
    if (m_hasUnseenUpdate == value)
        return;
    m_hasUnseenUpdate = value;
    Q_EMIT hasUnseenUpdateChanged();
}

qint64 DesktopUpdateService::seenBuild() const
{
    bool ok = false;
    // A missing or non-numeric entry counts as 0, so any offered build above 0 is then unseen.
    const qint64 seen = m_env.defaults->value(QLatin1String(kSeenBuildKey)).toLongLong(&ok);
    return ok ? seen : 0;
}

quint64 DesktopUpdateService::begin(Running what)
{
    // The ticket must rise before the abort, which can finish the old reply at once: a task with
    // ticket 4 that resumes then already sees 5 and gives up. While an image is being verified
    // there is no reply to abort, and the ticket alone supersedes the work.
    ++m_ticket;
    m_running = what;
    if (m_reply)
        m_reply->abort(); // its task resumes, finds itself superseded and cleans up
    return m_ticket;
}

void DesktopUpdateService::finish(quint64 ticket)
{
    // A superseded task must not clear the mark of the work that replaced it. The ticket itself is
    // left alone, so isCurrent() still holds for the caller after this.
    if (isCurrent(ticket))
        m_running = Running::nothing;
}

bool DesktopUpdateService::isAllowedUpdateURL(const QString &text) const
{
    static const QString kPrefix = QStringLiteral("https://");
    if (m_settings.allowedHost.isEmpty() || !text.startsWith(kPrefix))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return false;
    // Both readings must agree: the text as written, and what Qt will
    // connect to.
    return writtenHost(text, int(kPrefix.size())) == m_settings.allowedHost
        && url.host().compare(m_settings.allowedHost, Qt::CaseInsensitive) == 0;
}

qint64 DesktopUpdateService::currentBuild() const
{
    const QString text = m_env.bundleVersion ? *m_env.bundleVersion : BundleInfo::main().bundleVersion();
    // Tested first because toLongLong() alone would accept surrounding white space. A number too
    // large for 64 bits passes this test and becomes 0 below; with 0, any offered build above 0
    // counts as newer.
    if (!isStrictInteger(text))
        return 0;
    bool ok = false;
    const qint64 build = text.toLongLong(&ok, 10);
    return ok ? build : 0;
}

std::optional<QUrl> DesktopUpdateService::feedURL() const
{
    if (!isAllowedUpdateURL(m_settings.feedURLText))
        return std::nullopt;
    return QUrl(m_settings.feedURLText, QUrl::StrictMode);
}

QString DesktopUpdateService::imageFileName(const QString &version)
{
    // The name must remain a single path component, as it is joined to both the staging and the
    // destination folder: "2.1/rc" gives "Quillbrook-2.1-rc.dmg".
    QString safe = version;
    safe.replace(u'/', u'-');
    return QStringLiteral("Quillbrook-") + safe + QStringLiteral(".dmg");
}

std::optional<DesktopUpdateService::Destination> DesktopUpdateService::destination(const QString &version) const
{
    // The desktop's download folder, made when missing as the desktop's own
    // tools make it; failing that, a folder of this user's alone.
    const QString downloads = m_env.downloadsFolder.isEmpty() ? user_folders::downloadFolder() : m_env.downloadsFolder;
    if (!downloads.isEmpty() && folders::makeMissing(downloads, 0755))
        return Destination{QDir(downloads).filePath(imageFileName(version)), true};
    const QString own = user_folders::privateTemporaryFolder(QStringLiteral("Downloads"));
    if (own.isEmpty())
        return std::nullopt;
    return Destination{QDir(own).filePath(imageFileName(version)), false};
}

QString DesktopUpdateService::privateStagingFolder() const
{
    if (!m_env.stagingFolder.isEmpty())
        return m_env.stagingFolder;
    // Without a home folder (nor $XDG_CACHE_HOME) there is no cache folder to
    // stage in: a folder of this user's alone in the temporary folder, as
    // for the images themselves.
    const QString cache = user_folders::cacheFolder();
    if (cache.isEmpty())
        return user_folders::privateTemporaryFolder(QStringLiteral("updates"));
    return QDir(cache).filePath(QStringLiteral("quillbrook/updates"));
}

bool DesktopUpdateService::isAppStoreBuild() const
{
    // When set, this function replaces all the tests below instead of adding to them.
    if (m_env.managedBySystem)
        return m_env.managedBySystem();
    return QFile::exists(QStringLiteral("/.flatpak-info")) || qEnvironmentVariableIsSet("SNAP")
        || m_settings.managedBySystemSetting;
}

void DesktopUpdateService::openAppStoreUpdates()
{
    const QUrl address(QString::fromLatin1(kSoftwareCentreAddress));
    if (m_env.openUrl)
        m_env.openUrl(address);
    else
        QDesktopServices::openUrl(address);
}

QString DesktopUpdateService::openSystemUpdatesLabel() { return L(QStringLiteral("Open Software Updates")); }

QString DesktopUpdateService::managedBySystemNotice()
{
    return L(QStringLiteral("Updates are managed by your software centre."));
}

// ---- Announcements, checks, downloads ----

void DesktopUpdateService::apply(const DesktopRelease &release)
{
    if (isAppStoreBuild() || !release.macos)
        return;
    const DesktopRelease::Mac &mac = *release.macos;
    // A SHA-256 digest has 32 bytes, thus 64 hexadecimal characters; an announcement whose digest
    // has another length is ignored.
    if (!mac.sha256 || mac.sha256->size() != 64)
        return;
    // The address is judged as it was written when that text is known, and otherwise in its fully
    // encoded form.
    if (!isAllowedUpdateURL(mac.urlText.isEmpty() ? mac.url.toString(QUrl::FullyEncoded) : mac.urlText))
        return;
    // An equal build is not an update. While a manual check runs, announcements are dropped, so
    // that the check's own answer decides the state.
    if (mac.build <= currentBuild() || m_state.kind == State::Kind::checking)
        return;
    // A download of another build is superseded by this offer; one of the
    // same build goes on, and its result is still written.
    if (m_running == Running::download && m_downloadingBuild != mac.build)
        begin(Running::nothing);
    // Set before the state, so that a slot on stateChanged() reads the build that belongs to the
    // offer.
    m_availableBuild = mac.build;
    setState(State::available(mac.version, mac.url, *mac.sha256));
    // With 41 recorded as seen, an offer of 42 raises the flag; once markUpdateSeen() has stored
    // 42, the same announcement no longer does.
    if (seenBuild() < mac.build)
        setHasUnseenUpdate(true);
}

void DesktopUpdateService::checkForUpdates()
{
    if (isAppStoreBuild()) {
        openAppStoreUpdates();
        return;
    }
    const std::optional<QUrl> feed = feedURL();
    if (!feed) {
        // Even this failure supersedes running work; otherwise a download still under way could
        // later overwrite the failed state.
        begin(Running::nothing);
        setState(State::of(State::Kind::failed));
        return;
    }
    const quint64 ticket = begin(Running::check);
    setState(State::of(State::Kind::checking));
    fetchManifest(*feed, ticket);
}

void DesktopUpdateService::downloadUpdate()
{
    if (m_state.kind != State::Kind::available)
        return;
    // A copy is needed because the downloading state set below holds neither the address nor the
    // digest.
    const State offer = m_state;
    const quint64 ticket = begin(Running::download);
    // Lets apply() tell a repeated announcement of this build, which leaves the download running,
    // from one of another build, which supersedes it.
    m_downloadingBuild = m_availableBuild;
    setState(State::downloading(offer.version));
    download(offer.version, offer.url, offer.sha256, ticket);
}

void DesktopUpdateService::markUpdateSeen()
{
    setHasUnseenUpdate(false);
    // The stored number only rises, and nothing is written when no offer has been made and no
    // build was recorded, as both are then 0.
    if (seenBuild() < m_availableBuild)
        m_env.defaults->setValue(QLatin1String(kSeenBuildKey), m_availableBuild);
}

QCoro::Task<> DesktopUpdateService::fetchManifest(QUrl url, quint64 ticket)
{
    // The service may be destroyed while the task is suspended. The pointer is tested before
    // isCurrent(), which reads a member.
    QPointer<DesktopUpdateService> self(this);
    QCoro::Task<Fetched> call = get(url, kManifestTimeoutMs, QString(), kMaxManifestBytes, ticket);
    const Fetched fetched = co_await std::move(call);
    if (!self || !isCurrent(ticket))
        co_return;
    // Work is marked as ended before the state is published, so that a slot on stateChanged()
    // finds isBusy() false. The download does the same at its ends.
    finish(ticket);
    const std::optional<DesktopRelease::Mac> manifest
        = fetched.ok ? decodeJson<DesktopRelease::Mac>(fetched.body) : std::nullopt;
    if (!manifest || !manifest->sha256 || !isAllowedUpdateURL(manifest->urlText)) {
        setState(State::of(State::Kind::failed));
        co_return;
    }
    if (manifest->build > currentBuild()) {
        // Unlike an announcement, a manual check leaves the unseen flag as it is.
        m_availableBuild = manifest->build;
        setState(State::available(manifest->version, manifest->url, *manifest->sha256));
    } else {
        setState(State::of(State::Kind::upToDate));
    }
}

// The parameters are taken by value because the frame outlives the call: downloadUpdate() returns
// while its local copy of the offer is still in use here.
QCoro::Task<> DesktopUpdateService::download(QString version, QUrl url, QString sha256, quint64 ticket)
{
    QPointer<DesktopUpdateService> self(this);
    // A folder of this download's own inside the private staging folder:
    // nobody else can prepare or change what is verified there.
    const std::optional<StagingFolder::DownloadFolder> folder
        = StagingFolder::createDownloadFolder(privateStagingFolder());
    if (!folder) {
        finish(ticket);
        if (isCurrent(ticket))
            setState(State::of(State::Kind::failed));
        co_return;
    }
    const QString downloaded = QDir(folder->path()).filePath(QStringLiteral("download.part"));
    const QString staged = QDir(folder->path()).filePath(imageFileName(version));
    const SigningPolicy policy = m_settings.signingPolicy();

    // The limit of 0 has no effect here, since get() applies it only to a body kept in memory.
    QCoro::Task<Fetched> call = get(url, kDownloadTimeoutMs, downloaded, 0, ticket);
    const Fetched fetched = co_await std::move(call);
    if (!self || !isCurrent(ticket)) {
        // The folder object lives in this frame, so it can be removed even when the service is
        // gone.
        folder->remove();
        co_return;
    }
    // Only for use directly after the tests of self and ticket, as it changes members and
    // publishes a state.
    auto fail = [&] {
        finish(ticket);
        folder->remove();
        setState(State::of(State::Kind::failed));
    };
    // A successful fetch has flushed and closed the file, so the complete image is what gets
    // renamed.
    if (!fetched.ok || !QFile::rename(downloaded, staged)) {
        fail();
        co_return;
    }

    QFuture<std::optional<UpdateVerificationError>> verification = verifyInBackground(staged, sha256, policy);
    const std::optional<UpdateVerificationError> refusal = co_await verification;
    // A superseded download still waits for its verification, so the folder is not removed while
    // the worker reads from it.
    if (!self || !isCurrent(ticket)) {
        folder->remove();
        co_return;
    }
    if (refusal) {
        finish(ticket);
        folder->remove();
        setState(State::refused(message(*refusal)));
        co_return;
    }
    // Asked for only now, so that the destination folder is not made for an image that failed its
    // verification.
    const std::optional<Destination> destination = this->destination(version);
    // QFile::rename() does not overwrite, so an image left there by an earlier download of this
    // version has to go first.
    if (destination)
        removeIfPresent(destination->path);
    if (!destination || !QFile::rename(staged, destination->path)) {
        fail();
        co_return;
    }
    finish(ticket);
    folder->remove();
    setState(State::verified(version, destination->path, destination->inDownloadsFolder));
}

QCoro::Task<DesktopUpdateService::Fetched> DesktopUpdateService::get(QUrl url, int idleTimeoutMs, QString sinkPath,
                                                                     qint64 maxBytes, quint64 ticket)
{
    QPointer<DesktopUpdateService> self(this);
    // Copied out of the member so that the callbacks below capture the clock and not the service.
    Clock *clock = m_env.clock;
    Fetched result;
    std::unique_ptr<QFile> sink;
    std::shared_ptr<CallProgress> progress;
    QNetworkReply *reply = nullptr;
    std::unique_ptr<QObject> watchContext;
    std::optional<OwnedCoroutine> watch;
    // Hop 0 is the original request, so at most 11 requests go out for 10 redirects. Each hop has
    // its own reply, progress record and watch.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        if (!sinkPath.isEmpty()) {
            sink = std::make_unique<QFile>(sinkPath);
            // Truncating on each hop makes the file start empty for the answer that is finally
            // stored.
            if (!sink->open(QIODevice::WriteOnly | QIODevice::Truncate))
                co_return result;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // Qt's own timeout is switched off; watchIdle() measures the silence on the service's
        // clock instead.
        request.setTransferTimeout(0);
        request.setSslConfiguration(m_env.tls ? *m_env.tls : ServerTrust::sslConfiguration());

        progress = std::make_shared<CallProgress>();
        progress->lastActivity = clock->monotonic();
        reply = m_nam->get(request);
        // Lets begin() abort this call when newer work starts.
        m_reply = reply;
        QFile *file = sink.get();
        connect(reply, &QNetworkReply::readyRead, reply, [reply, progress, file, maxBytes, clock] {
            progress->lastActivity = clock->monotonic();
            const QByteArray chunk = reply->readAll();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status < 200 || status > 299 || progress->failed)
                return; // the body of a redirect or of an error
            // The size is tested before the chunk is added. With a limit of 1048576 and 1048000
            // bytes held, a chunk of 576 bytes is kept and one of 577 ends the call. For a file, a
            // short write, as on a full disk, ends it likewise.
            const bool stored
                = file ? file->write(chunk) == chunk.size() : progress->body.size() + chunk.size() <= maxBytes;
            if (!stored) {
                progress->failed = true;
                reply->abort();
            } else if (!file) {
                progress->body += chunk;
            }
        });
        // Headers, progress and the TLS handshake count as activity too. The limit thus bounds
        // silence and not the whole duration: a download may last far longer than 300 seconds as
        // long as something keeps arriving.
        auto activity = [progress, clock] { progress->lastActivity = clock->monotonic(); };
        connect(reply, &QNetworkReply::metaDataChanged, reply, activity);
        connect(reply, &QNetworkReply::downloadProgress, reply, activity);
        connect(reply, &QNetworkReply::encrypted, reply, activity);
        watchContext = std::make_unique<QObject>();
        watch.emplace(watchIdle(clock, watchContext.get(), reply, progress, idleTimeoutMs));

        FinishedAwaiter<QNetworkReply> finished(reply);
        co_await finished;
        watchContext.reset(); // the watch is never resumed again...
        watch.reset(); // ...so its frame can go
        // Without the service its network manager is gone as well, and the reply may have gone
        // with it, so neither may be touched.
        if (!self)
            co_return result;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QNetworkReply::NetworkError error = reply->error();
        const QString location = QString::fromUtf8(reply->rawHeader("Location"));
        // Newer work may already have put its own reply here, which must not be cleared.
        if (m_reply == reply)
            m_reply = nullptr;
        reply->deleteLater();
        if (!isCurrent(ticket) || progress->failed || progress->timedOut)
            co_return result;

        // 304 is no redirect; it falls through to the status test below and counts as a failure.
        if (status >= 300 && status <= 399 && status != 304) {
            // Every hop must itself be an allowed address. A reference
            // without scheme and host stays on the allowed host.
            const QUrl reference(location, QUrl::StrictMode);
            const bool relative = !location.isEmpty() && reference.isValid() && reference.scheme().isEmpty()
                && !location.startsWith(QLatin1String("//"));
            if (!relative && !isAllowedUpdateURL(location))
                co_return result;
            url = url.resolved(reference);
            continue;
        }
        if (error != QNetworkReply::NoError || status < 200 || status > 299)
            co_return result;
        if (sink) {
            // Buffered data reaches the file here, so a write error that shows only now still
            // prevents ok from being set.
            if (!sink->flush())
                co_return result;
            sink->close();
        }
        result.ok = true;
        result.body = std::move(progress->body);
        co_return result;
    }
    co_return result; // too many redirects
}

} // namespace qbk
