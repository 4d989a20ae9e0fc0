/*
 * Finds the machine's hardware address by scanning the kernel's sysfs network folder, unless an
 * environment variable supplies it. Each interface folder is read for its type, address and index.
 * Ethernet-type interfaces with a nonzero address become candidates, ranked physical before
 * virtual and then by lowest index.
 */
#include "MacAddress.h"

#include "core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <vector>

namespace MacAddress {

namespace {

constexpr int kArphrdEther = 1; // the kernel's interface type for Ethernet

QString readLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 256 bytes of the first line are read; every file read here holds a single short
    // value.
    return QString::fromLatin1(file.readLine(256)).trimmed();
}

} // namespace

QString fromSysfs(const QString& netDir)
{
    static const QRegularExpression macPattern(QStringLiteral("^[0-9a-f]{2}(:[0-9a-f]{2}){5}$"));
    struct Candidate
    {
        bool physical;
        int ifindex;
        QString address;
    };
    std::vector<Candidate> candidates;

    const QDir dir(netDir);
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        const QString base = dir.filePath(name);
        bool typeOk = false;
        // An interface is skipped when its type does not parse or is not Ethernet.
        if (readLine(base + QStringLiteral("/type")).toInt(&typeOk) != kArphrdEther || !typeOk)
            continue;
        const QString address = readLine(base + QStringLiteral("/address")).toLower();
        // The pattern accepts only lower-case hex, which is why the address is lowered first; an
        // all-zero address is skipped.
        if (!macPattern.match(address).hasMatch() || address == QLatin1String("00:00:00:00:00:00"))
            continue;
        bool indexOk = false;
        int ifindex = readLine(base + QStringLiteral("/ifindex")).toInt(&indexOk);
        // An unreadable index ranks the interface last among those of the same kind.
        if (!indexOk)
            ifindex = INT_MAX;
        // An interface counts as physical when its folder has a device entry.
        const bool physical = QFileInfo::exists(base + QStringLiteral("/device"));
        candidates.push_back({physical, ifindex, address});
    }
    if (candidates.empty())
        return {};
    // Physical interfaces come before virtual ones, then lower indexes win; for example, a virtual
    // bridge at index 2 and a physical card at index 3 yield the card.
    auto best = std::min_element(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.physical != b.physical)
            return a.physical;
        return a.ifindex < b.ifindex;
    });
    return best->address;
}

QString current()
{
    // A variable that is set but empty still takes precedence and yields an empty address.
    if (qEnvironmentVariableIsSet("OMBREL_MAC_ADDRESS"))
        return qEnvironmentVariable("OMBREL_MAC_ADDRESS");
    const QString address = fromSysfs(QStringLiteral("/sys/class/net"));
    // The failure is only logged, and callers receive the empty string.
    if (address.isEmpty())
        OMB_LOG("获取MAC地址失败");
    return address;
}

} // namespace MacAddress
