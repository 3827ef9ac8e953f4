// `endzone --describe`: the registered components and the built-in names, as
// the Markdown of docs/components.md.
#pragma once

#include <string>

namespace endzone {

// Needs a live engine (some components look for it when made).
std::string DescribeText();

}  // namespace endzone
