#pragma once

// Recording fakes of the services the store drives. Build a FakeStoreServices
// in the test, hand `services()` to the store, then look at what each fake
// was told.

#include "model/desktop_release.h"
#include "model/signal.h"
#include "platform/login_item.h"
#include "platform/testing/fake_login_item.h"
#include "store/store_services.h"

#include <QList>
#include <QStringList>

namespace qbk::test {

class FakeCrashReporter final : public CrashReporterService {
public:
    void start() override;
    void setSender(CrashReportSender sender) override;
    void clearSender() override;
    QCoro::Task<> flushQueue() override;
    void noteActiveQueueNotes(const QList<Signal> &oldSignals, const QList<Signal> &newSignals) override;
    void replaceActiveQueueNotes(const QList<Signal> &signalList) override;
    void resetActiveQueueNotes(const QList<Signal> &signalList) override;

    // Every call by name, in order ("start", "setSender", "clearSender",
    // "flushQueue", "noteActiveQueueNotes", "replaceActiveQueueNotes",
    // "resetActiveQueueNotes").
    QStringList calls;
    int startCount = 0;
    CrashReportSender sender;
    // Reports waiting for the sender; flushQueue() hands them all over and
    // drops them only when all were accepted.
    QList<QByteArray> queued;
    QList<CrashUploadResult> uploadResults;
    QList<QPair<QList<Signal>, QList<Signal>>> noted;
    QList<QList<Signal>> replaced;
    QList<QList<Signal>> reset;
};

class FakeCrashContext final : public CrashContextService {
public:
    struct Write {
        QString screen;
        QDateTime launchedAt;
        bool paired = false;
    };

    void writeContext(const QString &screen, const QDateTime &launchedAt, bool paired) override;
    QString lastScreen() const override { return m_screen; }
    QDateTime lastLaunchedAt() const override { return m_launchedAt; }
    bool lastPaired() const override { return m_paired; }

    QList<Write> writes;

private:
    QString m_screen = QStringLiteral("unknown");
    QDateTime m_launchedAt = QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC);
    bool m_paired = false;
};

class FakeNoteRegistry final : public NoteRegistryService {
public:
    struct Call {
        Call(QString operation, QStringList notes = {}, QString source = {}, ShownNoteChange change = {})
            : operation(std::move(operation)), notes(std::move(notes)), source(std::move(source)),
              change(std::move(change))
        { }

        QString operation; // "appendHistory", "replace", "applyChange", "retire", "clearSendingNote"
        QStringList notes;
        QString source;
        ShownNoteChange change; // applyChange

        bool operator==(const Call &) const = default;
    };

    void appendHistory(const QStringList &notes, const QString &source) override;
    void replace(const QStringList &notes, const QString &source) override;
    void applyChange(const ShownNoteChange &change, const QString &source) override;
    void retire(const QString &source) override;
    void clearSendingNote() override;

    QList<Call> calls;
};

class FakeUpdateService final : public UpdateService {
public:
    void apply(const DesktopRelease &release) override { applied.append(release); }
    QList<DesktopRelease> applied;
};

class FakeMainWindow final : public MainWindowService {
public:
    void show(AppStore *store) override { shown.append(store); }
    QList<AppStore *> shown;
};

struct FakeStoreServices {
    FakeCrashReporter crashReporter;
    FakeCrashContext crashContext;
    FakeNoteRegistry noteRegistry;
    FakeUpdateService updates;
    FakeMainWindow mainWindow;
    FakeLoginItem loginItem;
    // Not a fake: a test that needs power-off sets its monitor here (a
    // LogindPowerOffMonitor on the test bus with a FakeLogind).
    PowerOffMonitor *powerOff = nullptr;

    // All fakes and `powerOff`.
    StoreServices services();
};

} // namespace qbk::test
