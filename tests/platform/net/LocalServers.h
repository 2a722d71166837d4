#pragma once

// Servers on 127.0.0.1 for the network tests: a real HTTP server and a bare
// TCP one that answers with exactly the bytes it is given (or never).

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// An httplib server on a port of its own, routes set up by the test.
class HttpServer {
public:
    explicit HttpServer(const std::function<void(httplib::Server&)>& routes)
    {
        routes(server_);
        // One request per connection: a connection kept alive would hold up stop() for seconds.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("cannot bind a local port");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only works on a running server; the socket already listens.
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~HttpServer()
    {
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Accepts connections one after the other, reads each request head and
// answers with `reply` as it stands; with no reply it keeps the connection
// open and silent until the client gives up.
class RawServer {
public:
    explicit RawServer(std::optional<std::string> reply) : reply_(std::move(reply))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 8) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on a local port");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        {
            std::lock_guard lock(mutex_);
            if (client_ >= 0)
                ::shutdown(client_, SHUT_RDWR);
        }
        thread_.join();
        ::close(listener_);
    }

    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // The request heads received so far, as sent.
    std::vector<std::string> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve()
    {
        for (;;) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            {
                std::lock_guard lock(mutex_);
                client_ = client;
            }
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(head);
            }
            if (reply_) {
                ::send(client, reply_->data(), reply_->size(), MSG_NOSIGNAL);
            } else {
                while (::recv(client, buffer, sizeof buffer, 0) > 0) {
                }
            }
            {
                std::lock_guard lock(mutex_);
                client_ = -1;
            }
            ::close(client);
        }
    }

    std::optional<std::string> reply_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    int client_ = -1;
    std::vector<std::string> requests_;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
public:
    RefusingPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot bind a local port");
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }

    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A one-shot signal between a server thread and the test.
class Signal {
public:
    void raise()
    {
        {
            std::lock_guard lock(mutex_);
            raised_ = true;
        }
        condition_.notify_all();
    }
    bool wait(double seconds)
    {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool raised_ = false;
};

} // namespace nettest
