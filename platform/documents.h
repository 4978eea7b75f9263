#pragma once
// Hands a document or a web address to the desktop's default handler.
#include <string_view>

namespace pivora {

// A text holding "://" is a web address (only http and https are handed on),
// anything else a local file path. Returns at once without waiting for the
// handler; false when nothing could be started.
bool openDocument(std::u16string_view pathOrAddress);

}  // namespace pivora
