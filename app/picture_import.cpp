#include "app/picture_import.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/ids.h"
#include "pack/pack_project.h"
#include "platform/folders.h"
#include "platform/windows.h"
#include "work/work_pool.h"

namespace pivora {

struct PictureDecoding::Shared {
    std::vector<std::u16string> paths;
    std::mutex mutex;
    std::condition_variable room;  // a file may be started
    std::vector<std::optional<DecodedPicture>> results;
    std::size_t taken = 0;  // files the program has taken
    std::size_t ahead = 1;  // how far the decoding may run ahead of the program
    bool stopped = false;
    std::atomic<bool> cancel{false};  // raised by stop(): pictures being decoded stop too
    std::unique_ptr<WorkRun> run;  // one task a file, on the pool's threads
};

PictureDecoding::PictureDecoding(std::vector<std::u16string> paths, int threads) : shared_(std::make_shared<Shared>()) {
    Shared& s = *shared_;
    s.paths = std::move(paths);
    s.results.resize(s.paths.size());
    const int count = workThreadCount(threads, s.paths.size());
    // A picture decoded ahead waits in memory; as many as there are threads
    // keeps every core busy while the program takes them one by one.
    s.ahead = static_cast<std::size_t>(count);
    // A file left after stop() is not decoded.
    std::vector<WorkTask> tasks(s.paths.size(), WorkTask{{}, {}, 0, TaskGate::NoPause});
    s.run = std::make_unique<WorkRun>(std::move(tasks), StepHooks{}, [&s](int file) {
        decodeFile(s, static_cast<std::size_t>(file));
        return true;
    });
    if (s.run->start(count) == 0) {
        // No thread could start: the files are decoded here and now.
        s.ahead = s.paths.size();
        s.run->wait();
    }
}

PictureDecoding::~PictureDecoding() {
    stop();
    shared_->run.reset();  // waits for the threads
}

void PictureDecoding::decodeFile(Shared& s, std::size_t index) {
    {
        std::unique_lock lock(s.mutex);
        s.room.wait(lock, [&] { return s.stopped || index < s.taken + s.ahead; });
        if (s.stopped) return;
    }
    DecodedPicture decoded = decodePictureFile(filesystemPath(s.paths[index]), kPackPictureSize, &s.cancel);
    {
        std::lock_guard lock(s.mutex);
        s.results[index] = std::move(decoded);
    }
    postEvent(windowEvent(kMainWindow, EventKind::PicturesDecoded));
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
    shared_->cancel = true;
    shared_->room.notify_all();
    if (shared_->run) shared_->run->stop();
}

}  // namespace pivora
