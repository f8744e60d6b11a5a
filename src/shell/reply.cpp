/*
 * Encodes answers and gives each invocation one shared State whose atomic flag lets exactly one
 * resolve, reject or send reach the sink. Copies of a ReplyChannel share that State, and when the
 * last copy goes without an answer, the State's destructor rejects in the command's name.
 */
#include "shell/reply.hpp"

#include "shell/concat.hpp"

namespace halvorn {

std::string encode_answer(const Json& value) noexcept {
    try {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (...) {
        // Only an exhausted allocator gets here; the page still gets an answer.
        return "null";
    }
}

struct ReplyChannel::State {
    Sink sink;
    std::string command;
    std::atomic<bool> settled{false};

    void send(Reply reply) {
        // The exchange lets the first caller win even across threads; the flag is set even with no
        // sink, so later calls stay silent.
        if (settled.exchange(true)) return;
        try {
            if (sink) sink(std::move(reply));
        } catch (...) {  // NOLINT(bugprone-empty-catch): a failing transport must not take the worker down
        }
    }

    ~State() {
        if (!settled.load())
            send({false, encode_answer(Json(concat("command ", command, " ended without an answer")))});
    }
};

ReplyChannel::ReplyChannel(Sink sink, std::string command) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
    state_->command = std::move(command);
}

void ReplyChannel::resolve(const Json& value) const {
    if (state_) state_->send({true, encode_answer(value)});
}

void ReplyChannel::reject(std::string_view text) const {
    if (state_) state_->send({false, encode_answer(Json(std::string(text)))});
}

void ReplyChannel::send(Reply reply) const {
    if (state_) state_->send(std::move(reply));
}

// A default-made channel has no state, so it reports unsettled and ignores every answer.
bool ReplyChannel::settled() const { return state_ && state_->settled.load(); }

}  // namespace halvorn
