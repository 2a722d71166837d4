// zelvo-content-server: the sample content platform for local demos, tests
// and benchmarks. Serves the platform's API and generated media on 127.0.0.1.

#include "tools/content-server/ContentServer.h"
#include "tools/content-server/MediaGenerator.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>

namespace {

constexpr int kDefaultPort = 8642;

// $XDG_DATA_HOME/zelvo-content-server, else ~/.local/share/zelvo-content-server.
std::string defaultStateDir()
{
    // Only an absolute XDG_DATA_HOME is used; a relative or empty one falls through to HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/zelvo-content-server";
    const char* home = std::getenv("HOME");
    // Without HOME the result is /tmp/.local/share/zelvo-content-server.
    return std::string(home && *home ? home : "/tmp") + "/.local/share/zelvo-content-server";
}

void printHelp(const contentserver::ServerSettings& defaults)
{
    const auto& c = defaults.catalog;
    // The defaults shown come from the settings passed in, and main passes a fresh ServerSettings,
    // so the help shows built-in values, not the options given before --help.
    std::cout
        << "usage: zelvo-content-server [options]\n"
           "\n"
           "Serves the content platform's API under /m/zv/ and generated media under\n"
           "/media/ on 127.0.0.1. The first line on standard output is\n"
           "\"listening on http://127.0.0.1:PORT\". Ctrl-C stops it.\n"
           "\n"
           "  --port N            port to listen on (default "
        << kDefaultPort
        << "; 0 picks a free one)\n"
           "  --demo-email E      the demo account's e-mail (default "
        << defaults.demoEmail
        << ")\n"
           "  --demo-password P   the demo account's password (default "
        << defaults.demoPassword
        << ")\n"
           "  --accounts FILE     more accounts: JSON [{\"email\",\"password\",\"name\"}, ...]\n"
           "                      (kept in memory only, unless --state-dir is given too)\n"
           "  --state-dir DIR     where accounts, sign-ups and issued tokens are kept across\n"
           "                      restarts (default "
        << defaultStateDir()
        << ")\n"
           "  --in-memory         keep accounts and tokens in memory only\n"
           "  --seed S            catalog seed (default "
        << c.seed << ")\n"
        << "  --classes N         classes (default " << c.classes << ")\n"
        << "  --sequences N       sequences per class (default " << c.sequences << ")\n"
        << "  --exercises N       exercises per sequence (default " << c.exercises << ")\n"
        << "  --photos N          photos per exercise (default " << c.photos << ")\n"
        << "  --tracks N          tracks per playlist (default " << c.tracks << ")\n"
        << "  --media-dir DIR     where generated media are kept (default "
        << contentserver::MediaGenerator::defaultDirectory() << ")\n"
        << "  --ffmpeg PATH       the encoder for tracks and videos (default ffmpeg)\n"
        << "  --customer CODE     the CUSTOMER header value accepted (default " << defaults.customer << ")\n"
        << "  --no-admin          turn off the test hooks under /__admin/\n"
        << "  --quiet             no request log on standard error\n"
        << "  --help              this text\n"
        << "\n"
           "Test hooks (loopback clients only):\n"
           "  POST /__admin/hook     {\"path\": \"/m/zv/releases\", \"action\": \"status\"|\"delay\"|\"cut_short\"|\"drop\"|\"stall\",\n"
           "                          \"status\": 500, \"body\": ..., \"content_type\": \"text/html\", \"seconds\": 0.5,\n"
           "                          \"content_encoding\": \"gzip\" (the body sent compressed),\n"
           "                          \"times\": 1, \"method\": \"GET\"}  (stall: half the body, the rest held\n"
           "                          back for \"seconds\")\n"
           "                         or {\"action\": \"refuse_tokens\"|\"revoke_tokens\", \"times\": 1}\n"
           "  POST /__admin/reset    removes the hooks and clears the request log\n"
           "  GET  /__admin/requests the request log (passwords hidden)\n";
}

// Accepts only a whole base-10 number in [lo, hi]; out is left untouched on failure.
bool parseNumber(std::string_view text, long long lo, long long hi, long long& out)
{
    // strtoll would parse an empty string as 0 with end at the terminator, so empty text is
    // rejected up front.
    if (text.empty())
        return false;
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // errno catches values past long long's range, and *end catches trailing text: "8080x" fails,
    // while leading spaces or a '+' pass because strtoll skips or accepts them.
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    contentserver::ServerSettings settings;
    settings.port = kDefaultPort;
    bool quiet = false;
    bool inMemory = false;

    // Each failure prints one line and makes main exit with status 2.
    auto fail = [](const std::string& message) {
        std::cerr << "zelvo-content-server: " << message << " (see --help)\n";
        return 2;
    };

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // "--port=9000" is split into "--port" and "9000", and the value is used without reading
        // the next argument; a lone "-x=y" is not split, because only options starting with "--"
        // are.
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        // Takes the inline value if there was one, else consumes the following argument (advancing
        // i); false when the command line has run out.
        auto next = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        auto number = [&](long long lo, long long hi, long long& out) {
            return next() && parseNumber(value, lo, hi, out);
        };
        long long n = 0;
        // One limit is shared by all five per-level catalog counts.
        const long long maxCount = 100000;
        if (arg == "--help" || arg == "-h") {
            // --help exits at once with status 0, even if earlier options were wrong.
            printHelp(contentserver::ServerSettings{});
            return 0;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--in-memory") {
            inMemory = true;
        } else if (arg == "--no-admin") {
            settings.adminEndpoints = false;
        } else if (arg == "--port") {
            if (!number(0, 65535, n))
                return fail("--port needs a number from 0 to 65535");
            settings.port = static_cast<int>(n);
        } else if (arg == "--seed") {
            // The range stops at long long's maximum, so seeds above 2^63-1 cannot be given.
            if (!number(0, std::numeric_limits<long long>::max(), n))
                return fail("--seed needs a number");
            settings.catalog.seed = static_cast<std::uint64_t>(n);
        } else if (arg == "--classes" || arg == "--sequences" || arg == "--exercises" || arg == "--photos" ||
                   arg == "--tracks") {
            if (!number(0, maxCount, n))
                return fail(arg + " needs a count from 0 to " + std::to_string(maxCount));
            int count = static_cast<int>(n);
            // The conditional yields the chosen field itself, so the count is assigned straight
            // into that field.
            auto& c = settings.catalog;
            (arg == "--classes"     ? c.classes
             : arg == "--sequences" ? c.sequences
             : arg == "--exercises" ? c.exercises
             : arg == "--photos"    ? c.photos
                                    : c.tracks) = count;
        } else if (arg == "--demo-email" || arg == "--demo-password" || arg == "--accounts" ||
                   arg == "--media-dir" || arg == "--customer" || arg == "--ffmpeg" || arg == "--state-dir") {
            // These options take any string; an empty value such as "--customer=" is accepted as
            // given.
            if (!next())
                return fail(arg + " needs a value");
            if (arg == "--demo-email")
                settings.demoEmail = value;
            else if (arg == "--demo-password")
                settings.demoPassword = value;
            else if (arg == "--accounts")
                settings.accountsFile = value;
            else if (arg == "--media-dir")
                settings.mediaDir = value;
            else if (arg == "--state-dir")
                settings.stateDir = value;
            else if (arg == "--customer")
                settings.customer = value;
            else
                settings.ffmpeg = value;
        } else {
            // Anything unmatched, including a bare word with no leading dashes, is an error.
            return fail("unknown option " + arg);
        }
    }

