/*
 * Connects to a local MQTT broker, subscribes to one topic filter and collects every message it
 * receives, so that tests can inspect or wait for them. The constructor connects, starts
 * libmosquitto's network thread and blocks until the broker confirms the subscription. The
 * callbacks then run on that thread and append under a mutex, signalling a condition variable. The
 * test thread copies the list under the same mutex, filters it by exact topic, or waits until a
 * predicate over the messages holds.
 */
#pragma once
// A test's own MQTT subscriber (libmosquitto, its own network thread): it
// subscribes to a topic filter and keeps every message it gets, retained
// ones included, for the test to look at.

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mqtttest {

// One received message; `Retain` tells whether the broker delivered it as a retained message.
struct TReceived {
    std::string Topic;
    std::string Payload;
    bool Retain = false;
};

class TSubscriber {
public:
    // Throws if the connection cannot be made or if no subscription is confirmed within 5 seconds.
    TSubscriber(uint16_t Port, std::string Filter, std::string Username = {}, std::string Password = {})
        : FFilter(std::move(Filter))
    {
        mosquitto_lib_init();
        // A clean session with this object as user data, which each callback casts back to reach
        // its state.
        FMosq = mosquitto_new(nullptr, true, this);
        if (!Username.empty())
            mosquitto_username_pw_set(FMosq, Username.c_str(), Password.c_str());
        // Subscribes from the connect callback at QoS 1, so a reconnect subscribes again.
        mosquitto_connect_callback_set(FMosq, [](mosquitto* M, void* Self, int Code) {
            if (Code == 0)
                mosquitto_subscribe(M, nullptr, static_cast<TSubscriber*>(Self)->FFilter.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(FMosq, [](mosquitto*, void* Self, int, int, const int*) {
            auto& S = *static_cast<TSubscriber*>(Self);
            std::lock_guard Guard(S.FLock);
            S.FSubscribed = true;
            S.FChanged.notify_all();
        });
        // The payload is copied with its explicit length, since it is not null-terminated and may
        // contain zero bytes.
        mosquitto_message_callback_set(FMosq, [](mosquitto*, void* Self, const mosquitto_message* M) {
            auto& S = *static_cast<TSubscriber*>(Self);
            std::lock_guard Guard(S.FLock);
            S.FMessages.push_back({M->topic, std::string(static_cast<const char*>(M->payload),
                                                         static_cast<size_t>(M->payloadlen)),
                                   M->retain});
            S.FChanged.notify_all();
        });
        // Retries a lost connection every second, without backoff.
        mosquitto_reconnect_delay_set(FMosq, 1, 1, false);
        // Connects to the loopback address only, with a 30-second keepalive.
        if (mosquitto_connect(FMosq, "127.0.0.1", Port, 30) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("the test subscriber could not connect");
        // From here on the callbacks run on libmosquitto's own thread, which is why every access
        // to the shared fields takes `FLock`.
        mosquitto_loop_start(FMosq);
        std::unique_lock Guard(FLock);
        if (!FChanged.wait_for(Guard, std::chrono::seconds(5), [this] { return FSubscribed; }))
            throw std::runtime_error("the test subscriber could not subscribe");
    }
    // Disconnects, then joins the network thread before destroying the handle, so no callback can
    // run on a destroyed object.
    ~TSubscriber()
    {
        mosquitto_disconnect(FMosq);
        mosquitto_loop_stop(FMosq, true);
        mosquitto_destroy(FMosq);
    }

    // Returns a copy, so callers can iterate without holding the lock.
    std::vector<TReceived> Messages() const
    {
        std::lock_guard Guard(FLock);
        return FMessages;
    }
    // Messages on Topic, in the order they came.
    std::vector<TReceived> On(const std::string& Topic) const
    {
        std::vector<TReceived> Result;
        for (const TReceived& M : Messages())
            if (M.Topic == Topic)
                Result.push_back(M);
        return Result;
    }
    // Whether Done holds within Within; Done gets the messages so far and
    // may call the other members (no lock is held while it runs).
    bool WaitFor(const std::function<bool(const std::vector<TReceived>&)>& Done, std::chrono::milliseconds Within)
    {
        // The deadline is fixed once, so repeated wake-ups do not extend the wait.
        const auto Deadline = std::chrono::steady_clock::now() + Within;
        for (;;) {
            size_t Seen = 0;
            std::vector<TReceived> Now;
            {
                std::lock_guard Guard(FLock);
                Now = FMessages;
                // The message count is taken under the same lock as the copy; a message arriving
                // before the wait below then makes the size differ, so it is not missed.
                Seen = FMessages.size();
            }
            if (Done(Now))
                return true;
            std::unique_lock Guard(FLock);
            // Wakes only when the count changes, then rechecks `Done` on a fresh copy; it returns
            // false once the deadline passes without a change.
            if (!FChanged.wait_until(Guard, Deadline, [&] { return FMessages.size() != Seen; }))
                return false;
        }
    }

private:
    std::string FFilter;
    mosquitto* FMosq = nullptr;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    bool FSubscribed = false;
    std::vector<TReceived> FMessages;
};

}  // namespace mqtttest
