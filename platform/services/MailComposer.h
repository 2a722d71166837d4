#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace services {

// A mail to be written in the desktop's mail program, handed over through
// `xdg-email`. The program runs on its own: whatever the user then does with
// the mail is out of sight, so a handed-over mail always finishes as `Other`.
class MailComposer {
public:
    enum class Result { Cancelled, Saved, Sent, Failed, Other };

    // Starts the program with the argument vector (argv[0] is the program,
    // looked up on PATH); true when it could be started.
    using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
    // The outcome and, on failure, why.
    using Completion = std::function<void(Result, std::optional<std::string> error)>;

    static constexpr const char* kProgram = "xdg-email";

    // True when `xdg-email` is an executable file in a folder of PATH.
    static bool canSendMail();

    void setToRecipients(std::vector<std::string> recipients) { recipients_ = std::move(recipients); }
    const std::vector<std::string>& toRecipients() const { return recipients_; }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    const std::string& subject() const { return subject_; }
    // Plain text only: the program takes no HTML, so `isHTML` is kept for
    // the caller's record and the body goes as it is.
    void setMessageBody(std::string body, bool isHTML)
    {
        body_ = std::move(body);
        isHTML_ = isHTML;
    }
    const std::string& messageBody() const { return body_; }
    bool isHTML() const { return isHTML_; }

    // The program's arguments: subject and body as options, then the
    // recipients. Each is one argument; nothing goes through a shell.
    std::vector<std::string> arguments() const;

    // Hands the mail over and reports `Other` (started) or `Failed`, before
    // returning. The completion may be empty.
    void present(const Completion& completion = nullptr) const;

    // Tests: start programs through this instead of fork/exec, and answer
    // this instead of searching PATH (nullopt / empty: the real ones again).
    static void setLauncherForTesting(Launcher launcher);
    static void setCanSendMailOverrideForTesting(std::optional<bool> canSend);

private:
    std::vector<std::string> recipients_;
    std::string subject_;
    std::string body_;
    bool isHTML_ = false;
};

} // namespace services