    // Accounts from a file stay in memory unless a state folder is named.
    if (inMemory)
        settings.stateDir.reset();
    else if (!settings.stateDir && !settings.accountsFile)
        settings.stateDir = defaultStateDir();

    // quiet only silences this log, not the "listening on" line on standard output.
    settings.log = [quiet](const std::string& line) {
        if (!quiet)
            std::fprintf(stderr, "content-server: %s\n", line.c_str());
    };

    // The server's threads inherit this mask, so only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // This must happen before the server starts any threads, because only threads created after it
    // inherit the blocked set.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, writing to a client that has closed its socket returns an error
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // settings is copied or read here, so every option has to be resolved above this line.
    contentserver::ContentServer server(settings);
    if (!server.start()) {
        std::cerr << "zelvo-content-server: could not start\n";
        return 1;
    }
    // The flush makes the first line reach a pipe at once, so a parent process can read the port
    // (useful with --port 0) before any request is made.
    std::printf("listening on %s\n", server.baseURL().c_str());
    std::fflush(stdout);
    if (!quiet) {
        // The class count comes from the catalog JSON's top-level array; 0 if the catalog is not
        // an array.
        std::fprintf(stderr,
                     "content-server: %zu classes; demo account %s; media in %s\n",
                     server.catalogJson().array() ? server.catalogJson().array()->size() : 0,
                     settings.demoEmail.c_str(), server.mediaDirectory().c_str());
    }

    int signal = 0;
    // Blocks until SIGINT, SIGTERM or SIGHUP arrives, then stops the server and exits with 0
    // whichever signal it was.
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
