/*
 * Runs the shared Appearance against a settings portal that the test itself serves on the session
 * bus, and checks which colour scheme it settles on. A change travels as a D-Bus signal from a
 * second connection, so the tests poll until it has been heard. The Appearance and the portal
 * object keep their state between tests: initTestCase has to serve the portal before the first
 * read.
 */
#include "support/test_main.h"
#include "views/appearance.h"
#include "views/palette.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QWidget>

using namespace qbk;

namespace {
// Stands in for the desktop portal's Settings interface on the test's
// private session bus.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Unsigned, so the reply and the signal both carry the D-Bus type u.
    uint value = 1; // prefer dark
    int reads = 0;

    // A connection of its own, as a separate portal process would have.
    static QDBusConnection bus()
    {
        // Asking again for the same name returns the connection already open, so signals leave
        // from the one that owns the service name.
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    }

    void change(uint v)
    {
        // Stored before the signal goes out, so a Read made in answer to it gets the new value.
        value = v;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        // The value sits in a single variant here, one layer less than in Read's reply.
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(v)));
        bus().send(signal);
    }

public Q_SLOTS:
    // Read answers the value wrapped in one variant more, as the portal does.
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        ++reads;
        if (ns != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant(QString()));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value))));
    }
};

// Counts its paint events and draws nothing.
class Painted : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};
} // namespace

class TestAppearance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void portalValues();
    void followsThePortal();
    void overrideWins();
    void noPreferenceFallsBackToThePalette();

private:
    FakePortal m_portal;
};

void TestAppearance::initTestCase()
{
    QDBusConnection bus = FakePortal::bus();
    QVERIFY(bus.isConnected());
    // The object comes before the service name, so whoever sees the name finds the object in
    // place.
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &m_portal,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
}

void TestAppearance::portalValues()
{
    // Only 1 and 2 name a scheme; 0 and an unknown number such as 7 give no value.
    QCOMPARE(Appearance::schemeFromPortalValue(0), std::optional<ColorScheme>());
    QCOMPARE(Appearance::schemeFromPortalValue(1), std::optional(ColorScheme::dark));
    QCOMPARE(Appearance::schemeFromPortalValue(2), std::optional(ColorScheme::light));
    QCOMPARE(Appearance::schemeFromPortalValue(7), std::optional<ColorScheme>());
}

void TestAppearance::followsThePortal()
{
    Appearance &appearance = Appearance::shared(); // reads the portal now
    QTRY_COMPARE(appearance.scheme(), ColorScheme::dark);
    QVERIFY(m_portal.reads >= 1);
    QCOMPARE(Palette::ink().resolve().name(), QStringLiteral("#f3efe6"));

    Painted widget;
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // Taken after exposure, so the check below needs a paint later than this.
    const int before = widget.paints;
    m_portal.change(2);
    QTRY_COMPARE(appearance.scheme(), ColorScheme::light);
    QCOMPARE(Palette::ink().resolve().name(), QStringLiteral("#1a1206"));
    // A switch repaints what is on screen.
    QTRY_VERIFY(widget.paints > before);
}

void TestAppearance::overrideWins()
{
    Appearance &appearance = Appearance::shared();
    m_portal.change(1);
    QTRY_COMPARE(appearance.portalScheme(), std::optional(ColorScheme::dark));
    appearance.setOverride(ColorScheme::dark);
    QCOMPARE(appearance.scheme(), ColorScheme::dark);
    // The portal turns light while the override holds: heard, not followed.
    m_portal.change(2);
    // Waiting here matters: scheme() is expected not to move, so its check would also pass before
    // the signal arrived.
    QTRY_COMPARE(appearance.portalScheme(), std::optional(ColorScheme::light));
    QCOMPARE(appearance.scheme(), ColorScheme::dark);
    // Lifting the override applies the light value heard meanwhile, at once and without a new
    // signal.
    appearance.setOverride(std::nullopt);
    QCOMPARE(appearance.scheme(), ColorScheme::light);
}

void TestAppearance::noPreferenceFallsBackToThePalette()
{
    Appearance &appearance = Appearance::shared();
    m_portal.change(0);
    QTRY_COMPARE(appearance.portalScheme(), std::optional<ColorScheme>());
    // The offscreen platform's palette has a light window colour.
    QCOMPARE(appearance.scheme(), ColorScheme::light);
    // Only the window colour changes, and that alone turns the scheme.
    QPalette dark = QGuiApplication::palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    QGuiApplication::setPalette(dark);
    QTRY_COMPARE(appearance.scheme(), ColorScheme::dark);
}

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
