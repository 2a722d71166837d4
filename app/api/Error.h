#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The API client's failure record: what to show, the decoded error answer
// (sign-in failures only) and 401 when the API refused a stored token.
class Error : public foundation::Object {
public:
    Error() = default;

    static std::shared_ptr<Error> create() { return std::make_shared<Error>(); }

    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> message) { errorMessage_ = std::move(message); }

    const std::optional<std::string>& errorTitle() const { return errorTitle_; }
    void setErrorTitle(std::optional<std::string> title) { errorTitle_ = std::move(title); }

    const std::optional<foundation::Dictionary>& errorDetails() const { return errorDetails_; }
    void setErrorDetails(std::optional<foundation::Dictionary> details) { errorDetails_ = std::move(details); }

    std::int32_t errorNumber() const { return errorNumber_; }
    void setErrorNumber(std::int32_t number) { errorNumber_ = number; }

    // "Error 401: title - message" for logs; never the details.
    std::string description() const;

private:
    std::optional<std::string> errorMessage_;
    std::optional<std::string> errorTitle_;
    std::optional<foundation::Dictionary> errorDetails_;
    std::int32_t errorNumber_ = 0;
};
