#pragma once

#include "platform/services/ShareSheet.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Records every share sheet posted while it lives, instead of handing the
// share page to the desktop. `opens` says whether the page "opened".
class ShareRecorder {
public:
    struct Post {
        services::ShareSheet::Service service;
        std::string pageURL;
        std::string text;
        std::vector<std::string> urls;
        std::size_t images = 0;
    };

    explicit ShareRecorder(bool opens = true) : state_(std::make_shared<State>())
    {
        state_->opens = opens;
        auto state = state_;
        services::ShareSheet::setPosterForTesting([state](const std::string& page, const services::ShareSheet& sheet) {
            state->posts.push_back({sheet.serviceType(), page, sheet.initialText(), sheet.urls(), sheet.images().size()});
            return state->opens;
        });
    }
    ~ShareRecorder() { services::ShareSheet::setPosterForTesting(nullptr); }
    ShareRecorder(const ShareRecorder&) = delete;
    ShareRecorder& operator=(const ShareRecorder&) = delete;

    const std::vector<Post>& posts() const { return state_->posts; }

private:
    struct State {
        bool opens = true;
        std::vector<Post> posts;
    };
    std::shared_ptr<State> state_;
};

} // namespace testsupport
