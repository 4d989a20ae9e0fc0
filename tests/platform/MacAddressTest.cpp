/*
 * Tests MacAddress::fromSysfs against a fake sysfs net tree built by addInterface, and current()
 * against the OMBREL_MAC_ADDRESS override. Each interface folder holds type, address and ifindex
 * files, and a device subfolder marks the interface as physical. The expectations show the order
 * of choice: physical type-1 interfaces first, then non-physical ones. The 00:00:00:00:00:00
 * address and malformed addresses are skipped, and the result is lower case. A tree with no
 * suitable interface, or no tree at all, yields an empty string.
 */
#include "platform/MacAddress.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

void addInterface(const QString& net, const QString& name, int type, const QByteArray& address, int ifindex,
                  bool physical)
{
    const QString dir = net + QLatin1Char('/') + name;
    TestFiles::write(dir + QStringLiteral("/type"), QByteArray::number(type) + '\n');
    TestFiles::write(dir + QStringLiteral("/address"), address + '\n');
    TestFiles::write(dir + QStringLiteral("/ifindex"), QByteArray::number(ifindex) + '\n');
    if (physical)
        QDir().mkpath(dir + QStringLiteral("/device"));
}

} // namespace

TEST(MacAddress, PicksTheFirstPhysicalEthernetInterface)
{
    TestEnvironment env;
    const QString net = env.root() + QStringLiteral("/net");
    addInterface(net, QStringLiteral("lo"), 772, "00:00:00:00:00:00", 1, false);
    addInterface(net, QStringLiteral("docker0"), 1, "02:42:ac:11:00:01", 2, false);
    addInterface(net, QStringLiteral("wlp2s0"), 1, "A4:5E:60:01:02:03", 4, true);
    addInterface(net, QStringLiteral("enp1s0"), 1, "3C:7C:3F:AA:BB:CC", 3, true);
    addInterface(net, QStringLiteral("tun0"), 65534, "", 5, false);
    // enp1s0 and wlp2s0 are both physical type-1 interfaces. enp1s0 comes first both by name and
    // by ifindex (3 against 4), so this case does not tell which of those orders decides.
    EXPECT_EQ(MacAddress::fromSysfs(net), QStringLiteral("3c:7c:3f:aa:bb:cc"));
}

TEST(MacAddress, FallsBackToVirtualEthernetAndSkipsEmptyAddresses)
{
    TestEnvironment env;
    const QString net = env.root() + QStringLiteral("/net");
    addInterface(net, QStringLiteral("eth0"), 1, "00:00:00:00:00:00", 2, true);
    addInterface(net, QStringLiteral("veth1"), 1, "not an address", 3, false);
    // eth0 is physical but has the zero address, and veth1's address is malformed, so the
    // non-physical br0 is the first usable one.
    addInterface(net, QStringLiteral("br0"), 1, "52:54:00:12:34:56", 4, false);
    EXPECT_EQ(MacAddress::fromSysfs(net), QStringLiteral("52:54:00:12:34:56"));
}

TEST(MacAddress, EmptyWithoutAnEthernetInterface)
{
    TestEnvironment env;
    const QString net = env.root() + QStringLiteral("/net");
    addInterface(net, QStringLiteral("lo"), 772, "00:00:00:00:00:00", 1, false);
    EXPECT_EQ(MacAddress::fromSysfs(net), QString());
    EXPECT_EQ(MacAddress::fromSysfs(env.root() + QStringLiteral("/missing")), QString());
}

TEST(MacAddress, EnvironmentOverridesTheMachine)
{
    TestEnvironment env;
    EXPECT_EQ(MacAddress::current(), QString::fromLatin1(TestEnvironment::kMacAddress));
    env.unset("OMBREL_MAC_ADDRESS");
    const QString address = MacAddress::current();
    // Without the override the real machine decides: either no address, or 17 characters, which is
    // six two-digit hex pairs joined by colons.
    EXPECT_TRUE(address.isEmpty() || address.size() == 17) << address.toStdString();
}
