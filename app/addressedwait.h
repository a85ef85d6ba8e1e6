#pragma once

// Blocking forms of addressed requests, for the calls that must return the reply as their result (the
// blocking requests device pages use, and procedures that still run step by step): one request through
// the session's request queue, waited for in a local event loop.

#include <functional>
#include <memory>

#include "app/zelkinterface.h"
#include "protocol/devicerequests.h"

namespace AddressedWait {

// Sends `encode` to `target` and waits until `check` (called with the arguments of each emission of
// `signal` of `sender` while the request is out) returns Accept or Fail, or timeoutMs pass. True when a
// reply was accepted.
template <typename Sender, typename Signal, typename Check>
bool waitFor(ZelkInterface *zelk, const DeviceTarget &target, Sender *sender, Signal signal,
             std::function<void()> encode, Check check, int timeoutMs)
{
    const std::unique_ptr<DeviceRequest> request(
        zelk->requests()->request(target, sender, signal, std::move(encode), check, timeoutMs));
    return request->waitForResult().ok();
}

// The same, taking the first emission as the reply and handing its arguments to `receive`.
template <typename Sender, typename Signal, typename Receive>
bool request(ZelkInterface *zelk, const DeviceTarget &target, Sender *sender, Signal signal,
             std::function<void()> encode, Receive receive, int timeoutMs)
{
    return waitFor(
        zelk, target, sender, signal, std::move(encode),
        [&receive](auto... args) {
            receive(args...);
            return EventWait::Verdict::Accept;
        },
        timeoutMs);
}

} // namespace AddressedWait
