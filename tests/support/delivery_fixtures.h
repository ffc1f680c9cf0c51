#pragma once
// Small helpers for the delivery tests.

#include "modbus/exception_handler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rezidiz::testing {

// A payload that counts how many of its kind are alive.
struct TCountedPayload {
    explicit TCountedPayload(std::atomic<int>& AAlive) : Alive(AAlive) { ++Alive; }
    ~TCountedPayload() { --Alive; }
    TCountedPayload(const TCountedPayload&) = delete;
    TCountedPayload& operator=(const TCountedPayload&) = delete;
    std::atomic<int>& Alive;
};

// Installs an exception handler that records the messages it receives, and
// puts the previous one back when it goes.
class TRecordedExceptions {
public:
    TRecordedExceptions()
        : FPrevious(SetExceptionHandler([this](std::exception_ptr E) {
              Messages.push_back(ExceptionMessage(E));
          }))
    {
    }
    ~TRecordedExceptions() { SetExceptionHandler(std::move(FPrevious)); }
    TRecordedExceptions(const TRecordedExceptions&) = delete;
    TRecordedExceptions& operator=(const TRecordedExceptions&) = delete;

    std::vector<std::string> Messages;

private:
    TExceptionHandler FPrevious;
};

// Ends the test program with a message when a test that could deadlock has
// not finished in time, instead of leaving it to hang.
class TWatchdog {
public:
    explicit TWatchdog(const char* What, std::chrono::seconds Limit = std::chrono::seconds(20))
        : FThread([this, What, Limit] {
              std::unique_lock Guard(FLock);
              if (!FDone.wait_for(Guard, Limit, [this] { return FDisarmed; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish\n", What);
                  std::abort();
              }
          })
    {
    }
    ~TWatchdog()
    {
        {
            std::lock_guard Guard(FLock);
            FDisarmed = true;
        }
        FDone.notify_all();
        FThread.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

private:
    std::mutex FLock;
    std::condition_variable FDone;
    bool FDisarmed = false;
    std::thread FThread;
};

}  // namespace rezidiz::testing
