#include "app/picture_import.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/ids.h"
#include "pack/pack_project.h"
#include "platform/folders.h"
#include "platform/windows.h"

namespace pivora {

struct PictureDecoding::Shared {
    std::vector<std::u16string> paths;
    std::mutex mutex;
    std::condition_variable room;  // a file may be started
    std::vector<std::optional<DecodedPicture>> results;
    std::size_t started = 0;  // files handed to a worker
    std::size_t taken = 0;    // files the program has taken
    std::size_t ahead = 1;    // how far the workers may run ahead of the program
    bool stopped = false;
    std::vector<std::thread> workers;
};

PictureDecoding::PictureDecoding(std::vector<std::u16string> paths, int threads) : shared_(std::make_shared<Shared>()) {
    Shared& s = *shared_;
    s.paths = std::move(paths);
    s.results.resize(s.paths.size());
    std::size_t count = threads > 0 ? static_cast<std::size_t>(threads) : std::max(1u, std::thread::hardware_concurrency());
    count = std::min(count, s.paths.size());
    // A picture decoded ahead waits in memory; as many as there are workers
    // keeps every core busy while the program takes them one by one.
    s.ahead = std::max<std::size_t>(count, 1);
    for (std::size_t i = 0; i < count; ++i) s.workers.emplace_back([&s] { decodeFiles(s); });
}

PictureDecoding::~PictureDecoding() {
    stop();
    for (std::thread& t : shared_->workers) t.join();
}

void PictureDecoding::decodeFiles(Shared& s) {
    for (;;) {
        std::size_t index;
        {
            std::unique_lock lock(s.mutex);
            s.room.wait(lock, [&] { return s.stopped || s.started >= s.paths.size() || s.started < s.taken + s.ahead; });
            if (s.stopped || s.started >= s.paths.size()) return;
            index = s.started++;
        }
        DecodedPicture decoded = decodePictureFile(filesystemPath(s.paths[index]), kPackPictureSize);
        {
            std::lock_guard lock(s.mutex);
            s.results[index] = std::move(decoded);
        }
        postEvent(windowEvent(kMainWindow, EventKind::PicturesDecoded));
    }
}

std::optional<DecodedPicture> PictureDecoding::takeNext() {
    Shared& s = *shared_;
    std::optional<DecodedPicture> next;
    {
        std::lock_guard lock(s.mutex);
        if (taken_ >= s.results.size() || !s.results[taken_]) return std::nullopt;
        next = std::move(s.results[taken_]);
        s.results[taken_].reset();
        s.taken = ++taken_;
    }
    s.room.notify_all();
    return next;
}

const std::u16string& PictureDecoding::lastPath() const { return shared_->paths[taken_ - 1]; }

bool PictureDecoding::done() const { return taken_ >= shared_->paths.size(); }

void PictureDecoding::stop() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopped = true;
    }
    shared_->room.notify_all();
}

}  // namespace pivora
