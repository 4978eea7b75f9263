#pragma once
// The shared temporary folder and whole-file reads and writes, in the
// namespace of the preferences, localization and archive tests.
#include <string_view>

#include "core/text.h"
#include "tests/support/files.h"

namespace pivora::test {

using testing::fileText;
using testing::TemporaryFolder;
using testing::writeBytes;

inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace pivora::test
