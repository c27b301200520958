// The live lines a person sees as the plug-in reports changes: an account's state and own status,
// and contacts coming online, changing status or changing their display name, e.g.
// "[1] bob@example.com is now BSY (Bob)". Property writes that change nothing visible give none.
#pragma once

#include <optional>
#include <string>

#include "HandleBook.h"
#include "PropertyStore.h"

namespace kivhost {

// `previous` is the value before the write; `properties` already holds the new one. An account
// that ends while signing in is shown as a failed sign-in, with `failure` as the reason when
// there is one.
std::optional<std::string> DescribeChange(const PropertyWrite& write, const std::optional<PropertyValue>& previous,
                                          const PropertyStore& properties, const HandleBook& book,
                                          const std::string& failure);

}  // namespace kivhost
