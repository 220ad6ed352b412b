// One registered board and its thread. The thread registers the board (so
// it owns the board's window and pumps it), carries out the commands, reads
// the rings at its own pace, fans the frames out to the stream clients in
// batches, and takes the board's events; it releases the board at the end.
// No client can hold it: a sink takes a batch without waiting.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "command.h"
#include "recording.h"
#include "stream_format.h"

namespace panel {

// Where one data stream's batches go: a client's socket. Deliver runs on
// the board's thread and must only queue.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void Deliver(BatchPtr batch) = 0;
    virtual void Ended() = 0; // the board is released: no more batches
};

// An answer to a command: an HTTP status and its JSON body.
struct Answer {
    int status = 200;
    nlohmann::json body;
};
using Reply = std::function<void(Answer)>;

struct BoardEvent {
    int queue = 0;
    std::uint32_t message = 0;
    std::uint16_t h = 0;
    std::uint32_t lparam = 0;
};

class BoardWorker {
public:
    BoardWorker(const Action& registration, const record::Drivers& drivers);
    ~BoardWorker(); // joins the thread (Release() first)
    BoardWorker(const BoardWorker&) = delete;
    BoardWorker& operator=(const BoardWorker&) = delete;

    // Registers the board on a new thread; `registered` gets the answer
    // (on that thread). After a refused registration the thread has ended.
    void Start(Reply registered);
    // Carries out a command on the board's thread.
    void Submit(const Action& action, Reply reply);
    // Stops everything, releases the board and ends the thread; `done` runs
    // on the thread after the release. Later commands are refused.
    void Release(std::function<void()> done);

    // False once the board is being released.
    bool AddSink(StreamKind stream, std::shared_ptr<Sink> sink);
    void RemoveSink(StreamKind stream, const Sink* sink);
    std::vector<BatchPtr> History(StreamKind stream) const;

    std::int16_t id() const { return id_; }
    const std::string& session() const { return session_; }
    BoardKind kind() const { return kind_; }
    // The newest state (made five times a second and after each command).
    nlohmann::json State() const;
    // The events taken since the last call, at most 256, and how many more.
    std::vector<BoardEvent> TakeEvents(std::uint64_t& dropped);

private:
    struct Impl;
    void Run(Reply registered);
    void Post(std::function<void(Impl&)> job);

    const std::int16_t id_;
    const BoardKind kind_;
    const std::string session_;
    const record::Drivers drivers_;
    std::thread thread_;
    HANDLE wake_ = nullptr;

    mutable std::mutex lock_; // guards everything below
    std::deque<std::function<void(Impl&)>> jobs_;
    bool releasing_ = false;
    nlohmann::json state_;
    std::vector<BoardEvent> events_;
    std::uint64_t eventsDropped_ = 0;
    std::vector<std::shared_ptr<Sink>> sinks_[2];
    std::unique_ptr<panel::History> history_[2];
    friend struct Impl;
};

// A library or driver call's failure as the API reports it.
nlohmann::json CallFailure(const std::string& call, std::int32_t result);
nlohmann::json CallFailure(const std::system_error& e);
Answer Refusal(int status, const std::string& error, const std::string& message);

} // namespace panel
