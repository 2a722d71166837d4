/*
 * Makes placeholder media files on demand and caches them in one folder: PNG photos and artwork
 * drawn with cairo, and MP3 tracks and MP4 videos made by running ffmpeg as a child process.
 * file() first looks for a finished file, then takes a per-name lock from lockFor and checks
 * again. Under mutex_ it reads the shared failure state (failed_ names and the ffmpegMissing_
 * flag) before make() draws or encodes. Every write goes to a temporary name beside the target and
 * is renamed into place, so a cached path always holds a complete file.
 */
#include "tools/content-server/MediaGenerator.h"

#include "tools/content-server/RetryIo.h"

#include <cairo.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace contentserver {

namespace {

constexpr int kPhotoWidth = 320, kPhotoHeight = 240;
constexpr int kArtworkSize = 640;

// Shared by all threads, so concurrent writers in one process get distinct temporary names; the
// pid keeps processes that share the folder apart.
std::atomic<unsigned> gTempCounter{0};

std::string tempPathBeside(const std::string& path)
{
    // For example, "x.png" in process 1234 with the counter at 5 becomes "x.png.part-1234-5".
    return path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(gTempCounter.fetch_add(1));
}

// Writes next to the target and renames over it: a reader never sees half a file.
bool writeFile(const std::string& path, const std::string& bytes)
{
    std::string temp = tempPathBeside(path);
    // O_EXCL makes the open fail rather than reuse an existing file of that name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t written = transferAll(
        bytes.size(), 0, [&](std::size_t at) { return ::write(fd, bytes.data() + at, bytes.size() - at); });
    // The close result counts as well as the byte count, so an error that only shows at close also
    // discards the temporary file.
    bool ok = ::close(fd) == 0 && written == bytes.size();
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

bool isRegularFile(const std::string& path)
{
    struct stat info{};
    // A zero-length file counts as absent, so an empty leftover is made again rather than served.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// A folder we can trust: made if missing, really a folder (not a link), ours.
bool prepareDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    // Creates each ancestor in turn, skipping a leading slash: "/a/b/c" gives mkdir "/a", "/a/b",
    // then "/a/b/c". Errors are ignored because the final lstat decides.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
    struct stat info{};
    // lstat does not follow links, so a link to a folder fails S_ISDIR, and the folder must belong
    // to the effective user.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// cairo's PNG stream callback: appends each chunk to the std::string passed as the closure.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Hue (0-360) to RGB at fixed saturation and value.
void hueColour(double hue, double value, double rgb[3])
{
    // Splits the hue into six 60-degree sectors. Hue 90 at value 1 gives h=1.5, c=0.65, x=0.325,
    // m=0.35, so sector 1 yields (0.675, 1.0, 0.35). fmod wraps hues above 360, such as hue+70.
    double h = std::fmod(hue, 360.0) / 60.0;
    double c = value * 0.65;
    double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double m = value - c;
    double r = 0, g = 0, b = 0;
    // The default case covers sector 5 (300 to 360 degrees).
    switch (static_cast<int>(h)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    rgb[0] = r + m, rgb[1] = g + m, rgb[2] = b + m;
}

} // namespace

MediaGenerator::MediaGenerator(std::string directory, std::string ffmpeg, std::function<void(const std::string&)> log)
    : directory_(directory.empty() ? defaultDirectory() : std::move(directory)), ffmpeg_(std::move(ffmpeg)),
      log_(std::move(log))
{
    // Trailing slashes are stripped so joined paths get a single slash, but a lone "/" is kept.
    while (directory_.size() > 1 && directory_.back() == '/')
        directory_.pop_back();
    if (!prepareDirectory(directory_)) {
        // Someone else's folder (or a link) at the shared default: use a private one.
        std::string pattern = "/tmp/zelvo-content-server-media-XXXXXX";
        // mkdtemp fills in the X's in place and creates the folder with owner-only access.
        if (::mkdtemp(pattern.data())) {
            this->log("media folder " + directory_ + " is not usable; using " + pattern);
            directory_ = pattern;
        }
    }
}

std::string MediaGenerator::defaultDirectory()
{
    // Only an absolute XDG_CACHE_HOME is used; an unset or relative one falls back to /tmp.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return std::string(cache) + "/zelvo-content-server";
    return "/tmp/zelvo-content-server-media";
}

// Each name encodes the parameters its content depends on, so a cached file is reused only when
// they match. Photo id 7 gives "photo-320x240-7.png". Tracks share one file per variant's
// frequency and length, and all videos share one file.
std::string MediaGenerator::fileName(const MediaAsset& asset) const
{
    switch (asset.kind) {
    case MediaKind::Photo:
        return "photo-" + std::to_string(kPhotoWidth) + "x" + std::to_string(kPhotoHeight) + "-" +
               std::to_string(asset.id) + ".png";
    case MediaKind::Artwork:
        // "v2": the label fits the middle of the picture, where lists crop it.
        return "artwork-v2-" + std::to_string(kArtworkSize) + "-" + std::to_string(asset.id) + ".png";
    case MediaKind::Track:
        return "track-sine-" + std::to_string(trackFrequency(asset.variant)) + "hz-" +
               std::to_string(trackSeconds(asset.variant)) + "s-mono-32k.mp3";
    case MediaKind::Video: return "video-testsrc-320x240-15fps-5s.mp4";
    }
    return {};
}

MediaGenerator::File MediaGenerator::file(const MediaAsset& asset)
{
    File result;
    switch (asset.kind) {
    case MediaKind::Photo:
    case MediaKind::Artwork: result.contentType = "image/png"; break;
    case MediaKind::Track: result.contentType = "audio/mpeg"; break;
    case MediaKind::Video: result.contentType = "video/mp4"; break;
    }
    std::string name = fileName(asset);
    std::string path = directory_ + "/" + name;
    // This first check needs no lock.
    if (isRegularFile(path)) {
        result.status = File::Status::Ready;
        result.path = path;
        return result;
    }

    // One maker per file; whoever waited finds it made.
    auto fileLock = lockFor(name);
    std::lock_guard guard(*fileLock);
    // Checked again under the per-name lock: another thread may have finished the file while this
    // one waited.
    if (isRegularFile(path)) {
        result.status = File::Status::Ready;
        result.path = path;
        return result;
    }
    {
        std::lock_guard lock(mutex_);
        bool encoded = asset.kind == MediaKind::Track || asset.kind == MediaKind::Video;
        // Once ffmpeg could not be run, tracks and videos are refused without another attempt.
        // Images are unaffected.
        if (encoded && ffmpegMissing_) {
            result.status = File::Status::Unavailable;
            return result;
        }
        // A name that failed once is never retried for this generator's lifetime.
        if (failed_.count(name)) {
            result.status = File::Status::Failed;
            return result;
        }
    }
    bool unavailable = false;
    // make() runs without mutex_, so only requests for the same name wait. Other files are made in
    // parallel.
    if (make(asset, path, unavailable)) {
        result.status = File::Status::Ready;
        result.path = path;
        log("made " + name);
        return result;
    }
    std::lock_guard lock(mutex_);
    if (unavailable) {
        ffmpegMissing_ = true;
        result.status = File::Status::Unavailable;
        log("cannot run " + ffmpeg_ + "; tracks and videos are unavailable");
    } else {
        failed_.insert(name);
        result.status = File::Status::Failed;
        log("could not make " + name);
    }
    return result;
}

bool MediaGenerator::make(const MediaAsset& asset, const std::string& path, bool& unavailable)
{
    switch (asset.kind) {
    case MediaKind::Photo: {
        std::string png = renderPng(asset.kind, asset.id, kPhotoWidth, kPhotoHeight);
        return !png.empty() && writeFile(path, png);
    }
    case MediaKind::Artwork: {
        std::string png = renderPng(asset.kind, asset.id, kArtworkSize, kArtworkSize);
        return !png.empty() && writeFile(path, png);
    }
    case MediaKind::Track: {
        std::string source = "sine=frequency=" + std::to_string(trackFrequency(asset.variant)) +
                             ":duration=" + std::to_string(trackSeconds(asset.variant));
        return encode({"-f", "lavfi", "-i", source, "-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "32k",
                       "-f", "mp3"},
                      path, unavailable);
    }
    case MediaKind::Video: {
        std::vector<std::string> source{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=15:duration=5"};
        std::vector<std::string> h264 = source;
        h264.insert(h264.end(), {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-movflags",
                                 "+faststart", "-f", "mp4"});
        // Returns here when H.264 succeeded, or when ffmpeg could not be run at all, since a
        // second codec would fail the same way.
        if (encode(h264, path, unavailable) || unavailable)
            return !unavailable && isRegularFile(path);
        // An ffmpeg built without x264: plain MPEG-4 part 2 plays nearly everywhere too.
        std::vector<std::string> mpeg4 = source;
        mpeg4.insert(mpeg4.end(), {"-c:v", "mpeg4", "-q:v", "6", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                                   "-f", "mp4"});
        return encode(mpeg4, path, unavailable);
    }
    }
    return false;
}

bool MediaGenerator::encode(std::vector<std::string> arguments, const std::string& path, bool& unavailable)
{
    std::string temp = tempPathBeside(path);
    // -nostdin keeps ffmpeg off the terminal, and -y lets it overwrite the fresh temporary output
    // path.
    std::vector<std::string> argv{ffmpeg_, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(temp);
    int status = runProgram(argv);
    if (status == 0 && isRegularFile(temp) && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    // runProgram answers 127 when argv is empty or exec failed in the child. That status marks the
    // encoder as not runnable rather than this file as failed.
    unavailable = status == 127;
    return false;
}

int MediaGenerator::runProgram(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return 127;
    // Everything the child needs is made before fork: after it, in a threaded
    // process, only async-signal-safe calls are allowed.
    std::vector<char*> args;
    // The pointers are built before fork. They stay valid in the child because argv is not touched
    // until exec.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const char* devNull = "/dev/null";
    long openMax = ::sysconf(_SC_OPEN_MAX);
    // Upper bound for the fallback close loop, capped at 65536 when sysconf reports no limit or a
    // larger one.
    int lastFd = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The child's stdin, stdout and stderr all go to /dev/null.
        int fd = ::open(devNull, O_RDWR);
        if (fd >= 0) {
            ::dup2(fd, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // The server's sockets stay with the server: a dropped connection
        // must not linger open in an encoder.
        if (::syscall(SYS_close_range, 3u, ~0u, 0) != 0) {
            // Fallback when the close_range system call fails or is unsupported: close every
            // descriptor up to lastFd.
            for (int other = 3; other < lastFd; ++other)
                ::close(other);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // Retries when a signal interrupts the wait; any other error gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child killed by a signal gives -1, which is distinct from the 127 that means "could not
    // run".
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

std::string MediaGenerator::renderPng(MediaKind kind, std::int64_t id, int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    cairo_t* cr = cairo_create(surface);

    // The hue advances 47 degrees per id and wraps at 360: id 1 gives 47, and id 8 gives 376 mod
    // 360 = 16. The unsigned cast keeps the hue within 0 to 359 for any id.
    double hue = static_cast<double>((static_cast<std::uint64_t>(id) * 47u) % 360u);
    double from[3], to[3];
    hueColour(hue, 0.95, from);
    // The end colour is 70 degrees further round and darker, giving a diagonal gradient from the
    // top-left to the bottom-right corner.
    hueColour(hue + 70, 0.55, to);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, height);
    cairo_pattern_add_color_stop_rgb(gradient, 0, from[0], from[1], from[2]);
    cairo_pattern_add_color_stop_rgb(gradient, 1, to[0], to[1], to[2]);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);

    // A few stripes so pictures of neighbouring ids differ in shape too.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
    // Between 2 and 5 stripes for non-negative ids; id 6 gives 4.
    int stripes = 2 + static_cast<int>(id % 4);
    for (int i = 0; i < stripes; ++i) {
        // Each stripe starts at the middle of its slice and is a third of a slice wide. With width
        // 320 and 4 stripes, stripes start at 40, 120, 200 and 280, each about 26.7 wide. All are
        // filled in one cairo_fill.
        double x = width * (i + 0.5) / stripes;
        cairo_rectangle(cr, x, 0, width / (3.0 * stripes), height);
    }
    cairo_fill(cr);

    std::string label = std::string(mediaKindName(kind)) + " " + std::to_string(id);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    // The font height is an eighth of the image height.
    cairo_set_font_size(cr, height / 8.0);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label.c_str(), &extents);
    // Within the middle 60 %: lists show artwork cropped to a portrait strip.
    if (extents.width > width * 0.6) {
        // Scales the font so the label is exactly 60% of the width. At width 640, a 500-wide label
        // at size 80 becomes size 80*384/500 = 61.44.
        cairo_set_font_size(cr, height / 8.0 * width * 0.6 / extents.width);
        cairo_text_extents(cr, label.c_str(), &extents);
    }
    // Centres the ink box; subtracting the bearings turns its top-left corner into the text origin
    // that cairo_move_to expects.
    double x = (width - extents.width) / 2 - extents.x_bearing;
    double y = (height - extents.height) / 2 - extents.y_bearing;
    // A 35% black copy offset by 2 pixels is drawn under the white text as a shadow.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_move_to(cr, x + 2, y + 2);
    cairo_show_text(cr, label.c_str());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, label.c_str());

    cairo_destroy(cr);
    std::string png;
    // The surface is destroyed whatever the outcome. An empty result means failure, which make()
    // treats as a failed file.
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendToString, &png);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return {};
    return png;
}

std::shared_ptr<std::mutex> MediaGenerator::lockFor(const std::string& name)
{
    std::lock_guard lock(mutex_);
    // operator[] creates an empty slot on first use, filled here with a new mutex. The caller
    // holds a shared_ptr, so the mutex outlives its use.
    auto& slot = fileLocks_[name];
    if (!slot)
        slot = std::make_shared<std::mutex>();
    return slot;
}

void MediaGenerator::log(const std::string& line) const
{
    // log_ may be empty, in which case lines are dropped.
    if (log_)
        log_(line);
}

} // namespace contentserver
