#pragma once

#include <QString>

// The hardware address that marks the records this machine wrote.
namespace MacAddress {

// $OMBREL_MAC_ADDRESS when set; else the address of the first Ethernet-type
// interface found in /sys/class/net; else the empty string.
QString current();

// The address of the first Ethernet-type interface under a sysfs "net" folder:
// lower case, colon separated, 17 characters. Physical devices come before
// virtual ones, then interfaces in the order the kernel made them. Interfaces
// without an address (all zero) are passed over. Empty when there is none.
QString fromSysfs(const QString& netDir);

} // namespace MacAddress
