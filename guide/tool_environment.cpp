/*
 * Makes a per-process folder under the temporary directory and points XDG_RUNTIME_DIR at it;
 * destruction deletes the folder but leaves the variable set.
 */
#include "guide/tool_environment.h"

#include <QCoreApplication>

#include <filesystem>
#include <string>

namespace pivora::guide {

PrivateRuntimeFolder::PrivateRuntimeFolder() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("pivora-guide-runtime-" + std::to_string(QCoreApplication::applicationPid()));
    std::error_code ignored;
    // Process ids are reused, so a folder left by a killed run may bear this name; its contents
    // must go first.
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    path_ = QString::fromStdString(folder.string());
    qputenv("XDG_RUNTIME_DIR", folder.string().c_str());
}

PrivateRuntimeFolder::~PrivateRuntimeFolder() {
    // Filesystem errors land here, since an exception leaving a destructor would terminate the
    // program.
    std::error_code ignored;
    std::filesystem::remove_all(path_.toStdString(), ignored);
}

}  // namespace pivora::guide
