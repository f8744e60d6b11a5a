// What the patch server and the status service answer is outside input. The
// response is fed through the socket layer's stream interface in pieces of
// any size; the body that comes out must be what the whole response gives,
// valid UTF-8, and never an error page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "patch/http.hpp"
#include "platform/text.hpp"
#include "support/memory_stream.hpp"

using namespace halvorn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Two bytes of set-up: the read size, and a size limit for the whole response.
    const std::size_t piece = 1 + data[0] % 64;
    const std::size_t limit = data[1] < 128 ? MAX_RESPONSE_BYTES : data[1];
    const std::string response(reinterpret_cast<const char*>(data + 2), size - 2);

    test::MemoryStream stream(response, piece);
    const auto body = read_response(stream, limit);
    const auto whole = response_body(response);
    if (response.size() > limit) {
        if (body) std::abort();
        return 0;
    }
    if (body.has_value() != whole.has_value() || (body && *body != *whole)) std::abort();
    if (body) {
        if (!platform::is_valid_utf8(*body)) std::abort();
        if (!response.ends_with(*body)) std::abort();
        if (response.starts_with("HTTP/")) {
            const auto code = status_code_of(response);
            if (!code || *code < 200 || *code > 299) std::abort();
        }
    }

    // A stream that breaks after the bytes must fail with its own error.
    test::MemoryStream broken(response, piece, std::string("Connection reset by peer (os error 104)"));
    const auto cut = read_response(broken, limit);
    if (cut || cut.error() != "Connection reset by peer (os error 104)") std::abort();
    return 0;
}
