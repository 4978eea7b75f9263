/*
 * Prepares a benchmark process for the offscreen platform in two steps around the platform's
 * creation. The first may set an environment variable the toolkit reads at start-up; the second
 * puts a filter in front of the message handler then installed, which the filter calls for what it
 * lets through.
 */
#include "bench/app/offscreen_toolkit.h"

#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <string>

namespace pivora::bench {
namespace {

QtMessageHandler g_toolkitMessages = nullptr;

void quieterToolkit(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QStringLiteral("does not support raise()")) ||
        message.contains(QStringLiteral("does not support propagateSizeHints()")))
        return;
    if (g_toolkitMessages) g_toolkitMessages(type, context, message);
}

}  // namespace

std::filesystem::path usePrivateRuntimeFolder() {
    if (std::getenv("XDG_RUNTIME_DIR")) return {};
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "pivora-bench-runtime-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    return pattern;
}

void quietOffscreenNotes() { g_toolkitMessages = qInstallMessageHandler(quieterToolkit); }

}  // namespace pivora::bench
