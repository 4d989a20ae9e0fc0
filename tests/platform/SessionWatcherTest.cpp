/*
 * Drives DBusSessionWatcher over a private D-Bus daemon that plays both the session bus and the
 * system bus. FakeLogind answers GetSessionByPID, so the watcher first learns its own logind
 * session and emits logindSessionKnown; only after that are case signals sent. Each Signal case is
 * emitted from a connection that owns the named well-known service. The watcher must emit
 * sessionLocked exactly once for the signals marked as locking and never for the others. The
 * impostor, other-session and false-argument cases show that it checks the sender's name, the
 * object path and the argument, not just interface and member.
 */
#include "platform/SessionWatcher.h"
#include "support/PrivateBus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The path FakeLogind hands out as this process's session; the Lock cases are judged against it,
// so _31 matches and _42 does not.
const QString kOwnSession = QStringLiteral("/org/freedesktop/login1/session/_31");

// logind's manager as far as the watcher asks it: this process's session.
class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Records the pid the watcher passed, so the test can check that it asked about its own
    // process.
    quint32 askedPid = 0;
public slots:
    QDBusObjectPath GetSessionByPID(quint32 pid)
    {
        askedPid = pid;
        return QDBusObjectPath(kOwnSession);
    }
};

// One parameter case: which service, path, interface and member the signal uses, what it carries,
// and whether the watcher must report a lock.
struct Signal
{
    const char* what;
    const char* service; // the well-known name the sender owns
    const char* path;
    const char* interface;
    const char* member;
    QVariantList arguments;
    bool locks;
};

// The case's words name the test.
void PrintTo(const Signal& signal, std::ostream* out)
{
    // Shapes how GoogleTest prints the parameter: colons and apostrophes are removed and spaces
    // become underscores, so "logind: going to sleep" prints as logind_going_to_sleep.
    QString name = QString::fromLatin1(signal.what);
    name.remove(QRegularExpression(QStringLiteral("[:']"))).replace(QLatin1Char(' '), QLatin1Char('_'));
    *out << name.toStdString();
}

class SessionWatcherTest : public ::testing::TestWithParam<Signal>
{
};

} // namespace

TEST_P(SessionWatcherTest, LocksOnlyOnTheSignalsThatMeanTheSessionLocks)
{
    PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << qPrintable(bus.why());
    const Signal& signal = GetParam();

    QDBusConnection logindBus = bus.connection(QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1"));
    FakeLogind logind;
    ASSERT_TRUE(logindBus.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                         QDBusConnection::ExportAllSlots));
    // The same private bus plays both the session and the system bus.
    DBusSessionWatcher watcher(bus.connection(QStringLiteral("session")), bus.connection(QStringLiteral("system")));
    bool known = false;
    QObject::connect(&watcher, &DBusSessionWatcher::logindSessionKnown, [&] { known = true; });
    // The Lock cases depend on the session path, so nothing is sent until the watcher has it.
    ASSERT_TRUE(waitUntil([&] { return known; }));
    EXPECT_EQ(logind.askedPid, quint32(::getpid()));
    EXPECT_EQ(watcher.logindSession(), kOwnSession);

    QStringList reasons;
    QObject::connect(&watcher, &SessionWatcher::sessionLocked, [&](const QString& reason) { reasons.append(reason); });
    // logind's signals must come from the connection that already owns org.freedesktop.login1.
    // Every other case gets a fresh connection that owns its own service, including the
    // impostor's.
    QDBusConnection sender = QString::fromLatin1(signal.service) == QLatin1String("org.freedesktop.login1")
                                 ? logindBus
                                 : bus.connection(QStringLiteral("sender"), QString::fromLatin1(signal.service));
    QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(signal.path),
                                                      QString::fromLatin1(signal.interface),
                                                      QString::fromLatin1(signal.member));
    message.setArguments(signal.arguments);
    ASSERT_TRUE(sender.send(message));
    // A signal that should lock is waited for; one that should not is given
    // half a second to do harm.
    waitUntil([&] { return !reasons.isEmpty(); }, signal.locks ? 3000 : 500);

    // For a case that must not lock, this runs only after the full 500 ms, so any report arriving
    // within that time is caught.
    EXPECT_EQ(reasons.size(), signal.locks ? 1 : 0) << signal.what;
}

// Tests are named by index, so they run as /0 through /8 in the order listed.
INSTANTIATE_TEST_SUITE_P(
    Signals, SessionWatcherTest,
    ::testing::Values(
        Signal{"freedesktop screen saver starts", "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
               "org.freedesktop.ScreenSaver", "ActiveChanged", {true}, true},
        Signal{"KDE's path of the screen saver", "org.freedesktop.ScreenSaver", "/ScreenSaver",
               "org.freedesktop.ScreenSaver", "ActiveChanged", {true}, true},
        Signal{"screen saver ends", "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
               "org.freedesktop.ScreenSaver", "ActiveChanged", {false}, false},
        Signal{"GNOME screen saver starts", "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
               "org.gnome.ScreenSaver", "ActiveChanged", {true}, true},
        Signal{"someone else pretends to be the screen saver", "org.example.Impostor",
               "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {true}, false},
        Signal{"logind: this session locks", "org.freedesktop.login1", "/org/freedesktop/login1/session/_31",
               "org.freedesktop.login1.Session", "Lock", {}, true},
        Signal{"logind: another user's session locks", "org.freedesktop.login1",
               "/org/freedesktop/login1/session/_42", "org.freedesktop.login1.Session", "Lock", {}, false},
        Signal{"logind: going to sleep", "org.freedesktop.login1", "/org/freedesktop/login1",
               "org.freedesktop.login1.Manager", "PrepareForSleep", {true}, true},
        Signal{"logind: waking up", "org.freedesktop.login1", "/org/freedesktop/login1",
               "org.freedesktop.login1.Manager", "PrepareForSleep", {false}, false}),
    [](const ::testing::TestParamInfo<Signal>& info) { return std::to_string(info.index); });

TEST(SessionWatcher, WithoutBusesItListensToNothingAndDoesNotFail)
{
    // Connections under a name that was never opened are not connected. The watcher must still
    // construct, and it reports no session.
    DBusSessionWatcher watcher(QDBusConnection(QStringLiteral("none")), QDBusConnection(QStringLiteral("none")));
    EXPECT_TRUE(watcher.logindSession().isEmpty());
}

#include "SessionWatcherTest.moc"
