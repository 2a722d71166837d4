#pragma once

#include "tools/content-server/Catalog.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace contentserver {

// Makes the media files the catalog's URLs point at, lazily and once:
// pictures are drawn per asset id, tracks and videos are encoded by ffmpeg
// once per distinct set of parameters. Files live in one folder under names
// the generator chooses, so no request text ever becomes a path.
class MediaGenerator {
public:
    struct File {
        enum class Status { Ready, Unavailable, Failed };
        Status status = Status::Failed;
        std::string path;          // when Ready
        std::string contentType;   // "image/png", "audio/mpeg", "video/mp4"
    };

    // `directory` empty: defaultDirectory(). `ffmpeg` is looked up in PATH
    // unless it holds a slash. `log` gets one line per file made or failed.
    MediaGenerator(std::string directory, std::string ffmpeg = "ffmpeg",
                   std::function<void(const std::string&)> log = {});

    // The file for an asset, made first if needed. Unavailable: tracks and
    // videos when ffmpeg cannot be run; Failed: the file could not be made.
    File file(const MediaAsset& asset);

    const std::string& directory() const { return directory_; }

    // $XDG_CACHE_HOME/zelvo-content-server, else /tmp/zelvo-content-server-media.
    static std::string defaultDirectory();

    // A PNG picture: a diagonal gradient in colours chosen by the id, with the
    // kind and id written across it.
    static std::string renderPng(MediaKind kind, std::int64_t id, int width, int height);

    // Runs a program with these arguments (argv[0] is the program), its
    // standard streams on /dev/null. The exit status; 127 when it could not
    // be started; -1 when it died of a signal or fork failed.
    static int runProgram(const std::vector<std::string>& argv);

private:
    std::string fileName(const MediaAsset& asset) const;
    bool make(const MediaAsset& asset, const std::string& path, bool& unavailable);
    bool encode(std::vector<std::string> arguments, const std::string& path, bool& unavailable);
    std::shared_ptr<std::mutex> lockFor(const std::string& name);
    void log(const std::string& line) const;

    std::string directory_;
    std::string ffmpeg_;
    std::function<void(const std::string&)> log_;

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<std::mutex>> fileLocks_;
    std::set<std::string> failed_;
    bool ffmpegMissing_ = false;
};

} // namespace contentserver
