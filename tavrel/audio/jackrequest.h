// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>
#include <memory>
#include <optional>

// A JACK request (opening a client, activating it, registering or connecting
// ports, closing) waits for the server's answer, and a server that is
// stopped (SIGSTOP, a debugger, a machine that hangs) never answers. Every
// such request runs here on a thread of its own; the caller waits for it at
// most `limitMs`. A request not answered by then is left to finish on its
// thread, and until it has, every later request is refused at once: the
// server is not answering, and one wait for it is enough.
//
// A request outlives its caller when it is not answered: it must own what it
// uses (capture by value). `late`, when given, runs on the request's thread
// after an answer that came too late, to let go of what the answer made (a
// client opened after all).
namespace audio {

constexpr int JackRequestLimitMs = 1500;

// False when the request was not answered in time or was refused.
bool runJackRequest(std::function<void()> request, std::function<void()> late = nullptr,
                    int limitMs = JackRequestLimitMs);

// False while a request is still waiting for the server past its limit.
bool jackAnswering();

// The request's result; nothing when it was not answered in time. `late`
// gets the result that came too late.
template <typename T>
std::optional<T> jackRequest(std::function<T()> request, std::function<void(T)> late = nullptr,
                             int limitMs = JackRequestLimitMs) {
    auto result = std::make_shared<std::optional<T>>();
    const bool answered = runJackRequest([request, result] { *result = request(); },
                                         [late, result] {
                                             if (late && *result) late(std::move(**result));
                                         },
                                         limitMs);
    if (!answered) return std::nullopt;
    return std::move(*result);
}

} // namespace audio
