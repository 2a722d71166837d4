#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace contentserver {

// Moves bytes until `done` reaches total: transfer(done) moves some of what
// is left from offset done and answers how many, as read and write do. An
// interrupted call is made again; a failure or end stops early. Answers how
// far it got.
template <typename Transfer>
std::size_t transferAll(std::size_t total, std::size_t done, Transfer transfer)
{
    while (done < total) {
        ssize_t n = transfer(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace contentserver
