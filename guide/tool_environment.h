#pragma once
// What the guide tools set up before the toolkit starts.
#include <QString>

namespace pivora::guide {

// A fresh folder only this process may enter (mode 0700), made the toolkit's
// runtime folder (XDG_RUNTIME_DIR) so that it has nothing to complain about
// on a build machine without a session; removed with the object.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder();
    ~PrivateRuntimeFolder();
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

    const QString& path() const { return path_; }

private:
    QString path_;
};

}  // namespace pivora::guide
