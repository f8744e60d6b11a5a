#pragma once
// The channel through which one invocation is answered exactly once: resolved
// with a JSON value or rejected with a text.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"

namespace halvorn {

// Serializes an answer: object keys in byte order (the JSON type keeps them
// sorted), compact, invalid UTF-8 replaced by U+FFFD; never throws.
std::string encode_answer(const Json& value) noexcept;

struct Reply {
    bool resolved;     // false: rejected
    std::string json;  // the answer's JSON text, or the rejection text as a JSON string
};

class ReplyChannel {
public:
    using Sink = std::function<void(Reply)>;

    ReplyChannel() = default;
    // `command` names the invocation in the rejection sent when every copy of
    // the channel is dropped without an answer.
    ReplyChannel(Sink sink, std::string command);

    // The first call of either wins; later calls are ignored.
    void resolve(const Json& value) const;
    void reject(std::string_view text) const;
    // Settles with an answer already encoded, another channel's.
    void send(Reply reply) const;
    bool settled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace halvorn
